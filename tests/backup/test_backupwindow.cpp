// The backup and restore window as the user drives it, on each database backend: a backup then a
// restore bring back every customer, record and picture with its id; refused restores leave the
// database and the window as they were; cancel and No touch nothing; a drive that cannot take the
// file gets nothing; the progress bar's range during the copy; the window's controls and keys.

#include "BackupFixtures.h"
#include "testutils.h"

#include "backup/BackupCompression.h"
#include "backup/BackupSet.h"
#include "backup/LastBackupText.h"
#include "backup/BackupVolumes.h"
#include "backup/BackupWindow.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "shell/StartValues.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kBackupQuestion = QStringLiteral("آيا ميخواهيداز اين اطلاعات پشتيبان تهيه نماييد؟");
const QString kRestoreQuestion = QStringLiteral("آيا ميخواهيد اطلاعات را بازيابي نماييد؟");
const QString kBackupDone = QStringLiteral("عمليات پشتيبانگيري به درستي انجام گرفت");
const QString kRestoreDone = QStringLiteral("عمليات بازيابي به درستي انجام گرفت");
const QString kNoBackupFile = QStringLiteral("فايل پشتيبان در اين مسير وجود ندارد");
const QString kSavingError = QStringLiteral("اشتباه در ذخيره سازي");
const QString kGeneralError = QStringLiteral("اشتباه در انجام عمليات رخ داد");
const QString kVolumeMissing = QStringLiteral("بخش \u200e%1\u200e از پشتیبان پیدا نشد");
const QString kVolumeWrong
    = QStringLiteral("بخش \u200e%1\u200e از پشتیبان نادرست یا آسیب‌دیده است");
const QString kVolumesMismatch = QStringLiteral("بخش‌های پشتیبان با هم جور نیستند");
const QString kKeptName = QStringLiteral("Backup_Morvana.Zip");
const QString kVolumeLimitKey = QStringLiteral("Backup/VolumeLimitBytes");
constexpr int kSmallVolume = 8192;

QStringList filesOn(const QString& drive)
{
    return QDir(drive).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QSqlDatabase programDb(DataModule& database)
{
    return QSqlDatabase::database(database.ConnectionName(), false);
}

QStringList content(DataModule& database)
{
    QSqlDatabase db = programDb(database);
    return fixtures::contentOf(db);
}

/// Every file under `folder` (hidden ones too) with its bytes, to show that nothing changed.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, fixtures::readFile(path));
    }
    return files;
}

/// The customer list as the main window shows it; with more rows than one fetch, its statement is
/// left part-way through its rows.
void openCustomerList(DataModule& database)
{
    database.Query_Customer->SetSql(QStringLiteral("select * from Customer Order By id"));
    database.Query_Customer->Open();
}

/// A small memory file system mounted at `path` for the test's lifetime; not mounted where the test
/// may not mount (not root, no permission in a container).
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& path, const char* size)
        : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = ::geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

bool isFifo(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

struct GaugeState {
    int value, minimum, maximum;
};

/// Picks the mode, presses confirm, answers the question; returns the boxes shown.
QStringList confirm(BackupWindow& window, bool restore, bool yes)
{
    MessageBoxes::Seam seam;
    seam.answers = {yes};
    (restore ? window.restoreButton : window.backupButton)->setChecked(true);
    QTest::mouseClick(window.confirmButton, Qt::LeftButton);
    return seam.texts();
}
} // namespace

class TestBackupWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controlsAndKeys();
    void backupThenRestore_data();
    void backupThenRestore();
    void refusedRestore_data();
    void refusedRestore();
    void cancelAndNoTouchNothing_data();
    void cancelAndNoTouchNothing();
    void driveThatCannotTakeTheFile();
    void volumesBackupThenRestore_data();
    void volumesBackupThenRestore();
    void refusedVolumeSet_data();
    void refusedVolumeSet();
    void fifoAtANameTheWindowOpens_data();
    void fifoAtANameTheWindowOpens();
    void leftoversOfAKilledBackupAreCleaned();
    void linkedWorkingFolderIsRefused();
    void driveTooSmallStopsThePacking();
    void setGenerationsNewestFirstAndRestored_data();
    void setGenerationsNewestFirstAndRestored();

