#include "DriveCopy.h"

#include "BackupCompression.h"
#include "backup/BackupError.h"
#include "BackupVolumes.h"
#include "FileReplace.h"
#include "platform/FileHandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace DriveCopy {

namespace {
constexpr qint64 kCopyBlock = 4096;
}

QString backupFilePath(const QString& driveRoot)
{
    QString root = driveRoot;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QLatin1String(kBackupFileName);
}

qint64 maxFileSizeOfType(const QByteArray& fileSystemType)
{
    const QByteArray type = fileSystemType.toLower();
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "fat32" || type == "umsdos")
        return kFatMaxFileSize;
    return std::numeric_limits<qint64>::max();
}

qint64 maxFileSize(const QString& driveRoot)
{
    return maxFileSizeOfType(QStorageInfo(driveRoot).fileSystemType());
}

qint64 freeSpace(const QString& driveRoot)
{
    const QStorageInfo storage(driveRoot);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return std::max<qint64>(-1, storage.bytesAvailable());
}

bool hasFreeSpace(const QString& driveRoot, qint64 bytes)
{
    const qint64 available = freeSpace(driveRoot);
    return available >= 0 && available >= bytes;
}

void checkRoom(const QString& driveRoot, qint64 bytes)
{
    if (!hasFreeSpace(driveRoot, bytes))
        throw DriveSpaceError(QStringLiteral("not enough free space on %1").arg(driveRoot));
}

namespace {

/// Compares the file at `copyPath` with `length` bytes of `srcPath` from `offset` on; the copy must
/// already be out of the page cache so that its bytes come from the medium. The first volume must
/// start as a backup stream does.
void compareWithSource(const QString& srcPath, qint64 offset, qint64 length, const QString& copyPath)
{
    QFile src(srcPath), copy(copyPath);
    if (!src.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !copy.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !src.seek(offset))
        throw BackupError(QStringLiteral("cannot read the copy back"));
    constexpr qint64 chunk = 1 << 20;
    QByteArray a(chunk, Qt::Uninitialized), b(chunk, Qt::Uninitialized);
    qint64 left = length;
    bool first = offset == 0;
    for (;;) {
        const qint64 n = src.read(a.data(), std::min(chunk, left));
        const qint64 m = copy.read(b.data(), chunk);
        if (n < 0 || m < 0)
            throw BackupError(QStringLiteral("cannot read the copy back"));
        if (n != m || std::memcmp(a.constData(), b.constData(), size_t(n)) != 0)
            throw BackupError(QStringLiteral("the copy on the drive differs from the backup"));
        if (first && (n < 6 || uchar(b[0]) != 0x78 || uchar(b[1]) != 0x01))
            throw BackupError(QStringLiteral("the copy is not a backup stream"));
        first = false;
        left -= n;
        if (n == 0)
            return;
    }
}

/// An exclusive hold on the drive's root folder while a backup is written to it, so that two runs
/// (two windows, two users of one machine) do not clear away each other's temporary files. Where
/// the file system cannot lock, the copy goes on without.
class DriveLock
{
public:
    explicit DriveLock(const QString& driveRoot)
        : m_lock(driveRoot)
    {
        if (m_lock.takenElsewhere())
            throw BackupError(QStringLiteral("another backup is being written to %1").arg(driveRoot));
    }

private:
    FileHandles::FolderLock m_lock;
};

} // namespace

void copyToDrive(const QString& srcPath, const QString& driveRoot, const CopyProgress& progress, CopyCheck check)
{
    QFile src;
    openRegularFile(src, srcPath);
    const qint64 total = src.size();
    // The whole set must fit: the previous one stays until the new one is complete.
    checkRoom(driveRoot, total);

    const DriveLock lock(driveRoot);
    BackupVolumes::settle(driveRoot);
    const QList<qint64> sizes = BackupVolumes::planVolumes(total, BackupVolumes::volumeLimit(driveRoot));
    // One file over one file (or none) is renamed straight over it, as it always was; anything else
    // goes through the switch-over list.
    const bool straight = sizes.size() == 1 && !BackupVolumes::hasVolumeSetFiles(driveRoot);

    // The stream check decompresses on another core while this one copies, syncs and reads back.
    std::exception_ptr streamError;
    std::thread streamCheck;
    if (check == CopyCheck::Full) {
        streamCheck = std::thread([&] {
            try {
                BackupCompression::VerifyFile(srcPath);
            } catch (...) {
                streamError = std::current_exception();
            }
        });
    }
    struct Join {
        std::thread& t;
        ~Join()
        {
            if (t.joinable())
                t.join();
        }
    } join{streamCheck};

    if (progress)
        progress(0, total);
    std::vector<std::unique_ptr<FileReplace>> volumes;
    char block[kCopyBlock];
    qint64 written = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        volumes.push_back(std::make_unique<FileReplace>(QDir(driveRoot).filePath(BackupVolumes::volumeName(i))));
        FileReplace& out = *volumes.back();
        const qint64 start = written;
        while (written - start < sizes[i]) {
            const qint64 n = src.read(block, std::min(kCopyBlock, sizes[i] - (written - start)));
            if (n < 0)
                throw BackupError(QStringLiteral("cannot read %1: %2").arg(srcPath, src.errorString()));
            if (n == 0)
                throw BackupError(QStringLiteral("%1 became shorter during the copy").arg(srcPath));
            if (out.device().write(block, n) != n)
                throw BackupError(QStringLiteral("cannot write to %1: %2").arg(driveRoot, out.device().errorString()));
            written += n;
            if (progress)
                progress(written, total);
        }
        out.finishWriting(true);
        out.device().close(); // a set may have many volumes: one open file at a time
        // Read the copy back from the medium before it replaces anything.
        compareWithSource(srcPath, start, sizes[i], out.temporaryPath());
    }
    if (streamCheck.joinable())
        streamCheck.join();
    if (streamError)
        std::rethrow_exception(streamError);

    if (straight) {
        volumes.front()->commit(true);
        return;
    }
    QStringList temporaryNames;
    for (const auto& volume : volumes)
        temporaryNames << QFileInfo(volume->temporaryPath()).fileName();
    BackupVolumes::writeSwitchOver(driveRoot, temporaryNames);
    // From here on the new set is the backup: its temporary files must outlive a failure.
    for (const auto& volume : volumes)
        volume->keepTemporary();
    for (const auto& volume : volumes)
        volume->commit(false);
    BackupVolumes::removeVolumesFrom(driveRoot, int(volumes.size()));
    BackupVolumes::removeSwitchOver(driveRoot);
}

} // namespace DriveCopy
