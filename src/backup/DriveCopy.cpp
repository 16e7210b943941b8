#include "DriveCopy.h"

#include "BackupCompression.h"
#include "BackupError.h"
#include "FileReplace.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <cstring>
#include <exception>
#include <limits>
#include <thread>

namespace DriveCopy {

namespace {
constexpr qint64 kCopyBlock = 4096;

/// Removes temporary copies that an interrupted run (power loss, killed program) left in the root.
void removeStaleCopies(const QString &driveRoot)
{
    QDir root(driveRoot);
    const QString pattern = QStringLiteral(".") + QLatin1String(kBackupFileName) + QStringLiteral(".??????");
    const QStringList stale = root.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : stale)
        root.remove(name);
}
}

QString backupFilePath(const QString &driveRoot)
{
    QString root = driveRoot;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QLatin1String(kBackupFileName);
}

qint64 maxFileSizeOfType(const QByteArray &fileSystemType)
{
    const QByteArray type = fileSystemType.toLower();
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "fat32" || type == "umsdos")
        return kFatMaxFileSize;
    return std::numeric_limits<qint64>::max();
}

qint64 maxFileSize(const QString &driveRoot)
{
    return maxFileSizeOfType(QStorageInfo(driveRoot).fileSystemType());
}

bool hasFreeSpace(const QString &driveRoot, qint64 bytes)
{
    const QStorageInfo storage(driveRoot);
    if (!storage.isValid() || !storage.isReady())
        return false;
    const qint64 available = storage.bytesAvailable();
    return available >= 0 && available >= bytes;
}

void checkRoom(const QString &driveRoot, qint64 bytes)
{
    if (bytes > maxFileSize(driveRoot))
        throw DriveSpaceError(QStringLiteral("the file is larger than the file system of %1 allows")
                                  .arg(driveRoot));
    if (!hasFreeSpace(driveRoot, bytes))
        throw DriveSpaceError(QStringLiteral("not enough free space on %1").arg(driveRoot));
}

namespace {

/// Compares the file at `copyPath` with `srcPath` byte for byte; the copy must already be out of the
/// page cache so that its bytes come from the medium.
void compareFiles(const QString &srcPath, const QString &copyPath)
{
    QFile src(srcPath), copy(copyPath);
    if (!src.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !copy.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw BackupError(QStringLiteral("cannot read the copy back"));
    constexpr qint64 chunk = 1 << 20;
    QByteArray a(chunk, Qt::Uninitialized), b(chunk, Qt::Uninitialized);
    bool first = true;
    for (;;) {
        const qint64 n = src.read(a.data(), chunk);
        const qint64 m = copy.read(b.data(), chunk);
        if (n < 0 || m < 0)
            throw BackupError(QStringLiteral("cannot read the copy back"));
        if (n != m || std::memcmp(a.constData(), b.constData(), size_t(n)) != 0)
            throw BackupError(QStringLiteral("the copy on the drive differs from the backup"));
        if (first && (n < 6 || uchar(b[0]) != 0x78 || uchar(b[1]) != 0x01))
            throw BackupError(QStringLiteral("the copy is not a backup stream"));
        first = false;
        if (n == 0)
            return;
    }
}

} // namespace

void Copydatazip(const QString &srcPath, const QString &driveRoot, const CopyProgress &progress,
                 CopyCheck check)
{
    QFile src(srcPath);
    if (!src.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("cannot open %1: %2").arg(srcPath, src.errorString()));
    const qint64 total = src.size();
    checkRoom(driveRoot, total);

    removeStaleCopies(driveRoot);
    FileReplace out(backupFilePath(driveRoot));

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
    struct Join
    {
        std::thread &t;
        ~Join() { if (t.joinable()) t.join(); }
    } join{streamCheck};

    if (progress)
        progress(0, total);
    char block[kCopyBlock];
    qint64 written = 0;
    for (;;) {
        const qint64 n = src.read(block, kCopyBlock);
        if (n < 0)
            throw BackupError(QStringLiteral("cannot read %1: %2").arg(srcPath, src.errorString()));
        if (n == 0)
            break;
        if (out.device().write(block, n) != n)
            throw BackupError(QStringLiteral("cannot write to %1: %2")
                                  .arg(driveRoot, out.device().errorString()));
        written += n;
        if (progress)
            progress(written, total);
    }
    out.finishWriting(true);
    // Read the copy back from the medium before it replaces the previous backup.
    compareFiles(srcPath, out.temporaryPath());
    if (streamCheck.joinable())
        streamCheck.join();
    if (streamError)
        std::rethrow_exception(streamError);
    out.commit(true);
}

} // namespace DriveCopy