private:
    /// A fresh database of the backend with `customers` customers, one picture record each.
    void openDatabase(const QString& backend, int customers = 300);
    /// Shows a new window on the given drive and waits until it is active.
    std::unique_ptr<BackupWindow> openWindow(const QString& driveRoot);
    /// A complete backup of the current database made through the window, as kept on `drive`.
    void backupTo(const QString& drive);
    QString working() const { return m_dir->filePath(QStringLiteral("program/BackUp")); }
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataModule> m_dm;
};

void TestBackupWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char* folder : {"program", "drive", "other"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    StartValues values = startValues();
    values.programFolder = path(QStringLiteral("program")) + QLatin1Char('/');
    setStartValues(values);
}

void TestBackupWindow::cleanup()
{
    Settings::SetValue(kVolumeLimitKey, QVariant());
    m_dm.reset();
    m_dir.reset();
}

void TestBackupWindow::openDatabase(const QString& backend, int customers)
{
    m_dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = programDb(*m_dm);
    fixtures::fillTables(db, customers, 1, 1500, 1);
}

std::unique_ptr<BackupWindow> TestBackupWindow::openWindow(const QString& driveRoot)
{
    if (!m_dm) // no database opened: the window finds it closed
        m_dm = testutils::NewDataModule(QStringLiteral("sqlite"));
    auto window = std::make_unique<BackupWindow>(*m_dm);
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    window->setDriveRoot(driveRoot);
    return window;
}

void TestBackupWindow::backupTo(const QString& drive)
{
    auto window = openWindow(drive);
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kBackupDone}));
    QVERIFY(QFile::exists(QDir(drive).filePath(kKeptName)));
}

void TestBackupWindow::controlsAndKeys()
{
    m_dm = testutils::NewDataModule(QStringLiteral("sqlite"));
    BackupWindow window(*m_dm);
    QCOMPARE(window.windowTitle(), QStringLiteral("بازيابي و پشتيبانگيري اطلاعات"));
    QCOMPARE(window.size(), QSize(715, 233));
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
    QVERIFY(window.backupButton->isChecked());
    QCOMPARE(window.backupButton->text(), QStringLiteral("پشتيبانگيري"));
    QCOMPARE(window.restoreButton->text(), QStringLiteral("بازيابي"));
    QCOMPARE(window.locationGroup->title(), QStringLiteral("مکان فايل پشتيبان"));
    QCOMPARE(window.confirmButton->text(), QStringLiteral("تایید"));
    QCOMPARE(window.cancelButton->text(), QStringLiteral("انصراف"));
    QCOMPARE(window.progressBar->size(), QSize(682, 38));
    QCOMPARE(window.pathLabel->width(), 265);
    QCOMPARE(window.pathLabel->layoutDirection(), Qt::LeftToRight);

    // At first the drive of the current folder, each mounted drive with an icon.
    const QString currentRoot = QStorageInfo(QDir::currentPath()).rootPath();
    QCOMPARE(QDir::cleanPath(window.driveRoot()), QDir::cleanPath(currentRoot));
    QCOMPARE(window.pathLabel->text(), QDir(currentRoot).filePath(kKeptName));
    for (int i = 0; i < window.driveList->count(); ++i)
        QVERIFY(!window.driveList->itemIcon(i).isNull());

    // Choosing another drive shows the file's path on it; choosing the first one again goes back.
    const QString drive = path(QStringLiteral("drive"));
    window.setDriveRoot(drive);
    QCOMPARE(window.pathLabel->text(), drive + QLatin1Char('/') + kKeptName);
    window.driveList->setCurrentIndex(0);
    QCOMPARE(window.pathLabel->text(), QDir(window.driveList->itemData(0).toString()).filePath(kKeptName));

    // Tab order: the two choices, the drive list, cancel, confirm.
    QList<QWidget*> order;
    QWidget* widget = window.backupButton;
    while (order.size() < 5) {
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget;
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(order,
             (QList<QWidget*>{window.backupButton, window.restoreButton, window.driveList, window.cancelButton,
                              window.confirmButton}));

    // Opening: focus on the backup choice, progress at 0; Enter on a choice goes to the drive list,
    // Enter there keeps the chosen drive's path.
    window.progressBar->setValue(50);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), window.backupButton);
    QCOMPARE(window.progressBar->value(), 0);
    for (QRadioButton* choice : {window.backupButton, window.restoreButton}) {
        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), window.driveList);
    }
    window.setDriveRoot(drive);
    QTest::keyClick(window.driveList, Qt::Key_Return);
    QCOMPARE(window.pathLabel->text(), drive + QLatin1Char('/') + kKeptName);
    QVERIFY(window.isVisible());
}

