#include "BackupVolumes.h"

#include "BackupCompression.h"
#include "backup/BackupError.h"
#include "DriveCopy.h"
#include "FileReplace.h"
#include "platform/FileHandles.h"
#include "platform/PrivateFiles.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace BackupVolumes {

namespace {

constexpr char kBaseName[] = "Backup_Morvana";

QString pathIn(const QString& driveRoot, const QString& name)
{
    return QDir(driveRoot).filePath(name);
}

/// "Backup_Morvana.Z07" -> 7; 0 for any other name (".Zip" included), and for non-canonical
/// spellings such as "Z007".
int volumeIndexOf(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Backup_Morvana\\.Z(\\d{2,9})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return 0;
    const int index = match.captured(1).toInt();
    return index > 0 && volumeName(index) == name ? index : 0;
}

/// Temporary names an unfinished copy leaves: ".Backup_Morvana.Zip.a1B2c3", ".Backup_Morvana.Z01.a1B2c3",
/// ".Backup_Morvana.replacing.a1B2c3".
bool isTemporaryName(const QString& name)
{
    // The switch-over list is itself written under a temporary name: its name starts with a dot
    // already, so the temporary one has two.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\.Backup_Morvana\\.(Zip|Z\\d{2,9}|replacing)|\\.\\.Backup_Morvana\\.replacing)\\.[^/]{6}$"));
    return pattern.match(name).hasMatch();
}

QStringList entriesOf(const QString& driveRoot)
{
    return QDir(driveRoot).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

/// The temporary files named by the switch-over list, in volume order; empty when there is no list
/// or it is not one this program wrote (each name must be the temporary name of its own volume).
QStringList readSwitchOver(const QString& driveRoot)
{
    // Only a regular file of a sensible size: a FIFO here must not block the program.
    constexpr qint64 kLargestList = 1 << 20;
    const int fd = PrivateFiles::OpenRegularFile(pathIn(driveRoot, QLatin1String(kSwitchOverName)), kLargestList);
    if (fd < 0)
        return {};
    QFile list;
    if (!list.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    const QByteArray content = list.read(kLargestList);
    QStringList names = QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {};
    for (int i = 0; i < names.size(); ++i) {
        const QString expectedStart = QLatin1Char('.') + volumeName(i) + QLatin1Char('.');
        if (!names[i].startsWith(expectedStart) || names[i].size() != expectedStart.size() + 6
            || !isTemporaryName(names[i]))
            return {};
    }
    return names;
}

void syncFolder(const QString& driveRoot)
{
    FileHandles::SyncFolder(driveRoot);
}

} // namespace

QString volumeName(int index)
{
    if (index == 0)
        return QLatin1String(DriveCopy::kBackupFileName);
    return QStringLiteral("%1.Z%2").arg(QLatin1String(kBaseName)).arg(index, 2, 10, QLatin1Char('0'));
}

QList<qint64> planVolumes(qint64 total, qint64 limit)
{
    if (limit <= 0 || total <= limit)
        return {total};
    QList<qint64> sizes;
    for (qint64 left = total; left > 0; left -= limit)
        sizes << std::min(left, limit);
    return sizes;
}

qint64 volumeLimit(const QString& driveRoot)
{
    const qint64 limit = DriveCopy::maxFileSize(driveRoot);
    bool ok = false;
    const qint64 wanted = Settings::Value(QStringLiteral("Backup/VolumeLimitBytes")).toLongLong(&ok);
    return ok && wanted > 0 ? std::min(limit, wanted) : limit;
}

QList<Volume> findVolumes(const QString& driveRoot)
{
    QList<Volume> volumes;
    const QStringList replacing = readSwitchOver(driveRoot);
    if (!replacing.isEmpty()) {
        // An interrupted switch-over: the new set is complete, partly under its temporary names.
        for (int i = 0; i < replacing.size(); ++i) {
            const QString temporary = pathIn(driveRoot, replacing[i]);
            const QString named = pathIn(driveRoot, volumeName(i));
            const qint64 temporarySize = PrivateFiles::RegularFileSize(temporary);
            const qint64 namedSize = PrivateFiles::RegularFileSize(named);
            if (temporarySize < 0 && namedSize < 0)
                throw VolumeError(QStringLiteral("volume %1 of the backup is missing").arg(volumeName(i)),
                                  volumeName(i), true);
            volumes << (temporarySize >= 0 ? Volume{temporary, temporarySize} : Volume{named, namedSize});
        }
    } else {
        for (int i = 0;; ++i) {
            const QString file = pathIn(driveRoot, volumeName(i));
            const qint64 size = PrivateFiles::RegularFileSize(file);
            if (size < 0)
                break;
            volumes << Volume{file, size};
        }
        if (volumes.isEmpty())
            return {};
        // A volume beyond a gap means the one in the gap is missing (a FIFO or a link of such a
        // name is no volume).
        for (const QString& name : entriesOf(driveRoot)) {
            if (volumeIndexOf(name) >= volumes.size() && PrivateFiles::RegularFileSize(pathIn(driveRoot, name)) >= 0)
                throw VolumeError(
                    QStringLiteral("volume %1 of the backup is missing").arg(volumeName(int(volumes.size()))),
                    volumeName(int(volumes.size())), true);
        }
    }
    const qint64 volumeSize = volumes.first().size;
    for (int i = 0; i < volumes.size(); ++i) {
        const qint64 size = volumes[i].size;
        const bool last = i == volumes.size() - 1;
        if (last ? (size <= 0 || size > volumeSize) : size != volumeSize)
            throw VolumeError(
                QStringLiteral("the volumes are not of one backup (%1 has %2 bytes)").arg(volumeName(i)).arg(size),
                volumeName(i), false);
    }
    return volumes;
}

bool hasBackup(const QString& driveRoot)
{
    if (PrivateFiles::RegularFileSize(pathIn(driveRoot, volumeName(0))) >= 0)
        return true;
    const QStringList replacing = readSwitchOver(driveRoot);
    return !replacing.isEmpty() && PrivateFiles::RegularFileSize(pathIn(driveRoot, replacing.first())) >= 0;
}

bool hasVolumeSetFiles(const QString& driveRoot)
{
    const QStringList names = entriesOf(driveRoot);
    return std::any_of(names.begin(), names.end(), [](const QString& name) {
        return volumeIndexOf(name) > 0 || isTemporaryName(name) || name == QLatin1String(kSwitchOverName);
    });
}

VolumeReader::VolumeReader(QList<Volume> volumes)
    : m_volumes(std::move(volumes))
{ }

VolumeReader::~VolumeReader() = default;

qint64 VolumeReader::readData(char* data, qint64 maxSize)
{
    for (;;) {
        if (!m_current) {
            if (m_next >= m_volumes.size())
                return 0;
            const Volume& volume = m_volumes[m_next++];
            // The volume as it was found: a regular file, never a link or a FIFO put there since.
            QString error;
            const int fd = PrivateFiles::OpenRegularFile(volume.path, volume.size, &error);
            m_current = std::make_unique<QFile>(volume.path);
            if (fd < 0
                || !m_current->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
                FileHandles::Close(fd);
                setErrorString(fd < 0 ? error : m_current->errorString());
                return -1;
            }
            m_currentRead = 0;
            m_currentSize = volume.size;
        }
        const qint64 n = m_current->read(data, std::min(maxSize, m_currentSize - m_currentRead));
        if (n < 0) {
            setErrorString(m_current->errorString());
            return -1;
        }
        if (n > 0) {
            m_currentRead += n;
            return n;
        }
        // At the volume's size: it must end there, as it did when the set was found.
        char probe;
        if (m_currentRead != m_currentSize || m_current->read(&probe, 1) != 0) {
            setErrorString(QStringLiteral("%1 changed while it was read").arg(m_current->fileName()));
            return -1;
        }
        m_current.reset();
    }
}

void decompressFromDrive(const QString& driveRoot, const QString& dstPath)
{
    const QList<Volume> volumes = findVolumes(driveRoot);
    if (volumes.isEmpty())
        throw BackupError(QStringLiteral("there is no backup on %1").arg(driveRoot));
    qint64 inputSize = 0;
    for (const Volume& volume : volumes)
        inputSize += volume.size;
    VolumeReader reader(volumes);
    reader.open(QIODevice::ReadOnly);
    FileReplace out(dstPath);
    try {
        BackupCompression::DecompressStream(
            reader, out.device(), BackupCompression::restoreOutputLimit(inputSize, QFileInfo(dstPath).absolutePath()));
    } catch (const BackupCompression::StreamDamaged& damaged) {
        if (volumes.size() < 2)
            throw;
        // Broken data is in the volume being read. Cut short after a full last volume, the set
        // lacks the volume after it; after a shorter one, that one is cut. A checksum that does not
        // add up names no volume: the volumes were swapped or one is of another backup.
        using Where = BackupCompression::StreamDamaged::Where;
        const int last = int(volumes.size()) - 1;
        if (damaged.where == Where::Checksum)
            throw VolumeError(damaged.reason(), QString(), false);
        if (damaged.where == Where::Truncated && volumes[last].size == volumes.first().size)
            throw VolumeError(damaged.reason(), volumeName(last + 1), true);
        const int at = std::clamp(reader.currentIndex(), 0, last);
        throw VolumeError(damaged.reason(), volumeName(at), false);
    }
    out.commit(false);
}

void removeVolumesFrom(const QString& driveRoot, int count)
{
    for (const QString& name : entriesOf(driveRoot)) {
        if (volumeIndexOf(name) >= count && !QFile::remove(pathIn(driveRoot, name)))
            throw BackupError(QStringLiteral("cannot remove the old volume %1").arg(name));
    }
}

void writeSwitchOver(const QString& driveRoot, const QStringList& temporaryNames)
{
    FileReplace list(pathIn(driveRoot, QLatin1String(kSwitchOverName)));
    const QByteArray content = temporaryNames.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (list.device().write(content) != content.size())
        throw BackupError(QStringLiteral("cannot write to %1: %2").arg(driveRoot, list.device().errorString()));
    list.commit(true);
}

void removeSwitchOver(const QString& driveRoot)
{
    syncFolder(driveRoot); // the renames and removals before the list goes
    if (!QFile::remove(pathIn(driveRoot, QLatin1String(kSwitchOverName))))
        throw BackupError(QStringLiteral("cannot remove the switch-over list on %1").arg(driveRoot));
    syncFolder(driveRoot);
}

void settle(const QString& driveRoot)
{
    const QStringList replacing = readSwitchOver(driveRoot);
    if (!replacing.isEmpty()) {
        for (int i = 0; i < replacing.size(); ++i) {
            const QString temporary = pathIn(driveRoot, replacing[i]);
            if (PrivateFiles::RegularFileSize(temporary) >= 0
                && ::rename(QFile::encodeName(temporary).constData(),
                            QFile::encodeName(pathIn(driveRoot, volumeName(i))).constData())
                    != 0)
                throw BackupError(QStringLiteral("cannot finish replacing the backup on %1").arg(driveRoot));
        }
        removeVolumesFrom(driveRoot, int(replacing.size()));
    }
    if (QFileInfo::exists(pathIn(driveRoot, QLatin1String(kSwitchOverName))))
        removeSwitchOver(driveRoot);
    for (const QString& name : entriesOf(driveRoot)) {
        if (isTemporaryName(name))
            QFile::remove(pathIn(driveRoot, name));
    }
}

} // namespace BackupVolumes
