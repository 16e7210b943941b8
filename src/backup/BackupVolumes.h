#pragma once

#include "backup/BackupError.h"

#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>

class QFile;

/// A backup kept on a drive as one file or as a set of volumes.
///
/// A backup larger than the drive's file-size limit is cut into volumes: "Backup_Morvana.Zip" first,
/// then "Backup_Morvana.Z01", "Backup_Morvana.Z02" ... (at least two digits). Laid end to end they are
/// exactly the one zlib stream of a single backup file; nothing is added to the stream. Every volume
/// but the last has the same size (the limit); the last holds the rest.
///
/// A set is taken as one backup only when:
///  - the volumes are consecutive from "Backup_Morvana.Zip" on, and no volume name of a higher number
///    lies beyond the first gap (that would be a missing volume);
///  - all volumes but the last have the same size, and the last is not empty and not larger;
///  - the stream read through all of them ends exactly at the last byte of the last volume, with a
///    valid header, deflate data and Adler-32 (a swapped, truncated or foreign volume breaks the
///    deflate data or the checksum; a volume beyond the end of the stream is data after its end).
///
/// Replacing a set on the drive: the new volumes are written under temporary names (".<name>.XXXXXX"),
/// synced and checked; then a switch-over list ".Backup_Morvana.replacing" naming those temporary
/// files is written (itself through a temporary name), the temporary files are renamed over the
/// volume names one by one, volumes of an older, larger set are removed, and the list is removed last.
/// While the list exists the temporary files it names stand for their volumes: a program killed
/// during the switch-over leaves the new set complete for readers, and the next copy to the drive
/// finishes the switch-over. Killed before the list exists, it leaves the previous set untouched.
namespace BackupVolumes {

/// Name of the switch-over list in the root of the drive.
inline constexpr char kSwitchOverName[] = ".Backup_Morvana.replacing";

/// A volume of the set on the drive is missing or is not one of the set; `name` is its file name,
/// empty when the set as a whole does not add up (its checksum) and no one volume can be named.
class VolumeError : public BackupError
{
public:
    VolumeError(const QString& reason, const QString& name, bool missing)
        : BackupError(reason)
        , name(name)
        , missing(missing)
    { }
    QString name;
    bool missing;
};

/// Name of volume `index`: 0 is "Backup_Morvana.Zip", 1 is "Backup_Morvana.Z01", 100 "Backup_Morvana.Z100".
QString volumeName(int index);

/// The sizes of the volumes a backup of `total` bytes is cut into when no file may exceed `limit`.
QList<qint64> planVolumes(qint64 total, qint64 limit);

/// Largest volume for the drive at `driveRoot`: the file system's file-size limit, or the setting
/// "Backup/VolumeLimitBytes" (for tests; a positive number of bytes) when that is smaller.
qint64 volumeLimit(const QString& driveRoot);

/// One volume of a set as it is read: its file and its size when the set was found.
struct Volume {
    QString path;
    qint64 size = 0;
};

/// The backup on the drive, volume by volume in stream order; empty when there is none. Only regular
/// files count (a link, a FIFO or a device at a volume's name is no volume). Throws VolumeError when
/// the files do not form one set (a missing volume, unequal sizes).
QList<Volume> findVolumes(const QString& driveRoot);

/// Whether the drive holds a backup's first volume (or its replacement during a switch-over).
bool hasBackup(const QString& driveRoot);

/// Whether the drive holds anything of a volume set besides "Backup_Morvana.Zip": other volumes, a
/// switch-over list or temporary volumes.
bool hasVolumeSetFiles(const QString& driveRoot);

/// Reads the volumes one after another as one sequential stream. A volume whose size changed since
/// the set was found is a read error.
class VolumeReader : public QIODevice
{
public:
    explicit VolumeReader(QList<Volume> volumes);
    ~VolumeReader() override;
    bool isSequential() const override { return true; }
    /// The volume being read (the last one opened).
    int currentIndex() const { return m_next - 1; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QList<Volume> m_volumes;
    int m_next = 0;
    std::unique_ptr<QFile> m_current;
    qint64 m_currentRead = 0;
    qint64 m_currentSize = 0;
};

/// Decompresses the backup on the drive (one file or a set of volumes, streamed in order) into
/// `dstPath`, within BackupCompression::restoreOutputLimit. Throws BackupError when there is none,
/// VolumeError naming the volume when the set is not one backup or a volume's data is not of it,
/// BackupError when the stream is damaged; then nothing is left at `dstPath`.
void decompressFromDrive(const QString& driveRoot, const QString& dstPath);

/// Finishes a switch-over an interrupted copy left (renames the temporary volumes it names, removes
/// stale volumes and the list) and removes temporary files of unfinished copies. Throws BackupError
/// when a rename fails.
void settle(const QString& driveRoot);

/// Makes the volume files of an older, larger set beyond `count` volumes go away.
void removeVolumesFrom(const QString& driveRoot, int count);

/// Writes the switch-over list naming the temporary files of the new set, in volume order, durably.
void writeSwitchOver(const QString& driveRoot, const QStringList& temporaryNames);

/// Removes the switch-over list once the new set stands on its own, and syncs the folder.
void removeSwitchOver(const QString& driveRoot);

} // namespace BackupVolumes
