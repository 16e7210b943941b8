/*
 * Backs up the program's database to a chosen drive and restores it again, either as one
 * compressed backup (on the drive as one file or as volumes) through DriveCopy and BackupVolumes,
 * or as a set of dated generations through BackupSet. The constructor builds the widgets and picks
 * a drive. refreshDrives, showBackupPath and showGenerations keep the drive, the shown path, the
 * kind and the generation list in step. The confirm button calls runChosenMode, which sets m_busy
 * and sends the work to one of four methods. It turns any exception into an event-log entry and a
 * notice. While m_busy holds, closing, cancelling and a second run are refused, and keepPainting
 * lets the window repaint during the long work.
 */
#include "backup/BackupWindow.h"
#include "platform/EventLog.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupVolumes.h"
#include "backup/BackupRun.h"
#include "backup/BackupSet.h"
#include "backup/DriveCopy.h"
#include "backup/LastBackup.h"
#include "backup/LastBackupText.h"
#include "backup/BackupWindowWidgets.h"
#include "data/DataModule.h"
#include "platform/Drives.h"
#include "platform/MessageBoxes.h"
#include "shell/StartValues.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <QGridLayout>

#include <algorithm>
#include <climits>

BackupWindow* backupWindow = nullptr;

namespace {
const QString kBackupQuestion = QStringLiteral("آيا ميخواهيداز اين اطلاعات پشتيبان تهيه نماييد؟");
const QString kRestoreQuestion = QStringLiteral("آيا ميخواهيد اطلاعات را بازيابي نماييد؟");
const QString kBackupDone = QStringLiteral("عمليات پشتيبانگيري به درستي انجام گرفت");
const QString kRestoreDone = QStringLiteral("عمليات بازيابي به درستي انجام گرفت");
const QString kNoBackupFile = QStringLiteral("فايل پشتيبان در اين مسير وجود ندارد");
const QString kSavingError = QStringLiteral("اشتباه در ذخيره سازي");
const QString kGeneralError = QStringLiteral("اشتباه در انجام عمليات رخ داد");
// %1 is filled in runChosenMode with the volume's file name, wrapped in left-to-right marks.
const QString kVolumeMissing = QStringLiteral("بخش %1 از پشتیبان پیدا نشد");
const QString kVolumeWrong
    = QStringLiteral("بخش %1 از پشتیبان نادرست یا آسیب‌دیده است");
const QString kVolumesMismatch = QStringLiteral("بخش‌های پشتیبان با هم جور نیستند");
const QString kOneFileKind = QStringLiteral("پشتیبان یک‌فایلی");
const QString kSetKind = QStringLiteral("مجموعه پشتیبان (چند نسخه)");
// Client height without the generation list; showGenerations adds kGenerationsHeight when the list
// is shown, for example 233 + 190 = 423.
constexpr int kWindowHeight = 233;
constexpr int kGenerationsHeight = 190; // what the window grows by to list a set's generations

/// "Tahoma", bold, at the given pixel size; where Tahoma is not installed the program's own font
/// stands in, which has the Persian letters.
QFont tahoma(int pixelSize)
{
    QFont font;
    // The families are tried in order, so the second one is used only where the first is not
    // installed.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("S R A")});
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

/// A path reads left to right even in the right-to-left list (left-to-right marks keep the slashes
/// and brackets beside their neighbours).
QString leftToRight(const QString& text)
{
    // U+200E, the left-to-right mark, goes on both ends, so a text like "/media/usb [USB]" keeps
    // its order inside the right-to-left list.
    return QChar(0x200E) + text + QChar(0x200E);
}

// ---- the database during a restore

/// The data module's open datasets, closed while the database is replaced (SQLite refuses to replace
/// a database that a half-read statement still uses) and opened again afterwards, so the windows
/// that show them show the restored content.
class DatasetsClosed
{
public:
    explicit DatasetsClosed(DataModule& database)
    {
        // Only datasets that are active are closed and remembered, so Reopen opens again exactly
        // those and leaves closed ones closed.
        for (Dataset* dataset :
             {database.Table_Customer, database.Table_imageinfo, database.Table_Images, database.Query_Customer,
              database.Query_imageinfo, database.Query_Images, database.StatementQuery}) {
            if (dataset->Active()) {
                m_closed << dataset;
                dataset->Close();
            }
        }
    }
    ~DatasetsClosed()
    {
        // After a failed restore the database is as it was: show it again, but let the restore's
        // own error be the one reported.
        try {
            // When Reopen has already run, m_closed is empty and this reopens nothing; it acts
            // only when the scope is left by an exception.
            Reopen();
        } catch (...) { }
    }
    DatasetsClosed(const DatasetsClosed&) = delete;
    DatasetsClosed& operator=(const DatasetsClosed&) = delete;

    /// Runs the closed datasets' statements again; throws DatabaseError.
    void Reopen()
    {
        // The list is emptied before anything is opened. If opening throws part-way, the
        // destructor then finds nothing left to reopen.
        const QList<Dataset*> closed = std::exchange(m_closed, {});
        for (Dataset* dataset : closed)
            dataset->Open();
    }

private:
    QList<Dataset*> m_closed;
};

/// Removes the working files when a backup or restore ends, however it ends: they hold the whole
/// database. What cannot be removed now goes at the start of the next run.
class WorkingFilesRemoved
{
public:
    explicit WorkingFilesRemoved(const QString& folder)
        : m_folder(folder)
    { }
    ~WorkingFilesRemoved()
    {
        try {
            // Only BackupError is swallowed here, so the exception of the run itself is the one
            // that reaches runChosenMode.
            BackupRun::removeWorkingFiles(m_folder);
        } catch (const BackupError&) { }
    }
    WorkingFilesRemoved(const WorkingFilesRemoved&) = delete;
    WorkingFilesRemoved& operator=(const WorkingFilesRemoved&) = delete;

private:
    QString m_folder;
};

/// A count of a generation; a question mark where its rows could not be read.
QString countText(qint64 count)
{
    // A negative count marks unreadable rows, so -1 shows as a question mark.
    return count < 0 ? QStringLiteral("؟") : LastBackupText::number(count);
}

QSqlDatabase programDatabase(DataModule& database)
{
    // Checked first, so a closed database fails the run before any file or drive is touched.
    if (!database.Connected())
        throw BackupError(QStringLiteral("the database is not open"));
    // Passing false returns the existing connection by name without opening it.
    return QSqlDatabase::database(database.ConnectionName(), false);
}
} // namespace

BackupWindow::BackupWindow(DataModule& database, QWidget* parent)
    : ProgramWindow(parent)
    , m_database(database)
{
    setObjectName(QStringLiteral("backupWindow"));
    setWindowTitle(QStringLiteral("بازيابي و پشتيبانگيري اطلاعات"));
    SetNoBorderIcons();
    SetClientSize(715, kWindowHeight);

    modeGroup = new QGroupBox(this);
    modeGroup->setObjectName(QStringLiteral("modeGroup"));
    modeGroup->setFont(tahoma(13));
    backupButton = new QRadioButton(QStringLiteral("پشتيبانگيري"), modeGroup);
    backupButton->setObjectName(QStringLiteral("backupButton"));
    restoreButton = new QRadioButton(QStringLiteral("بازيابي"), modeGroup);
    restoreButton->setObjectName(QStringLiteral("restoreButton"));
    // The window starts in backup mode.
    backupButton->setChecked(true);
    auto* modes = new QVBoxLayout(modeGroup);
    modes->setContentsMargins(12, 6, 12, 6);
    modes->addWidget(backupButton);
    modes->addWidget(restoreButton);

    locationGroup = new QGroupBox(QStringLiteral("مکان فايل پشتيبان"), this);
    locationGroup->setObjectName(QStringLiteral("locationGroup"));
    auto* drives = new DriveList(locationGroup);
    // refreshDrives is given to the drive list as its beforePopup hook.
    drives->beforePopup = [this] { refreshDrives(); };
    driveList = drives;
    driveList->setObjectName(QStringLiteral("driveList"));
    driveList->setFont(tahoma(16));
    // Each entry's data is its normalized root. The text is decorated for display, so lookups go
    // by data and not by text.
    driveList->setEditable(false);
    driveList->setIconSize(QSize(20, 20));
    driveList->setMinimumContentsLength(12);
    driveList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    driveList->view()->setTextElideMode(Qt::ElideMiddle);
    pathLabel = new PathLabel(locationGroup);
    pathLabel->setObjectName(QStringLiteral("pathLabel"));
    pathLabel->setFont(tahoma(16));
    pathLabel->setLayoutDirection(Qt::LeftToRight);
    pathLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pathLabel->setFixedWidth(265);
    kindList = new QComboBox(locationGroup);
    kindList->setObjectName(QStringLiteral("kindList"));
    kindList->setFont(tahoma(13));
    // The Kind is kept as the item's data; kind() and setKind go through it.
    kindList->addItem(kOneFileKind, int(Kind::OneFile));
    kindList->addItem(kSetKind, int(Kind::Set));
    lastBackupLabel = new QLabel(locationGroup);
    lastBackupLabel->setObjectName(QStringLiteral("lastBackupLabel"));
    lastBackupLabel->setFont(tahoma(13));
    auto* location = new QGridLayout(locationGroup);
    location->setContentsMargins(10, 4, 10, 6);
    location->setVerticalSpacing(4);
    location->addWidget(driveList, 0, 0);
    location->addWidget(pathLabel, 0, 1);
    location->addWidget(kindList, 1, 0);
    location->addWidget(lastBackupLabel, 1, 1);
    location->setColumnStretch(0, 1);

    generationsList = new QTreeWidget(this);
    generationsList->setObjectName(QStringLiteral("generationsList"));
    generationsList->setFont(tahoma(13));
    generationsList->setRootIsDecorated(false);
    generationsList->setUniformRowHeights(true);
    generationsList->setSelectionMode(QAbstractItemView::SingleSelection);
    generationsList->setHeaderLabels(
        {QStringLiteral("تاریخ"), QStringLiteral("ساعت"), QStringLiteral("مشتریان"), QStringLiteral("عکس‌ها")});
    generationsList->header()->setDefaultAlignment(Qt::AlignCenter);
    generationsList->header()->setSectionResizeMode(QHeaderView::Stretch);
    // 6 less than kGenerationsHeight because the main layout puts 6 pixels of spacing between
    // widgets, so list plus spacing adds exactly 190 to the window.
    generationsList->setFixedHeight(kGenerationsHeight - 6);
    // Hidden until restore mode is chosen with the set kind; showGenerations shows it.
    generationsList->hide();

    progressGroup = new QGroupBox(this);
    progressGroup->setObjectName(QStringLiteral("progressGroup"));
    progressBar = new ProgressGauge(progressGroup);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setFixedSize(682, 38);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    auto* progress = new QHBoxLayout(progressGroup);
    progress->setContentsMargins(6, 4, 6, 4);
    progress->addWidget(progressBar);

    confirmButton = NewBitBtn(this, "confirmButton", "check", QStringLiteral("تایید"));
    cancelButton = NewBitBtn(this, "cancelButton", "x", QStringLiteral("انصراف"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {confirmButton, cancelButton}) {
        button->setMinimumSize(110, 34);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(modeGroup);
    top->addWidget(locationGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(generationsList);
    layout->addWidget(progressGroup);
    layout->addLayout(buttons);

    connect(confirmButton, &QPushButton::clicked, this, &BackupWindow::runChosenMode);
    connect(cancelButton, &QPushButton::clicked, this, &BackupWindow::cancel);
    // Both a drive change and a kind change update the shown path and, through it, the generation
    // list.
    connect(driveList, &QComboBox::currentIndexChanged, this, &BackupWindow::showBackupPath);
    connect(kindList, &QComboBox::currentIndexChanged, this, &BackupWindow::showBackupPath);
    // toggled fires on unchecking too, so moving back to backup mode hides the list.
    connect(restoreButton, &QRadioButton::toggled, this, &BackupWindow::showGenerations);
    // The filter handles Enter on these three widgets and blocks typing-ahead in the drive list.
    for (QWidget* watched :
         {static_cast<QWidget*>(backupButton), static_cast<QWidget*>(restoreButton), static_cast<QWidget*>(driveList)})
        watched->installEventFilter(this);

    setTabOrder(backupButton, restoreButton);
    setTabOrder(restoreButton, driveList);
    setTabOrder(driveList, cancelButton);
    setTabOrder(cancelButton, confirmButton);
    setTabOrder(confirmButton, kindList);
    setTabOrder(kindList, generationsList);

    // Nothing chosen yet: the list starts on the drive of the current folder.
    refreshDrives();
}

// ---- drives

int BackupWindow::addDriveEntry(const QStorageInfo& volume)
{
    // Normalized so the entry's data compares equal to what setDriveRoot looks up; the text is the
    // root, or "root [name]" when the volume has a name.
    const QString root = Drives::NormalRoot(volume.rootPath());
    const QString name = volume.name();
    const QString text = name.isEmpty() ? root : root + QStringLiteral(" [") + name + QLatin1Char(']');
    driveList->addItem(Drives::IconOf(Drives::KindOf(volume)), leftToRight(text), root);
    return driveList->count() - 1;
}

QString BackupWindow::driveRoot() const
{
    return driveList->currentData().toString();
}

void BackupWindow::setDriveRoot(const QString& root)
{
    // A root not among the mounted volumes gets an entry of its own, so a chosen folder survives a
    // refresh.
    const QString wanted = Drives::NormalRoot(root);
    int index = driveList->findData(wanted);
    if (index < 0) {
        // A folder that is not itself a mount point: its own entry, with the icon of its volume.
        const QSignalBlocker quiet(driveList);
        const QStorageInfo volume(wanted);
        driveList->addItem(Drives::IconOf(Drives::KindOf(volume)), leftToRight(wanted), wanted);
        index = driveList->count() - 1;
    }
    {
        // Selected with signals blocked so showBackupPath runs once, at the end, after the kind
        // has been chosen as well.
        const QSignalBlocker quiet(driveList);
        driveList->setCurrentIndex(index);
    }
    // The kind follows what the drive holds: a set folder there selects the set kind, otherwise
    // one file.
    chooseDefaultKind();
    showBackupPath();
}

BackupWindow::Kind BackupWindow::kind() const
{
    return Kind(kindList->currentData().toInt());
}

void BackupWindow::setKind(Kind kind)
{
    // Both kinds are added in the constructor, so findData always finds the entry.
    kindList->setCurrentIndex(kindList->findData(int(kind)));
}

QString BackupWindow::setFolder() const
{
    return BackupSet::folderOnDrive(driveRoot());
}

void BackupWindow::chooseDefaultKind()
{
    // Blocked so the change does not call showBackupPath; every caller calls it afterwards.
    const QSignalBlocker quiet(kindList);
    setKind(BackupSet::isSet(setFolder()) ? Kind::Set : Kind::OneFile);
}

void BackupWindow::refreshDrives()
{
    // Read before clear(), which empties the current entry's data.
    const QString chosen = driveRoot();
    {
        const QSignalBlocker quiet(driveList);
        driveList->clear();
        for (const QStorageInfo& volume : Drives::Volumes())
            addDriveEntry(volume);
    }
    // The previous choice is kept only while it still exists as a folder; otherwise the list falls
    // back to the root of the current folder.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        setDriveRoot(chosen);
    else
        setDriveRoot(QStorageInfo(QDir::currentPath()).rootPath());
}

void BackupWindow::showBackupPath()
{
    // A set is shown by its folder, a single backup by its file path on the drive.
    const QString path = kind() == Kind::Set ? setFolder() : DriveCopy::backupFilePath(driveRoot());
    pathLabel->setText(path);
    pathLabel->setToolTip(path);
    showGenerations();
}

void BackupWindow::showGenerations()
{
    // Generations are listed only in restore mode with the set kind; in every other case the list
    // is cleared and hidden.
    const bool shown = restoreButton->isChecked() && kind() == Kind::Set;
    generationsList->clear();
    if (shown) {
        std::vector<BackupSet::Generation> generations;
        try {
            // An absent set is not read at all; a set that fails to read leaves generations empty.
            if (BackupSet::isSet(setFolder()))
                generations = BackupSet::listGenerations(setFolder());
        } catch (const BackupError&) {
            // An unreadable set lists nothing; the restore then says there is no backup.
        }
        for (const BackupSet::Generation& generation : generations) {
            auto* row = new QTreeWidgetItem(generationsList,
                                            {LastBackupText::solarDate(generation.when),
                                             LastBackupText::time(generation.when), countText(generation.customers),
                                             countText(generation.pictures)});
            // The generation's name is kept in column 0's user data; restoreFromSet reads it back
            // from the chosen row.
            row->setData(0, Qt::UserRole, generation.name);
            for (int column = 0; column < 4; ++column)
                row->setTextAlignment(column, Qt::AlignCenter);
        }
        if (generationsList->topLevelItemCount() > 0)
            generationsList->setCurrentItem(generationsList->topLevelItem(0)); // the newest
    }
    // Once the window is visible, the resize happens only when the list's visibility really
    // changes. Before that, the size is always set.
    if (shown == generationsList->isVisible() && isVisible())
        return;
    generationsList->setVisible(shown);
    SetClientSize(715, kWindowHeight + (shown ? kGenerationsHeight : 0));
}

// ---- window events

void BackupWindow::activated()
{
    // Done on each activation, so drives plugged in since the last visit are listed and the bar
    // and last-backup line are fresh.
    refreshDrives();
    backupButton->setFocus();
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressGroup->setTitle(QString());
    lastBackupLabel->setText(LastBackupText::line());
    showBackupPath();
}

void BackupWindow::focusDriveList()
{
    driveList->setFocus();
}

bool BackupWindow::eventFilter(QObject* watched, QEvent* event)
{
    // When IsEnter holds for the event, Enter on a mode button moves on to the drive list, and
    // Enter on the drive list refreshes the path and generations.
    if (IsEnter(event)) {
        if (watched == backupButton || watched == restoreButton) {
            focusDriveList();
            return true;
        }
        if (watched == driveList) {
            showBackupPath();
            return true;
        }
    }
    // The drive list has no typing-ahead: letters do not jump between entries.
    if (watched == driveList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Only keys whose first character is printable are swallowed; arrows, Enter and Tab still
        // reach the list.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return ProgramWindow::eventFilter(watched, event);
}

void BackupWindow::closeEvent(QCloseEvent* event)
{
    // Leaving in the middle of a backup or restore would abandon the database mid-way.
    if (m_busy) {
        event->ignore();
        return;
    }
    ProgramWindow::closeEvent(event);
}

void BackupWindow::cancel()
{
    // The cancel button does nothing while a run is in progress.
    if (m_busy)
        return;
    reject();
}

// ---- backup and restore

void BackupWindow::runChosenMode()
{
    // A second click during a run does nothing.
    if (m_busy)
        return;
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    m_busy = true;
    // Invalidated so the first keepPainting call of the run paints at once, whatever its argument.
    m_paintClock.invalidate();
    // Clears the progress title however the run ends, including by an exception.
    struct TitleCleared {
        QGroupBox* group;
        ~TitleCleared() { group->setTitle(QString()); }
    } titleCleared{progressGroup};
    // Name used in the event log, for example "restore (set)".
    const QString operation = QString::fromLatin1(backupButton->isChecked() ? "backup" : "restore")
        + QString::fromLatin1(kind() == Kind::Set ? " (set)" : "");
    const auto logFailure
        = [&operation](const QString& reason) { EventLog::write(operation, QStringLiteral("failed: ") + reason); };
    // m_busy is cleared before each notice, because the notice is modal and the window must be
    // closable once it is answered. The last line covers runs that end without throwing, such as a
    // declined question.
    try {
        const bool set = kind() == Kind::Set;
        if (backupButton->isChecked())
            set ? backUpToSet() : backUp();
        else if (restoreButton->isChecked())
            set ? restoreFromSet() : restore();
    } catch (const BackupVolumes::VolumeError& error) {
        // An empty name means the set as a whole does not add up. Otherwise the volume is either
        // missing or not of this backup.
        logFailure(error.name.isEmpty() ? QStringLiteral("the volumes on the drive do not belong together")
                                        : QStringLiteral("volume %1 %2")
                                              .arg(error.name,
                                                   error.missing ? QStringLiteral("is missing")
                                                                 : QStringLiteral("is not of this backup")));
        m_busy = false;
        MessageBoxes::Notice(error.name.isEmpty()
                                 ? kVolumesMismatch
                                 : (error.missing ? kVolumeMissing : kVolumeWrong).arg(leftToRight(error.name)));
    } catch (const DriveSpaceError& error) {
        logFailure(QStringLiteral("no room on the drive: ") + QString::fromUtf8(error.what()));
        m_busy = false;
        MessageBoxes::Notice(kSavingError);
    } catch (const std::exception& error) {
        // The user gets the message; the reason goes to the event log.
        logFailure(QString::fromUtf8(error.what()));
        m_busy = false;
        MessageBoxes::Notice(kGeneralError);
    } catch (...) {
        logFailure(QStringLiteral("unexpected error"));
        m_busy = false;
        MessageBoxes::Notice(kGeneralError);
    }
    m_busy = false;
}

QString BackupWindow::prepareWorkingFolder() const
{
    // Without a program folder the default working folder is used. Otherwise it is placed by the
    // program folder and the generic data location.
    const QString folder = startValues().programFolder.isEmpty()
        ? BackupRun::prepareWorkingFolder()
        : BackupRun::prepareWorkingFolder(startValues().programFolder,
                                          QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // Files left by an earlier run that could not be removed then are removed before the folder is
    // used again.
    BackupRun::removeWorkingFiles(folder);
    return folder;
}

void BackupWindow::backUp()
{
    if (!MessageBoxes::Question(kBackupQuestion))
        return;
    const QSqlDatabase db = programDatabase(m_database);
    const QString root = driveRoot();
    // A drive that is not there, or full, is known before anything is packed; the packing stops as
    // soon as the backup outgrows the room the drive has.
    DriveCopy::checkRoom(root, 1);
    const QString folder = prepareWorkingFolder();
    // Declared after the folder is known, so the working files go however backUp ends.
    const WorkingFilesRemoved removed(folder);
    const QString bakPath = QDir(folder).filePath(QLatin1String(BackupRun::kWorkingBackupName));

    keepPainting(true);
    // The returned largest id is handed to the check that packToDrive runs, so the packed file is
    // checked against the same database content.
    const qint64 largestId = BackupRun::writeBackupFile(db, bakPath);
    // The first 10% covers writing the working file; showCopyProgress then runs the bar from 10
    // upward.
    progressBar->setValue(10);
    keepPainting(true);

    // Packed straight onto the drive, checked as it is written and read back, then put in place.
    // The file's check as a restore would make it runs meanwhile; the drive's previous backup is
    // replaced only when it holds too. The bar runs over the packing, then over the read-back of
    // what is on the drive.
    DriveCopy::packToDrive(
        bakPath, root,
        [this](qint64 done, qint64 total) {
            showCopyProgress(done, total);
            // The first call of each run shows its range, the last one the full bar.
            keepPainting(done == 0 || done == total);
        },
        [&bakPath, largestId] { BackupRun::checkBackupFile(bakPath, largestId); });
    // Recorded only when packToDrive has returned without throwing.
    LastBackup::recordSuccess();

    EventLog::write(QStringLiteral("backup"),
                    QStringLiteral("done: %1 bytes written to %2")
                        .arg(QFileInfo(DriveCopy::backupFilePath(root)).size())
                        .arg(QDir::toNativeSeparators(root)));
    // Cleared before the notice and accept(), so the window is not held as busy when it closes.
    m_busy = false;
    MessageBoxes::Notice(kBackupDone);
    accept();
}

void BackupWindow::restore()
{
    if (!MessageBoxes::Question(kRestoreQuestion))
        return;
    progressBar->setValue(10);
    const QString root = driveRoot();
    // Checked before the database or working folder is touched, so a drive without a backup
    // changes nothing.
    if (!BackupVolumes::hasBackup(root)) {
        EventLog::write(QStringLiteral("restore"),
                        QStringLiteral("refused: no backup file on %1").arg(QDir::toNativeSeparators(root)));
        m_busy = false;
        MessageBoxes::Notice(kNoBackupFile);
        return;
    }
    const QSqlDatabase db = programDatabase(m_database);
    const QString folder = prepareWorkingFolder();
    const WorkingFilesRemoved removed(folder);
    const QString bakPath = QDir(folder).filePath(QLatin1String(BackupRun::kWorkingBackupName));

    keepPainting(true);
    BackupVolumes::decompressFromDrive(root, bakPath); // one file or all volumes, in order
    keepPainting(true);
    {
        // Datasets are closed only while the database is replaced. If the restore throws, the
        // destructor reopens them on the unchanged database.
        DatasetsClosed closed(m_database);
        BackupRun::restoreDatabase(db, bakPath);
        // Reopened explicitly so an error while reopening is reported as the run's failure instead
        // of being swallowed by the destructor.
        closed.Reopen();
    }
    progressBar->setValue(100);
    // The logged size is that of the decompressed working file, not of the drive's backup.
    EventLog::write(QStringLiteral("restore"),
                    QStringLiteral("done: %1 bytes restored from %2")
                        .arg(QFileInfo(bakPath).size())
                        .arg(QDir::toNativeSeparators(root)));

    m_busy = false;
    MessageBoxes::Notice(kRestoreDone);
    accept();
}

void BackupWindow::backUpToSet()
{
    if (!MessageBoxes::Question(kBackupQuestion))
        return;
    const QSqlDatabase db = programDatabase(m_database);
    // The room check uses the drive root, not the set folder on it.
    DriveCopy::checkRoom(driveRoot(), 1);
    keepPainting(true);
    const BackupSet::Generation made
        = BackupSet::backUp(db, setFolder(), [this](const QString& phase, qint64 done, qint64 total) {
              showSetProgress(phase, done, total);
          });
    LastBackup::recordSuccess();
    EventLog::write(QStringLiteral("backup (set)"),
                    QStringLiteral("done: generation %1 in %2 (%3 customers, %4 pictures)")
                        .arg(made.name, QDir::toNativeSeparators(setFolder()))
                        .arg(made.customers)
                        .arg(made.pictures));
    progressGroup->setTitle(QString());

    m_busy = false;
    MessageBoxes::Notice(kBackupDone);
    accept();
}

void BackupWindow::restoreFromSet()
{
    if (!MessageBoxes::Question(kRestoreQuestion))
        return;
    progressBar->setValue(10);
    // Null when the list is empty; the same notice as a missing set is shown then.
    const QTreeWidgetItem* chosen = generationsList->currentItem();
    if (!BackupSet::isSet(setFolder()) || chosen == nullptr) {
        m_busy = false;
        MessageBoxes::Notice(kNoBackupFile);
        return;
    }
    const QString name = chosen->data(0, Qt::UserRole).toString();
    const QSqlDatabase db = programDatabase(m_database);
    keepPainting(true);
    {
        DatasetsClosed closed(m_database);
        // Same pattern as restore: the datasets stay closed only during the replacement, and an
        // exception reopens them on the old content.
        BackupSet::restore(db, setFolder(), name, [this](const QString& phase, qint64 done, qint64 total) {
            showSetProgress(phase, done, total);
        });
        closed.Reopen();
    }
    EventLog::write(QStringLiteral("restore (set)"),
                    QStringLiteral("done: generation %1 from %2").arg(name, QDir::toNativeSeparators(setFolder())));
    progressGroup->setTitle(QString());
    progressBar->setRange(0, 100);
    progressBar->setValue(100);

    m_busy = false;
    MessageBoxes::Notice(kRestoreDone);
    accept();
}

void BackupWindow::showSetProgress(const QString& phase, qint64 done, qint64 total)
{
    // A new phase puts its name in the group title, and a paint is forced so the name shows at
    // once.
    const bool newPhase = progressGroup->title() != phase;
    if (newPhase)
        progressGroup->setTitle(phase);
    int shift = 0;
    // The values are scaled down by halving until the total fits an int. For example, total
    // 5,000,000,000 needs shift 2 (2.5e9 is still above INT_MAX), giving maximum 1,250,000,000;
    // done 2,500,000,000 shows as 625,000,000.
    while ((total >> shift) > INT_MAX)
        ++shift;
    // At least 1, so a total of 0 still gives a non-empty range; done == total then forces a
    // paint.
    const int maximum = std::max(1, int(total >> shift));
    // The range is set only when it changes, to avoid resetting the bar on every call.
    if (progressBar->minimum() != 0 || progressBar->maximum() != maximum)
        progressBar->setRange(0, maximum);
    progressBar->setValue(std::clamp(int(done >> shift), 0, maximum));
    keepPainting(newPhase || done == total);
}

void BackupWindow::showCopyProgress(qint64 written, qint64 total)
{
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    // The range starts at 10, where backUp left the bar after writing the working file. A total
    // below 10 gives the range 10..10, a full bar.
    const int maximum = qMax(10, int(total >> shift));
    if (progressBar->minimum() != 10 || progressBar->maximum() != maximum)
        progressBar->setRange(10, maximum);
    // For example, total 1000 and written 500 show 500 on a bar running from 10 to 1000.
    progressBar->setValue(qBound(10, int(written >> shift), maximum));
}

void BackupWindow::keepPainting(bool force)
{
    constexpr qint64 kRepaintEveryMs = 40;
    // Unforced calls paint at most once every 40 ms, so frequent progress calls do not slow the
    // work.
    if (!force && m_paintClock.isValid() && m_paintClock.elapsed() < kRepaintEveryMs)
        return;
    // User input is excluded, so the window repaints while clicks and keys are not handled in the
    // middle of a run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_paintClock.start();
}