void TestBackupWindow::backupThenRestore_data()
{
    testutils::AddBackendRows();
}

void TestBackupWindow::backupThenRestore()
{
    QFETCH(QString, backend);
    openDatabase(backend);
    const QStringList before = content(*m_dm);
    const QString drive = path(QStringLiteral("drive"));
    const QString kept = QDir(drive).filePath(kKeptName);
    // An older backup on the drive, and working files a broken run left.
    fixtures::writeFile(kept, "an older backup");
    QVERIFY(QDir().mkpath(working()));
    fixtures::writeFile(QDir(working()).filePath(QStringLiteral("Backup_Morvana.bak")), "stale");
    fixtures::writeFile(QDir(working()).filePath(kKeptName), "stale");
    openCustomerList(*m_dm);

    auto window = openWindow(drive);
    QList<GaugeState> gauge;
    const auto record = [&] {
        gauge << GaugeState{window->progressBar->value(), window->progressBar->minimum(),
                            window->progressBar->maximum()};
    };
    // The bar has no signal for its range: look at it whenever the window lets events through.
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(), record);
    QTimer look;
    connect(&look, &QTimer::timeout, window.get(), record);
    look.start(0);
    QSignalSpy closed(window.get(), &QDialog::finished);

    const qint64 mark = testutils::LogMark();
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kBackupDone}));
    look.stop();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), int(QDialog::Accepted));
    QVERIFY(!window->isVisible());

    // The older backup is replaced by a complete stream; the working folder is left empty.
    const QByteArray backup = fixtures::readFile(kept);
    QVERIFY(backup.size() > 6);
    QCOMPARE(uchar(backup[0]), uchar(0x78));
    QCOMPARE(uchar(backup[1]), uchar(0x01));
    BackupCompression::VerifyFile(kept);
    QVERIFY2(testutils::LoggedSince(mark).endsWith(
                 QStringLiteral(" backup done: %1 bytes written to %2\n").arg(backup.size()).arg(drive)),
             qPrintable(testutils::LoggedSince(mark)));
    QVERIFY(QDir(working()).exists());
    QCOMPARE(QDir(working()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(QDir(drive).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{kKeptName});

    // The copy starts at 10 with the compressed size as its maximum and ends full.
    int copyStart = -1;
    for (int i = 0; i < gauge.size() && copyStart < 0; ++i) {
        if (gauge[i].minimum == 10 && gauge[i].maximum == backup.size())
            copyStart = i;
    }
    QVERIFY2(copyStart > 0, "the progress bar never took the copy's range");
    QCOMPARE(gauge[copyStart].value, 10);
    QCOMPARE(gauge.last().value, int(backup.size()));

    // Change everything, then restore the backup while the list is open part-way again.
    QSqlDatabase db = programDb(*m_dm);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM Images")));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM Customer WHERE id < 10")));
    fixtures::fillTables(db, 3, 2, 800, 7);
    QVERIFY(content(*m_dm) != before);
    openCustomerList(*m_dm);
    QVERIFY(backend != QLatin1String("sqlite") || m_dm->Query_Customer->CanFetchMore());

    auto restoring = openWindow(drive);
    QSignalSpy restored(restoring.get(), &QDialog::finished);
    const qint64 restoreMark = testutils::LogMark();
    QCOMPARE(confirm(*restoring, true, true), (QStringList{kRestoreQuestion, kRestoreDone}));
    QVERIFY2(testutils::LoggedSince(restoreMark).contains(QStringLiteral(" restore done: ")),
             qPrintable(testutils::LoggedSince(restoreMark)));
    QCOMPARE(restored.count(), 1);
    QCOMPARE(restoring->progressBar->value(), 100);
    QCOMPARE(content(*m_dm), before);
    QCOMPARE(QDir(working()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(fixtures::readFile(kept), backup);

    // The list the main window shows holds the restored rows, and the datasets keep working.
    QVERIFY(m_dm->Query_Customer->Active());
    QCOMPARE(m_dm->Query_Customer->RecordCount(), 300);
    m_dm->Query_Customer->First();
    QCOMPARE(m_dm->Query_Customer->FieldInt(QStringLiteral("id")), 1);
    m_dm->StatementQuery->SetSql(QStringLiteral("select * from Customer where id=:P1"));
    m_dm->StatementQuery->ParamInt(QStringLiteral("P1"), 300);
    m_dm->StatementQuery->Open();
    QCOMPARE(m_dm->StatementQuery->RecordCount(), 1);
    fixtures::fillTables(db, 1, 1, 100, 9);
    QSqlQuery newest(db);
    QVERIFY(newest.exec(QStringLiteral("SELECT max(id) FROM Customer")) && newest.next());
    QVERIFY(newest.value(0).toInt() > 300);
}

void TestBackupWindow::refusedRestore_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QStringList backends{QStringLiteral("sqlite")};
    if (testutils::PostgresAvailable())
        backends << QStringLiteral("postgresql");
    const QList<QPair<const char*, QString>> cases{
        {"missing", kNoBackupFile},
        {"zip archive", kGeneralError},
        {"truncated", kGeneralError},
        {"corrupted byte", kGeneralError},
        {"stream of random bytes", kGeneralError},
        {"other database", kGeneralError},
    };
    for (const QString& backend : backends) {
        for (const auto& [damage, message] : cases)
            QTest::addRow("%s %s", qPrintable(backend), damage) << backend << QString::fromLatin1(damage) << message;
    }
}

