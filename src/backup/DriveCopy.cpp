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

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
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

/// Puts the finished, checked temporary volumes in place of the previous backup: one file straight
/// over one file, anything else through the switch-over list (BackupVolumes).
void putInPlace(const QString& driveRoot, std::vector<std::unique_ptr<FileReplace>>& volumes, bool straight)
{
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

/// The compressed stream on its way to the drive, handed to the stream check on another core in
/// order. The writer waits while the check is a few chunks behind; once the check has ended (it
/// found the end of the stream or a fault) the rest is dropped.
class CheckPipe : public QIODevice
{
public:
    CheckPipe() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

    void push(const char* data, qint64 len)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_readerGone || m_queued < kAhead; });
        if (m_readerGone)
            return;
        m_chunks.emplace_back(data, len);
        m_queued += len;
        m_changed.notify_all();
    }
    /// No more bytes will come (the stream is complete, or the writer gave up).
    void end()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    /// The check has stopped reading.
    void readerGone()
    {
        std::lock_guard lock(m_mutex);
        m_readerGone = true;
        m_chunks.clear();
        m_changed.notify_all();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended || !m_chunks.empty(); });
        if (m_chunks.empty())
            return 0;
        QByteArray& front = m_chunks.front();
        const qint64 n = std::min<qint64>(maxSize, front.size() - m_frontRead);
        std::memcpy(data, front.constData() + m_frontRead, size_t(n));
        m_frontRead += n;
        if (m_frontRead == front.size()) {
            m_queued -= front.size();
            m_chunks.pop_front();
            m_frontRead = 0;
            m_changed.notify_all();
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kAhead = qint64(8) << 20;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_chunks;
    qint64 m_frontRead = 0;
    qint64 m_queued = 0;
    bool m_ended = false;
    bool m_readerGone = false;
};

/// The compressed stream written straight into temporary volumes on the drive, a new one whenever
/// the volume limit is reached (one open file at a time), each synced to the medium when it is full.
/// The CRC-32 of every volume's bytes is kept for the read-back.
class VolumeStreamWriter : public QIODevice
{
public:
    VolumeStreamWriter(const QString& driveRoot, qint64 limit, CheckPipe& check)
        : m_driveRoot(driveRoot)
        , m_limit(limit > 0 ? limit : std::numeric_limits<qint64>::max())
        , m_check(check)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    std::vector<std::unique_ptr<FileReplace>>& volumes() { return m_volumes; }

    /// Syncs the last volume to the medium.
    void finish()
    {
        if (!m_volumes.empty())
            closeCurrent();
    }

    /// Reads every volume back from the medium and compares it with what was written, reporting the
    /// bytes read back over the bytes written.
    void readBack(const CopyProgress& progress) const
    {
        const qint64 total = std::accumulate(m_sizes.begin(), m_sizes.end(), qint64(0));
        qint64 done = 0;
        if (progress)
            progress(0, total);
        std::vector<char> buffer(size_t(1) << 20);
        for (size_t i = 0; i < m_volumes.size(); ++i) {
            const QString path = m_volumes[i]->temporaryPath();
            QFile copy;
            openRegularFile(copy, path, -1, true);
            quint32 crc = 0;
            qint64 size = 0;
            for (;;) {
                const qint64 n = copy.read(buffer.data(), qint64(buffer.size()));
                if (n < 0)
                    throw BackupError(QStringLiteral("cannot read the copy back"));
                if (n == 0)
                    break;
                if (size == 0 && i == 0 && (n < 2 || uchar(buffer[0]) != 0x78 || uchar(buffer[1]) != 0x01))
                    throw BackupError(QStringLiteral("the copy is not a backup stream"));
                crc = libdeflate_crc32(crc, buffer.data(), size_t(n));
                size += n;
                done += n;
                if (progress)
                    progress(std::min(done, total), total);
            }
            if (size != m_sizes[i] || crc != m_crcs[i])
                throw BackupError(QStringLiteral("the copy on the drive differs from the backup"));
        }
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            if (m_volumes.empty() || m_sizes.back() == m_limit)
                openNext();
            const qint64 n = std::min(len - done, m_limit - m_sizes.back());
            QFileDevice& out = m_volumes.back()->device();
            if (out.write(data + done, n) != n) {
                setErrorString(QStringLiteral("%1: %2").arg(m_driveRoot, out.errorString()));
                return -1;
            }
            m_crcs.back() = libdeflate_crc32(m_crcs.back(), data + done, size_t(n));
            m_sizes.back() += n;
            m_check.push(data + done, n);
            done += n;
        }
        return len;
    }

private:
    void openNext()
    {
        if (!m_volumes.empty())
            closeCurrent();
        m_volumes.push_back(std::make_unique<FileReplace>(
            QDir(m_driveRoot).filePath(BackupVolumes::volumeName(int(m_volumes.size())))));
        m_sizes.push_back(0);
        m_crcs.push_back(0);
    }
    void closeCurrent()
    {
        FileReplace& out = *m_volumes.back();
        out.finishWriting(true);
        out.device().close();
    }

    QString m_driveRoot;
    qint64 m_limit;
    CheckPipe& m_check;
    std::vector<std::unique_ptr<FileReplace>> m_volumes;
    std::vector<qint64> m_sizes;
    std::vector<quint32> m_crcs;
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

    putInPlace(driveRoot, volumes, straight);
}

void packToDrive(const QString& bakPath, const QString& driveRoot, const CopyProgress& progress)
{
    QFile src;
    openRegularFile(src, bakPath, -1, true);
    const qint64 total = src.size();
    const qint64 room = freeSpace(driveRoot);
    if (room <= 0)
        throw DriveSpaceError(QStringLiteral("not enough free space on %1").arg(driveRoot));

    const DriveLock lock(driveRoot);
    BackupVolumes::settle(driveRoot);
    const bool setFilesBefore = BackupVolumes::hasVolumeSetFiles(driveRoot);

    // The stream check inflates what is written on another core while this one packs and writes.
    CheckPipe pipe;
    std::exception_ptr streamError;
    std::thread streamCheck([&] {
        try {
            BackupCompression::VerifyStream(pipe);
        } catch (...) {
            streamError = std::current_exception();
        }
        pipe.readerGone();
    });
    struct Join {
        CheckPipe& pipe;
        std::thread& t;
        ~Join()
        {
            pipe.end();
            if (t.joinable())
                t.join();
        }
    } join{pipe, streamCheck};

    if (progress)
        progress(0, total);
    VolumeStreamWriter out(driveRoot, BackupVolumes::volumeLimit(driveRoot), pipe);
    BackupCompression::CompressStream(
        src, out,
        [&](qint64 done) {
            if (progress)
                progress(std::min(done, total), total);
        },
        0, room);
    out.finish();
    pipe.end();
    streamCheck.join();
    if (streamError)
        std::rethrow_exception(streamError);
    // Read the copy back from the medium before it replaces anything.
    out.readBack(progress);

    auto& volumes = out.volumes();
    putInPlace(driveRoot, volumes, volumes.size() == 1 && !setFilesBefore);
}

} // namespace DriveCopy
