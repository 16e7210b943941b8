/*
 * A dialog that backs up the program's SQLite database to a chosen drive or folder, or restores it
 * from a backup found there. The user picks a mode with the two radio buttons and a location in
 * the drive list. Each list entry's data holds a normalized root, and the label shows the backup
 * file path for the current one. Confirming sets m_busy, which blocks closing and cancel, and then
 * runs Backup or Restore. Each asks a question first, then works in an emptied working folder that
 * is cleared again on exit; BitBtn1Click turns any thrown error into a single notice. Progress
 * goes to the gauge, and KeepPainting lets the window repaint during the long steps without taking
 * user input.
 */
#include "backup/UnitRestore.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "backup/BackupCompression.h"
#include "data/BackupError.h"
#include "backup/BackupVolumes.h"
#include "backup/BackupWork.h"
#include "backup/DriveCopy.h"
#include "backup/RestoreWidgets.h"
#include "data/UnitDM.h"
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

#include <climits>

TFormRestore* FormRestore = nullptr;

namespace {
const QString kBackupQuestion = QStringLiteral("آيا ميخواهيداز اين اطلاعات پشتيبان تهيه نماييد؟");
const QString kRestoreQuestion = QStringLiteral("آيا ميخواهيد اطلاعات را بازيابي نماييد؟");
const QString kBackupDone = QStringLiteral("عمليات پشتيبانگيري به درستي انجام گرفت");
const QString kRestoreDone = QStringLiteral("عمليات بازيابي به درستي انجام گرفت");
const QString kNoBackupFile = QStringLiteral("فايل پشتيبان در اين مسير وجود ندارد");
const QString kSavingError = QStringLiteral("اشتباه در ذخيره سازي");
const QString kGeneralError = QStringLiteral("اشتباه در انجام عمليات رخ داد");
// %1 is a volume name; BitBtn1Click wraps it in left-to-right marks before inserting it.
const QString kVolumeMissing = QStringLiteral("بخش %1 از پشتیبان پیدا نشد");
const QString kVolumeWrong
    = QStringLiteral("بخش %1 از پشتیبان نادرست یا آسیب‌دیده است");
const QString kVolumesMismatch = QStringLiteral("بخش‌های پشتیبان با هم جور نیستند");

/// "Tahoma", bold, at the given pixel size; where Tahoma is not installed the program's own font
/// stands in, which has the Persian letters.
QFont tahoma(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("S R A")});
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

/// A path reads left to right even in the right-to-left list (left-to-right marks keep the slashes
/// and brackets beside their neighbours).
QString leftToRight(const QString& text)
{
    return QChar(0x200E) + text + QChar(0x200E);
}

// ---- the database during a restore

/// The data module's open datasets, closed while the database is replaced (SQLite refuses to replace
/// a database that a half-read statement still uses) and opened again afterwards, so the windows
/// that show them show the restored content.
class DatasetsClosed
{
public:
    DatasetsClosed()
    {
        for (Dataset* dataset : {DM->Table_Customer, DM->Table_imageinfo, DM->Table_Images, DM->Query_Customer,
                                 DM->Query_imageinfo, DM->Query_Images, DM->StatementQuery}) {
            // Only datasets that were open are recorded, so Reopen leaves the others closed.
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
            Reopen();
        } catch (...) { }
    }
    DatasetsClosed(const DatasetsClosed&) = delete;
    DatasetsClosed& operator=(const DatasetsClosed&) = delete;

    /// Runs the closed datasets' statements again; throws DatabaseError.
    void Reopen()
    {
        // The list is emptied before any Open, so the destructor after a successful Reopen does
        // nothing.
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
            // Only BackupError is caught; letting an exception leave a destructor during unwinding
            // from another error would end the program.
            BackupWork::removeWorkingFiles(m_folder);
        } catch (const BackupError&) { }
    }
    WorkingFilesRemoved(const WorkingFilesRemoved&) = delete;
    WorkingFilesRemoved& operator=(const WorkingFilesRemoved&) = delete;

private:
    QString m_folder;
};

QSqlDatabase programDatabase()
{
    // Throws before anything else happens when the data module is absent or disconnected; passing
    // false makes Qt only look up the named connection, not open it.
    if (!DM || !DM->Connected())
        throw BackupError(QStringLiteral("the database is not open"));
    return QSqlDatabase::database(DM->ConnectionName(), false);
}
} // namespace