void TestBackupWindow::refusedRestore()
{
    QFETCH(QString, backend);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    openDatabase(backend, 20);
    const QString good = path(QStringLiteral("drive"));
    backupTo(good);
    const QByteArray backup = fixtures::readFile(QDir(good).filePath(kKeptName));
    QSqlDatabase db = programDb(*m_dm);
    fixtures::fillTables(db, 2, 1, 500, 5);
    const QStringList before = content(*m_dm);

    const QString bad = path(QStringLiteral("other"));
    const QString badFile = QDir(bad).filePath(kKeptName);
    if (damage == QLatin1String("zip archive")) {
        fixtures::writeFile(badFile, QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + backup);
    } else if (damage == QLatin1String("truncated")) {
        fixtures::writeFile(badFile, backup.left(backup.size() / 2));
    } else if (damage == QLatin1String("corrupted byte")) {
        QByteArray bytes = backup;
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
        fixtures::writeFile(badFile, bytes);
    } else if (damage == QLatin1String("stream of random bytes")) {
        fixtures::writeFile(badFile, fixtures::zlibCompress(fixtures::pictureBytes(200000, 3)));
    } else if (damage == QLatin1String("other database")) {
        const QString other = path(QStringLiteral("other.db"));
        {
            QSqlDatabase otherDb = fixtures::openSqlite(other, QStringLiteral("other"));
            QVERIFY(QSqlQuery(otherDb).exec(QStringLiteral("CREATE TABLE Customer(id INTEGER PRIMARY KEY, x TEXT)")));
            QVERIFY(QSqlQuery(otherDb).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            otherDb.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        fixtures::writeFile(badFile, fixtures::zlibCompress(fixtures::readFile(other)));
    }
    openCustomerList(*m_dm);

    auto window = openWindow(bad);
    QSignalSpy closed(window.get(), &QDialog::finished);
    const qint64 mark = testutils::LogMark();
    QCOMPARE(confirm(*window, true, true), (QStringList{kRestoreQuestion, message}));
    // The log says why the file was refused; the user sees the message only.
    const QString logged = testutils::LoggedSince(mark);
    QVERIFY2(logged.contains(damage == QLatin1String("missing") ? QStringLiteral(" restore refused: no backup file on ")
                                                                : QStringLiteral(" restore failed: ")),
             qPrintable(logged));
    QVERIFY2(!logged.contains(QStringLiteral(" restore done")), qPrintable(logged));
    QCOMPARE(closed.count(), 0);
    QVERIFY(window->isVisible());
    QCOMPARE(content(*m_dm), before);
    QVERIFY(m_dm->Query_Customer->Active());
    QCOMPARE(m_dm->Query_Customer->RecordCount(), 22);

    // Another drive and confirm again, without reopening the window.
    window->setDriveRoot(good);
    QCOMPARE(confirm(*window, true, true), (QStringList{kRestoreQuestion, kRestoreDone}));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_dm->Query_Customer->RecordCount(), 20);
}

void TestBackupWindow::cancelAndNoTouchNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("cancel");
    QStringList backends{QStringLiteral("sqlite")};
    if (testutils::PostgresAvailable())
        backends << QStringLiteral("postgresql");
    for (const QString& backend : backends) {
        QTest::addRow("%s no to backup", qPrintable(backend)) << backend << false << false;
        QTest::addRow("%s no to restore", qPrintable(backend)) << backend << true << false;
        QTest::addRow("%s cancel", qPrintable(backend)) << backend << true << true;
    }
}

