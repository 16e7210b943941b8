#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

/// Putting the compressed backup on the chosen drive. A "drive" is a mount point; the kept file lies
/// in its root.
namespace DriveCopy {

/// Name of the backup file in the root of the drive, and of the compressed working copy.
inline constexpr char kBackupFileName[] = "Backup_Morvana.Zip";

/// Largest file a FAT file system (vfat, msdos, common on USB sticks) can hold: 4 GiB - 1.
constexpr qint64 kFatMaxFileSize = (qint64(1) << 32) - 1;

/// The full path of the backup file on the drive whose root is `driveRoot`.
QString backupFilePath(const QString& driveRoot);

/// Largest file a file system of the given type (as QStorageInfo::fileSystemType names it) can hold;
/// a large number where there is no limit worth checking.
qint64 maxFileSizeOfType(const QByteArray& fileSystemType);

/// Largest file the file system at `driveRoot` can hold.
qint64 maxFileSize(const QString& driveRoot);

/// The bytes available on the drive; -1 when it is not mounted and ready.
qint64 freeSpace(const QString& driveRoot);

/// True when the drive is mounted and ready and has at least `bytes` available.
bool hasFreeSpace(const QString& driveRoot, qint64 bytes);

/// Throws DriveSpaceError when a backup of `bytes` cannot go to the drive: no medium or too little
/// free space for the whole backup (a backup larger than the file system allows for one file is
/// written as volumes, BackupVolumes).
void checkRoom(const QString& driveRoot, qint64 bytes);

/// Called with the number of bytes written to the drive so far and the size of the whole file.
/// The first call (0, size) comes before any byte is written.
using CopyProgress = std::function<void(qint64 written, qint64 total)>;

/// How the copy on the drive is checked before it replaces the previous backup.
enum class CopyCheck {
    /// The copy is read back from the medium and compared byte for byte with the source, and the
    /// source's stream is fully checked (header, deflate data, Adler-32) on another core meanwhile.
    Full,
    /// Only the read-back comparison and the stream header: no decompression (saves about the time
    /// of a decompression on large backups).
    ReadBack,
};

/// Copies `srcPath` to the backup file in the root of `driveRoot`, 4096 bytes at a time, reporting
/// progress over the whole backup after every block. A backup larger than the drive's volume limit
/// (BackupVolumes::volumeLimit) becomes a set of volumes. Each file goes to a temporary file in the
/// root, which is synced to the medium, read back and checked; only when all are complete do they
/// replace the previous backup (one file is renamed straight over one file; a set is switched over
/// as BackupVolumes describes), and volumes of an older, larger set are removed after that. A failure
/// before then leaves the previous backup as it was and no temporary file. Throws DriveSpaceError
/// (before anything is written) when the drive cannot take the backup, BackupError for other
/// failures (another copy to the same drive running at the same time among them).
void copyToDrive(const QString& srcPath, const QString& driveRoot, const CopyProgress& progress = {},
                 CopyCheck check = CopyCheck::Full);

/// The one-file backup in one pass: packs the database's backup file `bakPath` (BackupCompression's
/// stream) straight into temporary files in the root of `driveRoot`, as one file or as volumes like
/// copyToDrive, with no packed copy anywhere else. The stream is checked as it is written (inflated
/// and its Adler-32 compared on another core), every file is synced to the medium and read back
/// (its CRC-32 against what was written; the parts already on the medium are read back while the
/// rest is written), and only then do they replace the previous backup as copyToDrive does.
/// `checkMeanwhile`, when given, runs on a thread of its own while the file is packed (a check of
/// `bakPath` that only reads it); when it throws, nothing replaces the previous backup and its
/// error is thrown. Progress runs twice: over the bytes of `bakPath` packed and written, then over
/// the bytes on the drive read back. Throws DriveSpaceError when the drive is missing or the backup
/// outgrows its room, BackupError for other failures; the previous backup stays as it was and no
/// temporary file is left.
void packToDrive(const QString& bakPath, const QString& driveRoot, const CopyProgress& progress = {},
                 const std::function<void()>& checkMeanwhile = {});

} // namespace DriveCopy