TFormRestore::TFormRestore(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormRestore"));
    setWindowTitle(QStringLiteral("بازيابي و پشتيبانگيري اطلاعات"));
    SetNoBorderIcons();
    SetClientSize(715, 233);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(tahoma(13));
    RadioButton1 = new QRadioButton(QStringLiteral("پشتيبانگيري"), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("بازيابي"), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton1->setChecked(true);
    auto* modes = new QVBoxLayout(GroupBox1);
    modes->setContentsMargins(12, 6, 12, 6);
    modes->addWidget(RadioButton1);
    modes->addWidget(RadioButton2);

    GroupBox2 = new QGroupBox(QStringLiteral("مکان فايل پشتيبان"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* driveList = new DriveList(GroupBox2);
    // RefreshDrives runs through beforePopup, rebuilding the entries from the volumes mounted at
    // that moment.
    driveList->beforePopup = [this] { RefreshDrives(); };
    DriveComboBox1 = driveList;
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setFont(tahoma(16));
    DriveComboBox1->setEditable(false);
    DriveComboBox1->setIconSize(QSize(20, 20));
    DriveComboBox1->setMinimumContentsLength(12);
    DriveComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DriveComboBox1->view()->setTextElideMode(Qt::ElideMiddle);
    Label1 = new PathLabel(GroupBox2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(tahoma(16));
    Label1->setLayoutDirection(Qt::LeftToRight);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setFixedWidth(265);
    auto* location = new QHBoxLayout(GroupBox2);
    location->setContentsMargins(10, 6, 10, 8);
    location->addWidget(DriveComboBox1, 1);
    location->addWidget(Label1);

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    Gauge1 = new Gauge(GroupBox3);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setFixedSize(682, 38);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    auto* progress = new QHBoxLayout(GroupBox3);
    progress->setContentsMargins(6, 4, 6, 4);
    progress->addWidget(Gauge1);

    BitBtn1 = NewBitBtn(this, "BitBtn1", "check", QStringLiteral("تایید"));
    BitBtn2 = NewBitBtn(this, "BitBtn2", "x", QStringLiteral("انصراف"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setMinimumSize(110, 34);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(GroupBox1);
    top->addWidget(GroupBox2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(GroupBox3);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormRestore::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormRestore::BitBtn2Click);
    // Any change of the selected entry updates the path label; programmatic changes elsewhere are
    // silenced with QSignalBlocker and followed by one explicit call.
    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, &TFormRestore::DriveComboBox1Change);
    // The filter turns Enter on these three widgets into the KeyPress handlers and drops printable
    // keys on the drive list; see eventFilter.
    for (QWidget* watched : {static_cast<QWidget*>(RadioButton1), static_cast<QWidget*>(RadioButton2),
                             static_cast<QWidget*>(DriveComboBox1)})
        watched->installEventFilter(this);

    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, DriveComboBox1);
    setTabOrder(DriveComboBox1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn1);

    // Nothing chosen yet: the list starts on the drive of the current folder.
    RefreshDrives();
}

// ---- drives

int TFormRestore::AddDriveEntry(const QStorageInfo& volume)
{
    // Example: a volume whose normalized root is D:/ and whose name is Data shows as D:/ [Data];
    // an unnamed one shows just its root. The item data keeps the bare root, which DriveRoot
    // reads.
    const QString root = Drives::NormalRoot(volume.rootPath());
    const QString name = volume.name();
    const QString text = name.isEmpty() ? root : root + QStringLiteral(" [") + name + QLatin1Char(']');
    DriveComboBox1->addItem(Drives::IconOf(Drives::KindOf(volume)), leftToRight(text), root);
    return DriveComboBox1->count() - 1;
}

QString TFormRestore::DriveRoot() const
{
    // Empty when the list has no current entry, which RefreshDrives treats as no earlier choice.
    return DriveComboBox1->currentData().toString();
}

void TFormRestore::SetDriveRoot(const QString& root)
{
    const QString wanted = Drives::NormalRoot(root);
    // findData compares with the normalized root, the same form AddDriveEntry stores, so a mounted
    // volume's own entry is found.
    int index = DriveComboBox1->findData(wanted);
    if (index < 0) {
        // A folder that is not itself a mount point: its own entry, with the icon of its volume.
        const QSignalBlocker quiet(DriveComboBox1);
        const QStorageInfo volume(wanted);
        DriveComboBox1->addItem(Drives::IconOf(Drives::KindOf(volume)), leftToRight(wanted), wanted);
        index = DriveComboBox1->count() - 1;
    }
    {
        // Blocked so the label update below runs exactly once, whether or not the index actually
        // changed.
        const QSignalBlocker quiet(DriveComboBox1);
        DriveComboBox1->setCurrentIndex(index);
    }
    DriveComboBox1Change();
}

void TFormRestore::RefreshDrives()
{
    // Read before clear(), which empties the list and with it the current data.
    const QString chosen = DriveRoot();
    {
        const QSignalBlocker quiet(DriveComboBox1);
        DriveComboBox1->clear();
        for (const QStorageInfo& volume : Drives::Volumes())
            AddDriveEntry(volume);
    }
    // The earlier choice survives a refresh while it is still a directory; otherwise the list
    // falls back to the volume of the current working folder.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        SetDriveRoot(chosen);
    else
        SetDriveRoot(QStorageInfo(QDir::currentPath()).rootPath());
}

void TFormRestore::DriveComboBox1Change()
{
    // The tooltip keeps the whole path readable when the fixed-width label cuts it in the middle.
    const QString path = DriveCopy::backupFilePath(DriveRoot());
    Label1->setText(path);
    Label1->setToolTip(path);
}

// ---- window events

void TFormRestore::FormActivate()
{
    // Every activation starts fresh: drives re-read, gauge back to 0..100 at 0, focus on the first
    // mode.
    RefreshDrives();
    RadioButton1->setFocus();
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    DriveComboBox1Change();
}

void TFormRestore::RadioButton1KeyPress()
{
    DriveComboBox1->setFocus();
}

void TFormRestore::RadioButton2KeyPress()
{
    DriveComboBox1->setFocus();
}

void TFormRestore::DriveComboBox1KeyPress()
{
    DriveComboBox1Change();
}

bool TFormRestore::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes Enter, so the watched widget itself never sees it.
    if (IsEnter(event)) {
        if (watched == RadioButton1) {
            RadioButton1KeyPress();
            return true;
        }
        if (watched == RadioButton2) {
            RadioButton2KeyPress();
            return true;
        }
        if (watched == DriveComboBox1) {
            DriveComboBox1KeyPress();
            return true;
        }
    }
    // The drive list has no typing-ahead: letters do not jump between entries.
    if (watched == DriveComboBox1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Only keys that produce a printable character are swallowed; arrows, Tab and Escape still
        // pass on.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return TForm::eventFilter(watched, event);
}

void TFormRestore::closeEvent(QCloseEvent* event)
{
    // Leaving in the middle of a backup or restore would abandon the database mid-way.
    if (m_busy) {
        // Ignoring the event keeps the window open; TForm's own handling runs only when idle.
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}

void TFormRestore::BitBtn2Click()
{
    // Cancel does nothing while busy, for the same reason as closeEvent.
    if (m_busy)
        return;
    reject();
}

// ---- backup and restore

void TFormRestore::BitBtn1Click()
{
    if (m_busy)
        return;
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    m_busy = true;
    // Invalidated so the first KeepPainting call of this run repaints at once instead of waiting
    // out the 40 ms interval.
    m_paintClock.invalidate();
    try {
        if (RadioButton1->isChecked())
            Backup();
        else if (RadioButton2->isChecked())
            Restore();
    } catch (const BackupVolumes::VolumeError& error) {
        m_busy = false;
        MessageBoxes::Notice(error.name.isEmpty()
                                 ? kVolumesMismatch
                                 : (error.missing ? kVolumeMissing : kVolumeWrong).arg(leftToRight(error.name)));
    } catch (const DriveSpaceError&) {
        m_busy = false;
        MessageBoxes::Notice(kSavingError);
    } catch (const std::exception&) {
        // The program keeps no log: the message is all the user gets.
        m_busy = false;
        MessageBoxes::Notice(kGeneralError);
    } catch (...) {
        m_busy = false;
        MessageBoxes::Notice(kGeneralError);
    }
    m_busy = false;
}

QString TFormRestore::PrepareWorkingFolder() const
{
    // Without a program path the working folder comes from BackupWork's default; with one, the
    // program path and the platform's shared data location are passed.
    const QString folder = PathProgram.isEmpty()
        ? BackupWork::prepareWorkingFolder()
        : BackupWork::prepareWorkingFolder(PathProgram,
                                           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // Leftovers of an earlier run that could not be removed then are cleared before this run
    // writes.
    BackupWork::removeWorkingFiles(folder);
    return folder;
}

void TFormRestore::Backup()
{
    if (!MessageBoxes::Question(kBackupQuestion))
        return;
    // Fetched before the working folder is made, so a closed database fails without touching any
    // file.
    const QSqlDatabase db = programDatabase();
    const QString root = DriveRoot();
    // A drive that is not there, or full, is known before anything is packed; the packing stops as
    // soon as the backup outgrows the room the drive has.
    DriveCopy::checkRoom(root, 1);
    const QString folder = PrepareWorkingFolder();
    // Declared right after the folder is prepared, so its destructor clears the working files on
    // every exit below, exceptions included.
    const WorkingFilesRemoved removed(folder);
    const QString bakPath = QDir(folder).filePath(QLatin1String(BackupWork::kWorkingBackupName));
    const QString zipPath = QDir(folder).filePath(QLatin1String(BackupWork::kWorkingZipName));

    KeepPainting(true);
    BackupWork::backupDatabase(db, bakPath);
    // The last argument caps the zip at the drive's free space measured now; the callback only
    // keeps the window painting, at most once per 40 ms.
    BackupCompression::Zip(
        bakPath, zipPath, [this](qint64) { KeepPainting(); }, DriveCopy::freeSpace(root));
    // The first 10 percent stands for packing; ShowCopyProgress maps the copy onto the range from
    // 10 up.
    Gauge1->setValue(10);
    KeepPainting(true);

    // Checked again with the real zip size, since the first check asked for only one byte.
    DriveCopy::checkRoom(root, QFileInfo(zipPath).size());
    DriveCopy::Copydatazip(zipPath, root, [this](qint64 written, qint64 total) {
        ShowCopyProgress(written, total);
        // The first call shows the copy's range, the last one the full bar.
        KeepPainting(written == 0 || written == total);
    });

    // Cleared before the blocking notice, as the error paths in BitBtn1Click do.
    m_busy = false;
    MessageBoxes::Notice(kBackupDone);
    accept();
}

void TFormRestore::Restore()
{
    if (!MessageBoxes::Question(kRestoreQuestion))
        return;
    // Set before the existence check, so the bar moves as soon as the user confirms.
    Gauge1->setValue(10);
    const QString root = DriveRoot();
    // A missing backup is reported here as its own notice, not thrown, so the user sees this
    // message rather than the general error.
    if (!BackupVolumes::hasBackup(root)) {
        m_busy = false;
        MessageBoxes::Notice(kNoBackupFile);
        return;
    }
    const QSqlDatabase db = programDatabase();
    const QString folder = PrepareWorkingFolder();
    const WorkingFilesRemoved removed(folder);
    const QString bakPath = QDir(folder).filePath(QLatin1String(BackupWork::kWorkingBackupName));

    KeepPainting(true);
    BackupVolumes::Unzip(root, bakPath); // one file or all volumes, in order
    KeepPainting(true);
    {
        // The datasets are closed only around the replacement; Reopen is called explicitly so an
        // error while reopening reaches BitBtn1Click, while the destructor reopens them quietly if
        // restoreDatabase throws.
        DatasetsClosed closed;
        BackupWork::restoreDatabase(db, bakPath);
        closed.Reopen();
    }
    Gauge1->setValue(100);

    m_busy = false;
    MessageBoxes::Notice(kRestoreDone);
    accept();
}

void TFormRestore::ShowCopyProgress(qint64 written, qint64 total)
{
    // The gauge takes int values, so byte counts are shifted right until the total fits. Example:
    // total 5,000,000,000 needs shift 2, giving maximum 1,250,000,000; written 2,000,000,000 then
    // shows as 500,000,000. The qMax keeps the maximum no smaller than the minimum of 10.
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    const int maximum = qMax(10, int(total >> shift));
    // setRange only when the range changes, so repeated calls with the same total only move the
    // value.
    if (Gauge1->minimum() != 10 || Gauge1->maximum() != maximum)
        Gauge1->setRange(10, maximum);
    Gauge1->setValue(qBound(10, int(written >> shift), maximum));
}

void TFormRestore::KeepPainting(bool force)
{
    constexpr qint64 kRepaintEveryMs = 40;
    // Unforced calls repaint at most once per 40 ms; a forced call always does and restarts the
    // clock.
    if (!force && m_paintClock.isValid() && m_paintClock.elapsed() < kRepaintEveryMs)
        return;
    // User input is held back, so clicks and keys wait until the work returns, while paint and
    // timer events are handled now.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_paintClock.start();
}