void TestBackupWindow::cancelAndNoTouchNothing()
{
    QFETCH(QString, backend);
    QFETCH(bool, restore);
    QFETCH(bool, cancel);
    openDatabase(backend, 10);
    const QString drive = path(QStringLiteral("drive"));
    backupTo(drive);
    QSqlDatabase db = programDb(*m_dm);
    fixtures::fillTables(db, 2, 1, 500, 5);
    QVERIFY(QDir().mkpath(working()));
    fixtures::writeFile(QDir(working()).filePath(QStringLiteral("Backup_Morvana.bak")), "left over");
    const QStringList before = content(*m_dm);
    const auto files = filesUnder(m_dir->path());

    auto window = openWindow(drive);
    QSignalSpy closed(window.get(), &QDialog::finished);
    MessageBoxes::Seam seam;
    if (cancel) {
        window->restoreButton->setChecked(true);
        QTest::mouseClick(window->cancelButton, Qt::LeftButton);
        QCOMPARE(seam.texts(), QStringList());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toInt(), int(QDialog::Rejected));
    } else {
        QCOMPARE(confirm(*window, restore, false), QStringList{restore ? kRestoreQuestion : kBackupQuestion});
        QCOMPARE(closed.count(), 0);
        QVERIFY(window->isVisible());
    }
    QCOMPARE(content(*m_dm), before);
    QCOMPARE(filesUnder(m_dir->path()), files);
}

