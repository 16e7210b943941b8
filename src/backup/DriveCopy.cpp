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
#include <chrono>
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

/// The parts of the volumes already on the medium, read back and compared with what was written on
/// a thread of its own while the rest of the stream is still being packed and written: the read-back
/// costs the time of a read of the medium overlapping the writing instead of following it.
class ReadBack
{
public:
    /// Bytes `offset` .. `offset + length` of volume `volume` (whose temporary file is `path`) with
    /// the CRC-32 of what was written there; `last` when the volume ends there.
    struct Range {
        int volume = 0;
        QString path;
        qint64 offset = 0;
        qint64 length = 0;
        quint32 crc = 0;
        bool last = false;
    };

    ReadBack()
        : m_thread([this] { work(); })
    { }
    ~ReadBack()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    /// Queues a range that is on the medium and out of the cache.
    void add(Range range)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queued.push_back(std::move(range));
        }
        m_changed.notify_all();
    }

    /// Waits until every range is read back, reporting the bytes read back over `total` now and
    /// then on the calling thread; throws BackupError when a range differs or cannot be read.
    void finish(qint64 total, const CopyProgress& progress)
    {
        if (progress)
            progress(0, total);
        std::unique_lock lock(m_mutex);
        for (;;) {
            const bool idle = m_changed.wait_for(lock, std::chrono::milliseconds(100),
                                                 [&] { return m_error || (m_queued.empty() && !m_busy); });
            const qint64 done = m_done;
            if (idle)
                break;
            lock.unlock();
            if (progress)
                progress(std::min(done, total), total);
            lock.lock();
        }
        if (m_error)
            std::rethrow_exception(m_error);
        lock.unlock();
        if (progress)
            progress(total, total);
    }

private:
    void work()
    {
        std::vector<char> buffer(size_t(4) << 20);
        QFile file;
        int open = -1;
        for (;;) {
            Range range;
            {
                std::unique_lock lock(m_mutex);
                m_busy = false;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_stop || !m_queued.empty(); });
                if (m_stop)
                    return;
                range = std::move(m_queued.front());
                m_queued.pop_front();
                m_busy = !m_error;
                if (m_error)
                    continue;
            }
            try {
                if (open != range.volume) {
                    file.close();
                    openRegularFile(file, range.path, -1, true);
                    open = range.volume;
                }
                check(file, range, buffer);
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
        }
    }

    void check(QFile& file, const Range& range, std::vector<char>& buffer)
    {
        if (!file.seek(range.offset))
            throw BackupError(QStringLiteral("cannot read the copy back"));
        quint32 crc = 0;
        qint64 read = 0;
        // The last range of a volume is read to the file's end: nothing may follow it.
        const qint64 wanted = range.last ? range.length + 1 : range.length;
        while (read < wanted) {
            const qint64 n = file.read(buffer.data(), std::min<qint64>(qint64(buffer.size()), wanted - read));
            if (n < 0)
                throw BackupError(QStringLiteral("cannot read the copy back"));
            if (n == 0)
                break;
            if (read == 0 && range.volume == 0 && range.offset == 0
                && (n < 2 || uchar(buffer[0]) != 0x78 || uchar(buffer[1]) != 0x01))
                throw BackupError(QStringLiteral("the copy is not a backup stream"));
            crc = libdeflate_crc32(crc, buffer.data(), size_t(n));
            read += n;
            std::lock_guard lock(m_mutex);
            m_done += n;
        }
        if (read != range.length || crc != range.crc)
            throw BackupError(QStringLiteral("the copy on the drive differs from the backup"));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Range> m_queued;
    qint64 m_done = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

/// The compressed stream written straight into temporary volumes on the drive, a new one whenever
/// the volume limit is reached (one open file at a time), each synced to the medium when it is full.
/// The disk is set to work on every few megabytes as soon as they are written; once a part is on the
/// medium it is dropped from the cache and read back (ReadBack) while the writing goes on.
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

    /// Waits until every volume is read back from the medium and found equal to what was written,
    /// reporting the bytes read back over the bytes written.
    void readBack(const CopyProgress& progress)
    {
        m_readBack.finish(std::accumulate(m_sizes.begin(), m_sizes.end(), qint64(0)), progress);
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
            for (qint64 at = 0; at < n;) {
                const qint64 part = std::min(n - at, kWriteOutPart - (m_sizes.back() - m_partStart));
                m_partCrc = libdeflate_crc32(m_partCrc, data + done + at, size_t(part));
                m_sizes.back() += part;
                at += part;
                if (m_sizes.back() - m_partStart == kWriteOutPart && !partWritten(out))
                    return -1;
            }
            m_check.push(data + done, n);
            done += n;
        }
        return len;
    }

