#pragma once
#include "platform/ProgramWindow.h"

#include <QElapsedTimer>

class DataModule;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStorageInfo;
class QTreeWidget;

/// The backup and restore window, opened modally from the main window's exit flow.
///
/// Backup: the database's own backup goes into the working folder "BackUp", is compressed into one
/// zlib stream and copied to "Backup_Morvana.Zip" in the root of the chosen drive (a mount point), or
/// to volumes "Backup_Morvana.Zip", ".Z01" ... when it is larger than the drive takes in one file.
/// Restore: that file (or its volumes, in order) is decompressed into the working folder, checked,
/// and replaces the database.
/// Beside that one-file backup the window offers a backup set (BackupSet) in the folder of ours in the
/// drive's root: a backup adds a generation, a restore lists the generations, newest first, and
/// restores the chosen one. A drive that already holds a set gets a new generation by default.
/// Both run synchronously on the user-interface thread; the progress bar repaints during the long
/// steps, but the window takes no input until they end. A successful run closes the window; any
/// error shows its message and leaves the window open for another attempt or for cancel.
class BackupWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit BackupWindow(DataModule& database, QWidget* parent = nullptr);

    QGroupBox* modeGroup; ///< the two modes
    QRadioButton* backupButton; ///< backup (selected when the window opens)
    QRadioButton* restoreButton; ///< restore
    QGroupBox* locationGroup; ///< location of the backup file
    QComboBox* driveList; ///< mounted volumes; each entry's data is its mount point
    QLabel* pathLabel; ///< full path of the backup file on the chosen drive
    QGroupBox* progressGroup; ///< progress
    QProgressBar* progressBar;
    QPushButton* confirmButton; ///< confirm
    QPushButton* cancelButton; ///< cancel
    QComboBox* kindList; ///< the kind of backup: one file or a backup set (entry data: Kind)
    QLabel* lastBackupLabel; ///< the date of the last successful backup
    QTreeWidget* generationsList; ///< a set's generations, newest first (restore from a set only)

    enum class Kind { OneFile = 0, Set = 1 };
    /// The kind of backup chosen.
    Kind kind() const;
    /// Chooses the kind of backup.
    void setKind(Kind kind);

    /// The root (mount point) of the chosen drive.
    QString driveRoot() const;
    /// Chooses the drive whose root is `root`, adding an entry for it when the list has none (any
    /// folder can serve as a drive root), and shows the backup file's path on it.
    void setDriveRoot(const QString& root);
    /// Rebuilds the drive list from the mounted volumes, keeping the chosen drive while it is
    /// still mounted (a stick plugged in after start appears without restarting the program).
    void refreshDrives();

public slots:
    /// Confirm: runs the chosen mode; every error is shown as a message and the window stays open.
    void runChosenMode();
    /// Cancel: closes the window; nothing is written or deleted.
    void cancel();
    /// The chosen drive changed: show the backup file's path on it.
    void showBackupPath();
    /// Shows the generations list when restoring from a set (the window grows to hold it), with the
    /// set's generations read afresh.
    void showGenerations();

protected:
    /// The focus goes to the backup choice, the progress bar to 0, the label to the chosen drive.
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void focusDriveList(); ///< Enter on a mode choice: on to the drive list

    /// The backup: question, database backup, compression, free-space test, copy, success.
    void backUp();
    /// The restore: question, missing-file test, decompression, the database's restore, success.
    void restore();
    /// A new generation of the set on the chosen drive.
    void backUpToSet();
    /// The restore of the generation chosen in the list.
    void restoreFromSet();
    /// The set's folder on the chosen drive.
    QString setFolder() const;
    /// The kind a drive gets by default: a set where it holds one, else the one file.
    void chooseDefaultKind();
    /// Progress of a set's backup or restore: the phase in the progress frame, the bar over the units.
    void showSetProgress(const QString& phase, qint64 done, qint64 total);
    /// The working folder "BackUp", created if missing, with its working files removed.
    QString prepareWorkingFolder() const;

    /// Sets the progress bar's range for a copy of `total` bytes and its position to `written`.
    /// The bar counts in int, so sizes beyond its range are scaled down alike.
    void showCopyProgress(qint64 written, qint64 total);
    /// Lets the window repaint during a long step; input stays blocked.
    void keepPainting(bool force = false);

    int addDriveEntry(const QStorageInfo& volume);

    bool m_busy = false;
    QElapsedTimer m_paintClock;
    DataModule& m_database; ///< the data module this window works on
};

extern BackupWindow* backupWindow;