void TestBackupWindow::driveThatCannotTakeTheFile()
{
    // A drive without a medium: its mount point is gone.
    openDatabase(QStringLiteral("sqlite"), 10);
    const QString absent = path(QStringLiteral("unplugged"));
    auto window = openWindow(absent);
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kSavingError}));
    QVERIFY(window->isVisible());
    QVERIFY(!QFileInfo::exists(absent));
    // Known before anything was packed, and nothing of the database is left in the working folder.
    QCOMPARE(window->progressBar->value(), 0);
    QCOMPARE(QDir(working()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestBackupWindow::volumesBackupThenRestore_data()
{
    testutils::AddBackendRows();
}

void TestBackupWindow::volumesBackupThenRestore()
{
    // A drive that takes small files only: the backup becomes volumes and comes back whole.
    QFETCH(QString, backend);
    openDatabase(backend, 60);
    const QStringList before = content(*m_dm);
    Settings::SetValue(kVolumeLimitKey, kSmallVolume);
    const QString drive = path(QStringLiteral("drive"));
    backupTo(drive);
    const QList<BackupVolumes::Volume> volumes = BackupVolumes::findVolumes(drive);
    QVERIFY(volumes.size() >= 4);
    QCOMPARE(filesOn(drive).size(), volumes.size());
    QCOMPARE(volumes.first().size, qint64(kSmallVolume));

    QSqlDatabase db = programDb(*m_dm);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM Images")));
    fixtures::fillTables(db, 3, 2, 800, 7);
    auto restoring = openWindow(drive);
    QCOMPARE(confirm(*restoring, true, true), (QStringList{kRestoreQuestion, kRestoreDone}));
    QCOMPARE(content(*m_dm), before);
}

void TestBackupWindow::refusedVolumeSet_data()
{
    // The message names the volume that is missing or wrong (an index below 0 counts back from the
    // set's volume count, -1 the last); volumes whose data is sound each but whose checksum does not
    // add up are named together.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("volume");
    const QString missing = kVolumeMissing;
    const QString wrong = kVolumeWrong;
    const QList<std::tuple<const char*, QString, int>> cases{
        {"missing middle volume", missing, 2},
        {"missing last volume", missing, -1},
        {"missing first volume", kNoBackupFile, 0},
        {"swapped volumes", kVolumesMismatch, 0},
        {"truncated volume", wrong, 1},
        {"truncated last volume", wrong, -1},
        {"extra volume", wrong, -1},
        {"stray volume after a gap", missing, 0},
        {"volume of another backup", kVolumesMismatch, 0},
    };
    for (const auto& [damage, message, volume] : cases)
        QTest::newRow(damage) << QString::fromLatin1(damage) << message << volume;
}

void TestBackupWindow::refusedVolumeSet()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QFETCH(int, volume);
    openDatabase(QStringLiteral("sqlite"), 40);
    Settings::SetValue(kVolumeLimitKey, kSmallVolume);
    // Another backup of the same size first (its volumes fit in the set), then the good one.
    const QString other = path(QStringLiteral("other"));
    backupTo(other);
    QSqlDatabase db = programDb(*m_dm);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE Customer SET phone = '0219999' || id")));
    const QString drive = path(QStringLiteral("drive"));
    backupTo(drive);
    fixtures::fillTables(db, 2, 1, 500, 5);
    const QStringList before = content(*m_dm);

    const QList<BackupVolumes::Volume> volumes = BackupVolumes::findVolumes(drive);
    const int count = int(volumes.size());
    QVERIFY(count >= 4);
    QVERIFY(BackupVolumes::findVolumes(other).size() >= 3);
    const auto file = [&](int index) { return QDir(drive).filePath(BackupVolumes::volumeName(index)); };
    const auto cut = [&](int index) {
        const QByteArray bytes = fixtures::readFile(file(index));
        fixtures::writeFile(file(index), bytes.left(bytes.size() - 1));
    };
    if (damage == QLatin1String("missing middle volume")) {
        QVERIFY(QFile::remove(file(2)));
    } else if (damage == QLatin1String("missing last volume")) {
        QVERIFY(QFile::remove(file(count - 1)));
    } else if (damage == QLatin1String("missing first volume")) {
        QVERIFY(QFile::remove(file(0)));
    } else if (damage == QLatin1String("swapped volumes")) {
        const QByteArray first = fixtures::readFile(file(1));
        fixtures::writeFile(file(1), fixtures::readFile(file(2)));
        fixtures::writeFile(file(2), first);
    } else if (damage == QLatin1String("truncated volume")) {
        cut(1);
    } else if (damage == QLatin1String("truncated last volume")) {
        cut(count - 1);
    } else if (damage == QLatin1String("extra volume")) {
        fixtures::writeFile(file(count), fixtures::readFile(file(count - 1)));
    } else if (damage == QLatin1String("stray volume after a gap")) {
        fixtures::writeFile(file(count + 1), fixtures::readFile(file(count - 1)));
    } else if (damage == QLatin1String("volume of another backup")) {
        const QByteArray foreign = fixtures::readFile(QDir(other).filePath(BackupVolumes::volumeName(1)));
        QVERIFY(foreign != fixtures::readFile(file(1)));
        fixtures::writeFile(file(1), foreign);
    }
    const auto files = filesUnder(drive);
    openCustomerList(*m_dm);

    auto window = openWindow(drive);
    if (damage == QLatin1String("stray volume after a gap"))
        volume = count;
    const QString expected = message.arg(BackupVolumes::volumeName(volume < 0 ? count + volume : volume));
    const QStringList answers = confirm(*window, true, true);
    if (damage == QLatin1String("volume of another backup") && answers.value(1) != expected) {
        // Where the other backup's blocks fall decides whether its volume reads as broken data
        // (named) or reads through and only the checksum fails (the set named as a whole): either
        // way the restore is refused.
        QCOMPARE(answers, (QStringList{kRestoreQuestion, kVolumeWrong.arg(BackupVolumes::volumeName(1))}));
    } else {
        QCOMPARE(answers, (QStringList{kRestoreQuestion, expected}));
    }
    QVERIFY(window->isVisible());
    QCOMPARE(content(*m_dm), before);
    QCOMPARE(filesUnder(drive), files);
    QCOMPARE(QDir(working()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".bak"), QStringList());
}

void TestBackupWindow::fifoAtANameTheWindowOpens_data()
{
    // A FIFO opened for reading waits for a writer for ever: at every name the backup and the
    // restore open, on the drive and in the working folder, it is refused or cleared away.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("restoreMessage"); // with the FIFO put back before the restore
    const QList<std::tuple<const char*, const char*, QString>> cases{
        {"drive", ".Backup_Morvana.replacing", kRestoreDone},
        {"drive", "Backup_Morvana.Zip", kNoBackupFile},
        {"drive", "Backup_Morvana.Z01", kRestoreDone},
        {"drive", ".Backup_Morvana.Zip.a1B2c3", kRestoreDone},
        {"drive", "..Backup_Morvana.replacing.a1B2c3", kRestoreDone},
        {"program/BackUp", "Backup_Morvana.bak", kRestoreDone},
        {"program/BackUp", "Backup_Morvana.Zip", kRestoreDone},
        {"program/BackUp", ".Backup_Morvana.bak.partial", kRestoreDone},
    };
    for (const auto& [folder, name, message] : cases)
        QTest::addRow("%s/%s", folder, name) << QString::fromLatin1(folder) << QString::fromLatin1(name) << message;
}

void TestBackupWindow::fifoAtANameTheWindowOpens()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, restoreMessage);
    openDatabase(QStringLiteral("sqlite"), 10);
    const QString drive = path(QStringLiteral("drive"));
    QVERIFY(QDir().mkpath(path(folder)));
    const QString fifo = QDir(path(folder)).filePath(name);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    backupTo(drive);
    QVERIFY(!isFifo(fifo)); // replaced or removed
    const QStringList before = content(*m_dm);
    QSqlDatabase db = programDb(*m_dm);
    fixtures::fillTables(db, 2, 1, 300, 9);

    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto window = openWindow(drive);
    QCOMPARE(confirm(*window, true, true), (QStringList{kRestoreQuestion, restoreMessage}));
    if (restoreMessage == kRestoreDone)
        QCOMPARE(content(*m_dm), before);
}