private:
    /// Parts of this size are set to go to the medium as they are complete.
    static constexpr qint64 kWriteOutPart = qint64(16) << 20;

    ReadBack::Range currentPart() const
    {
        return {int(m_volumes.size()) - 1,
                m_volumes.back()->temporaryPath(),
                m_partStart,
                m_sizes.back() - m_partStart,
                m_partCrc,
                false};
    }

    /// A part is complete: the disk starts on it, and the part before it (written meanwhile, as a
    /// rule) goes to the read-back once it is on the medium.
    bool partWritten(QFileDevice& out)
    {
        if (!out.flush()) {
            setErrorString(QStringLiteral("%1: %2").arg(m_driveRoot, out.errorString()));
            return false;
        }
        m_written.push_back(currentPart());
        FileHandles::StartWriteOut(out, m_partStart, kWriteOutPart);
        if (m_written.size() > 1
            && FileHandles::WaitWrittenOut(out, m_written.front().offset, m_written.front().length)) {
            m_readBack.add(std::move(m_written.front()));
            m_written.pop_front();
        }
        m_partStart = m_sizes.back();
        m_partCrc = 0;
        return true;
    }

    void openNext()
    {
        if (!m_volumes.empty())
            closeCurrent();
        m_volumes.push_back(std::make_unique<FileReplace>(
            QDir(m_driveRoot).filePath(BackupVolumes::volumeName(int(m_volumes.size())))));
        m_sizes.push_back(0);
        m_partStart = 0;
        m_partCrc = 0;
    }
    void closeCurrent()
    {
        FileReplace& out = *m_volumes.back();
        out.finishWriting(true); // synced and out of the cache: the rest is read back from the medium
        out.device().close();
        if (m_sizes.back() > m_partStart)
            m_written.push_back(currentPart());
        if (!m_written.empty())
            m_written.back().last = true;
        for (ReadBack::Range& range : m_written)
            m_readBack.add(std::move(range));
        m_written.clear();
    }

    QString m_driveRoot;
    qint64 m_limit;
    CheckPipe& m_check;
    std::vector<std::unique_ptr<FileReplace>> m_volumes;
    std::vector<qint64> m_sizes;
    qint64 m_partStart = 0;
    quint32 m_partCrc = 0;
    /// Parts of the open volume written and set going, not yet handed to the read-back.
    std::deque<ReadBack::Range> m_written;
    /// Last, so that it stops before the temporary files go.
    ReadBack m_readBack;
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

void packToDrive(const QString& bakPath, const QString& driveRoot, const CopyProgress& progress,
                 const std::function<void()>& checkMeanwhile)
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

    // The caller's check of the file runs on a core of its own while the file is packed.
    std::exception_ptr checkError;
    std::thread check;
    if (checkMeanwhile) {
        check = std::thread([&] {
            try {
                checkMeanwhile();
            } catch (...) {
                checkError = std::current_exception();
            }
        });
    }
    struct JoinCheck {
        std::thread& t;
        ~JoinCheck()
        {
            if (t.joinable())
                t.join();
        }
    } joinCheck{check};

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
    if (check.joinable())
        check.join();
    if (checkError)
        std::rethrow_exception(checkError);

    auto& volumes = out.volumes();
    putInPlace(driveRoot, volumes, volumes.size() == 1 && !setFilesBefore);
}

} // namespace DriveCopy