void TestBackupWindow::leftoversOfAKilledBackupAreCleaned()
{
    // What a backup killed at any moment leaves, on the drive and in the working folder.
    openDatabase(QStringLiteral("sqlite"), 10);
    const QString drive = path(QStringLiteral("drive"));
    QVERIFY(QDir().mkpath(working()));
    const QStringList onDrive{"..Backup_Morvana.replacing.a1B2c3", ".Backup_Morvana.replacing.Zz9yX8",
                              ".Backup_Morvana.Zip.a1B2c3", ".Backup_Morvana.Z01.q7W8e9"};
    const QStringList inWorking{".Backup_Morvana.bak.partial", ".Backup_Morvana.bak.partial-journal",
                                ".Backup_Morvana.bak.a1B2c3", ".Backup_Morvana.Zip.a1B2c3", "Backup_Morvana.bak"};
    for (const QString& name : onDrive)
        fixtures::writeFile(QDir(drive).filePath(name), "left over");
    for (const QString& name : inWorking)
        fixtures::writeFile(QDir(working()).filePath(name), "left over");
    backupTo(drive);
    QCOMPARE(filesOn(drive), QStringList{kKeptName});
    QCOMPARE(QDir(working()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestBackupWindow::linkedWorkingFolderIsRefused()
{
    // A link planted at the working folder's name would take the whole database elsewhere.
    openDatabase(QStringLiteral("sqlite"), 10);
    const QString elsewhere = path(QStringLiteral("other"));
    QVERIFY(QFile::link(elsewhere, working()));
    const QString drive = path(QStringLiteral("drive"));
    auto window = openWindow(drive);
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kGeneralError}));
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(filesOn(drive), QStringList());
    QVERIFY(QFileInfo(working()).isSymLink());
}

void TestBackupWindow::driveTooSmallStopsThePacking()
{
    // A stick smaller than the backup: the packing stops once the backup outgrows it, the user is
    // told the backup cannot be saved there, and nothing is left of the working files or on the stick.
    const QString drive = path(QStringLiteral("stick"));
    const SmallFileSystem stick(drive, "1m");
    if (!stick.mounted())
        QSKIP("a memory file system cannot be mounted here (needs root)");
    openDatabase(QStringLiteral("sqlite"), 40);
    QSqlDatabase db = programDb(*m_dm);
    fixtures::fillTables(db, 10, 1, 300000, 3); // about 3 MB of pictures that hardly compress
    auto window = openWindow(drive);
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kSavingError}));
    QVERIFY(window->isVisible());
    QCOMPARE(filesOn(drive), QStringList());
    QCOMPARE(QDir(working()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestBackupWindow::setGenerationsNewestFirstAndRestored_data()
{
    testutils::AddBackendRows();
}

void TestBackupWindow::setGenerationsNewestFirstAndRestored()
{
    QFETCH(QString, backend);
    openDatabase(backend, 40);
    QSqlDatabase db = programDb(*m_dm);
    const QString drive = path(QStringLiteral("drive"));
    Settings::SetValue(QStringLiteral("Backup/LastSuccess"), QVariant());

    // A drive without a set: the one file by default, and no backup made yet.
    auto window = openWindow(drive);
    QCOMPARE(window->kind(), BackupWindow::Kind::OneFile);
    QCOMPARE(window->lastBackupLabel->text(), LastBackupText::line(std::nullopt));
    QVERIFY(!window->generationsList->isVisible());
    // The first generation, through the window.
    const QStringList first = content(*m_dm);
    window->setKind(BackupWindow::Kind::Set);
    QCOMPARE(window->pathLabel->text(), BackupSet::folderOnDrive(drive));
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kBackupDone}));
    QVERIFY(BackupSet::isSet(BackupSet::folderOnDrive(drive)));
    QVERIFY(!QFile::exists(QDir(drive).filePath(kKeptName)));

    // A customer deleted by mistake, then backed up again: the drive holding a set gets a new
    // generation by default, and the window shows when the last backup was made.
    QVERIFY(QSqlQuery(db).exec(
        QStringLiteral("DELETE FROM Images WHERE radif_info IN (SELECT id FROM Image_info WHERE Radif_customer = 3)")));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM Image_info WHERE Radif_customer = 3")));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM Customer WHERE id = 3")));
    const QStringList second = content(*m_dm);
    window = openWindow(drive);
    QCOMPARE(window->kind(), BackupWindow::Kind::Set);
    QCOMPARE(window->lastBackupLabel->text(), LastBackupText::line(QDateTime::currentDateTime()));
    if (!qEnvironmentVariableIsEmpty("MORVANA_SHOTS_DIR"))
        window->grab().save(
            QDir(qEnvironmentVariable("MORVANA_SHOTS_DIR")).filePath("backup-window-" + backend + ".png"));
    QCOMPARE(confirm(*window, false, true), (QStringList{kBackupQuestion, kBackupDone}));

    // More changes; then the restore lists both generations, newest first, with their counts.
    fixtures::fillTables(db, 5, 1, 900, 9);
    window = openWindow(drive);
    window->restoreButton->setChecked(true);
    QTRY_VERIFY(window->generationsList->isVisible());
    QVERIFY(window->height() > 233);
    const std::vector<BackupSet::Generation> generations = BackupSet::listGenerations(BackupSet::folderOnDrive(drive));
    QCOMPARE(int(generations.size()), 2);
    QCOMPARE(window->generationsList->topLevelItemCount(), 2);
    QVERIFY(generations[0].when > generations[1].when);
    for (int row = 0; row < 2; ++row) {
        const QTreeWidgetItem* item = window->generationsList->topLevelItem(row);
        QCOMPARE(item->data(0, Qt::UserRole).toString(), generations[size_t(row)].name);
        QCOMPARE(item->text(0), LastBackupText::solarDate(generations[size_t(row)].when));
        QCOMPARE(item->text(1), LastBackupText::time(generations[size_t(row)].when));
        QCOMPARE(item->text(2), LastBackupText::number(39 + row)); // customers: 39 in the newest, 40 before
        QCOMPARE(item->text(3), LastBackupText::number(39 + row));
    }
    QCOMPARE(window->generationsList->currentItem(), window->generationsList->topLevelItem(0));
    if (!qEnvironmentVariableIsEmpty("MORVANA_SHOTS_DIR"))
        window->grab().save(
            QDir(qEnvironmentVariable("MORVANA_SHOTS_DIR")).filePath("backup-generations-" + backend + ".png"));

    // The older generation chosen: the customer deleted by mistake is back, with everything as it was.
    window->generationsList->setCurrentItem(window->generationsList->topLevelItem(1));
    QCOMPARE(confirm(*window, true, true), (QStringList{kRestoreQuestion, kRestoreDone}));
    QCOMPARE(content(*m_dm), first);
    // And the newest one brings the deletion back.
    window = openWindow(drive);
    window->restoreButton->setChecked(true);
    QCOMPARE(confirm(*window, true, true), (QStringList{kRestoreQuestion, kRestoreDone}));
    QCOMPARE(content(*m_dm), second);
}

MORVANA_TEST_MAIN(TestBackupWindow)
#include "test_backupwindow.moc"
