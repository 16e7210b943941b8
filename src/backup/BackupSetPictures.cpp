#include "backup/BackupSetPictures.h"

#include "backup/BackupError.h"
#include "backup/BackupSetKillPoint.h"
#include "backup/DriveCopy.h"
#include "backup/FileReplace.h"
#include "data/PictureHash.h"
#include "platform/FileHandles.h"
#include "platform/PrivateFiles.h"

#include <QtEndian>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <libdeflate.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace BackupSetPictures {

namespace {

constexpr char kMagic[6] = {'M', 'V', 'P', 'I', 'C', 0x01};
constexpr qint64 kHeadSize = 24;
constexpr quint8 kStored = 0;
constexpr quint8 kDeflated = 1;
/// The largest picture the store takes back (the database holds no larger value).
constexpr qint64 kLargestPicture = qint64(2) << 30;
/// The part of a picture deflated first to see whether deflating is worth it.
constexpr qint64 kSampleSize = 64 * 1024;
/// The bytes written before a batch is synced, read back and renamed. A batch is held in memory
/// until it is read back, so this bounds the memory a backup takes, whatever the archive's size.
constexpr qint64 kBatchBytes = qint64(64) << 20;
/// The bytes queued for the writing thread beyond its batch before queue() waits.
constexpr qint64 kQueueBytes = qint64(16) << 20;
/// The pieces a file is read back in.
constexpr qint64 kReadBackPiece = qint64(1) << 20;

struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    ~Compressor() { libdeflate_free_compressor(c); }
};

/// Deflated bytes when they are smaller than `bytes` by a useful margin; otherwise empty. JPEG
/// and the program's raster streams are compressed already: a sample shows that before the whole
/// picture is run through the compressor.
QByteArray deflatedIfSmaller(const QByteArray& bytes)
{
    static thread_local Compressor compressor;
    if (!compressor.c || bytes.size() < 64)
        return {};
    const auto deflate = [](const char* data, qint64 size) {
        QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor.c, size_t(size))), Qt::Uninitialized);
        const size_t n = libdeflate_zlib_compress(compressor.c, data, size_t(size), out.data(), size_t(out.size()));
        out.truncate(qsizetype(n));
        return out;
    };
    const qint64 sample = std::min<qint64>(bytes.size(), kSampleSize);
    if (deflate(bytes.constData(), sample).size() > sample * 97 / 100)
        return {};
    QByteArray out = deflate(bytes.constData(), bytes.size());
    if (out.isEmpty() || out.size() >= bytes.size())
        return {};
    return out;
}

QString continuationName(const QString& hash, int index)
{
    return hash + QStringLiteral(".%1").arg(index, 2, 10, QLatin1Char('0'));
}

const QRegularExpression& continuationPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{64})\\.[0-9]{2,}$"));
    return pattern;
}

const QRegularExpression& temporaryPattern()
{
    // FileReplace's temporary names: "." + the final name + "." + six characters.
    static const QRegularExpression pattern(QStringLiteral("^\\.[0-9a-f]{64}(\\.[0-9]{2,})?\\.[A-Za-z0-9]{6}$"));
    return pattern;
}

/// The failure to write `path`, as a DriveSpaceError when the drive has no room left for it.
[[noreturn]] void refuseWrite(const QString& path, const QString& reason, qint64 size)
{
    const QString message = QStringLiteral("cannot write %1: %2").arg(path, reason);
    const qint64 free = DriveCopy::freeSpace(QFileInfo(path).absolutePath());
    if (free >= 0 && free < size + (qint64(1) << 20))
        throw DriveSpaceError(QStringLiteral("the drive has no room for %1: %2").arg(path, message));
    throw BackupError(message);
}

/// A picture on its way into the store: its file is `head` followed by `stored`, cut into pieces of
/// at most the file limit, each written under a temporary name.
struct Pending {
    struct Piece {
        QString path; ///< the final name
        std::unique_ptr<FileReplace> file;
        qint64 at = 0; ///< where the piece starts in head + stored
        qint64 size = 0;
    };
    QString hash;
    QByteArray head;
    QByteArray stored;
    std::vector<Piece> pieces; ///< in the order they are renamed: the continuation files, the first file last

    qint64 size() const { return head.size() + stored.size(); }

    /// Calls `part` with the pieces of memory that make up bytes [at, at + size) of the file.
    template <typename Part> void forEachPart(qint64 at, qint64 size, Part part) const
    {
        const qint64 end = at + size;
        if (at < head.size()) {
            const qint64 n = std::min<qint64>(end, head.size()) - at;
            part(head.constData() + at, n);
            at += n;
        }
        if (at < end)
            part(stored.constData() + (at - head.size()), end - at);
    }
};

} // namespace

/// The store's writing thread. Pictures queued arrive in order; they are written under temporary
/// names until a batch of kBatchBytes is together (or the writer is asked to finish), then the batch
/// is made durable with one sync of the drive's file system, dropped from the cache, read back
/// piece by piece and compared with the bytes still in memory, and renamed. The first failure stops
/// the writing; it is thrown to the queueing side at its next call.
class Store::Writer
{
public:
    Writer(const QString& folder, qint64 limit)
        : m_folder(folder)
        , m_limit(limit)
        , m_thread([this] { run(); })
    { }

    ~Writer()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void push(Pending&& pending)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_error || m_queuedBytes < kQueueBytes; });
        if (m_error)
            std::rethrow_exception(m_error);
        m_queuedBytes += pending.size();
        m_queue.push_back(std::move(pending));
        lock.unlock();
        m_changed.notify_all();
    }

    /// Waits until everything queued is in the store; returns the folders renamed into.
    QSet<QString> finish()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finishing = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_finishing; });
        if (m_error)
            std::rethrow_exception(m_error);
        return std::exchange(m_touched, {});
    }

private:
    void run()
    {
        std::vector<Pending> batch;
        qint64 batchBytes = 0;
        for (;;) {
            std::optional<Pending> next;
            bool finishNow = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty() || m_finishing; });
                if (m_stopping)
                    return;
                if (!m_queue.empty()) {
                    next.emplace(std::move(m_queue.front()));
                    m_queue.pop_front();
                    m_queuedBytes -= next->size();
                } else {
                    finishNow = true;
                }
                if (m_error)
                    next.reset(); // nothing more is written after a failure
            }
            m_changed.notify_all();
            try {
                if (next) {
                    batchBytes += next->size();
                    write(*next);
                    batch.push_back(std::move(*next));
                }
                if ((finishNow || batchBytes >= kBatchBytes) && !batch.empty()) {
                    complete(batch);
                    batch.clear();
                    batchBytes = 0;
                }
            } catch (...) {
                batch.clear(); // the temporary files go
                batchBytes = 0;
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
            if (finishNow) {
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_finishing = false;
                }
                m_changed.notify_all();
            }
        }
    }

    /// Writes the picture's files under temporary names, the continuation files first.
    void write(Pending& pending)
    {
        const QString folder = m_folder + QLatin1Char('/') + pending.hash.left(2);
        // A new folder's entry is made durable with the pictures' folder before the rows file is
        // written (BackupSet::backUp), not one sync per folder here.
        if (!QFileInfo(folder).isDir() && (!PrivateFiles::MakeFolder(m_folder) || !PrivateFiles::MakeFolder(folder)))
            throw BackupError(QStringLiteral("cannot create %1").arg(folder));
        const qint64 total = pending.size();
        const int count = int(1 + (total - 1) / m_limit); // total > 0: the head at least
        for (int i = count - 1; i >= 0; --i) {
            Pending::Piece piece;
            piece.path = folder + QLatin1Char('/') + (i == 0 ? pending.hash : continuationName(pending.hash, i));
            piece.at = qint64(i) * m_limit;
            piece.size = std::min(m_limit, total - piece.at);
            piece.file = std::make_unique<FileReplace>(piece.path);
            QFileDevice& device = piece.file->device();
            pending.forEachPart(piece.at, piece.size, [&](const char* data, qint64 size) {
                if (device.write(data, size) != size)
                    refuseWrite(piece.path, device.errorString(), piece.size);
            });
            if (!device.flush())
                refuseWrite(piece.path, device.errorString(), piece.size);
            pending.pieces.push_back(std::move(piece));
        }
    }

    /// Makes the batch durable, reads it back from the medium, compares it and renames it.
    void complete(std::vector<Pending>& batch)
    {
        // One sync of the file system writes the whole batch out; each file's own sync then has
        // nothing left to write but still reports a failure to write that file.
        ::syncfs(batch.front().pieces.front().file->device().handle());
        for (Pending& pending : batch) {
            for (Pending::Piece& piece : pending.pieces) {
                const int fd = piece.file->device().handle();
                if (::fdatasync(fd) != 0)
                    refuseWrite(piece.path, QStringLiteral("it does not reach the medium"), piece.size);
                // What is read back next comes from the medium, not from the cache.
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            }
        }
        if (m_buffer.isEmpty())
            m_buffer = QByteArray(qsizetype(kReadBackPiece), Qt::Uninitialized);
        for (Pending& pending : batch) {
            for (Pending::Piece& piece : pending.pieces)
                readBack(pending, piece);
        }
        for (Pending& pending : batch) {
            for (Pending::Piece& piece : pending.pieces) {
                BackupSetKillPoint::reached();
                piece.file->commit(false);
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_touched.insert(QFileInfo(pending.pieces.front().path).absolutePath());
        }
    }

    void readBack(const Pending& pending, const Pending::Piece& piece)
    {
        const int fd = piece.file->device().handle();
        const auto differs
            = [&] { return BackupError(QStringLiteral("%1 does not read back as written").arg(piece.path)); };
        qint64 done = 0;
        for (;;) {
            // One byte more than the piece holds: a longer file shows.
            const qint64 want = std::min<qint64>(kReadBackPiece, piece.size - done + 1);
            const ssize_t n = ::pread(fd, m_buffer.data(), size_t(want), off_t(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw differs();
            }
            if (n == 0)
                break;
            if (done + n > piece.size)
                throw differs();
            qint64 at = 0;
            bool same = true;
            pending.forEachPart(piece.at + done, n, [&](const char* data, qint64 size) {
                same = same && std::memcmp(m_buffer.constData() + at, data, size_t(size)) == 0;
                at += size;
            });
            if (!same)
                throw differs();
            done += n;
        }
        if (done != piece.size)
            throw differs();
    }

    const QString m_folder;
    const qint64 m_limit;
    QByteArray m_buffer; ///< the writing thread's piece of a file read back

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_finishing = false;
    bool m_stopping = false;
    std::exception_ptr m_error;
    QSet<QString> m_touched;
    std::thread m_thread; ///< last: it starts once everything else is in place
};

QString hashOf(const QByteArray& bytes)
{
    return PictureHash::sha256Of(bytes);
}

bool isHash(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

Store::Store(const QString& setFolder, qint64 fileLimit)
    : m_folder(QDir(setFolder).filePath(QStringLiteral("pictures")))
    , m_limit(std::max<qint64>(fileLimit, kHeadSize + 1))
{
    if (!QFileInfo(m_folder).isDir())
        return;
    const QDir top(m_folder);
    const QStringList subfolders = top.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& sub : subfolders) {
        if (sub.size() != 2)
            continue;
        const QStringList names = QDir(top.filePath(sub)).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& name : names) {
            if (isHash(name) && name.startsWith(sub)) {
                m_held.insert(name);
            } else if (const QRegularExpressionMatch m = continuationPattern().match(name); m.hasMatch()) {
                m_continued.insert(m.captured(1));
            }
        }
    }
}

QString Store::pathOf(const QString& hash) const
{
    return m_folder + QLatin1Char('/') + hash.left(2) + QLatin1Char('/') + hash;
}

Store::~Store() = default;

void Store::queue(const QString& hash, const QByteArray& bytes)
{
    const QByteArray deflated = deflatedIfSmaller(bytes);
    Pending pending;
    pending.hash = hash;
    pending.stored = deflated.isEmpty() ? bytes : deflated;
    pending.head = QByteArray(qsizetype(kHeadSize), '\0');
    std::memcpy(pending.head.data(), kMagic, sizeof kMagic);
    pending.head[6] = char(deflated.isEmpty() ? kStored : kDeflated);
    qToLittleEndian<qint64>(bytes.size(), pending.head.data() + 8);
    qToLittleEndian<qint64>(pending.stored.size(), pending.head.data() + 16);
    const bool continued = pending.size() > m_limit;
    if (!m_writer)
        m_writer = std::make_unique<Writer>(m_folder, m_limit);
    m_writer->push(std::move(pending));
    m_held.insert(hash);
    if (continued)
        m_continued.insert(hash);
}

void Store::finishQueued()
{
    if (m_writer)
        m_touchedFolders.unite(m_writer->finish());
}

void Store::syncFolders()
{
    for (const QString& folder : std::as_const(m_touchedFolders))
        FileHandles::SyncFolder(folder);
    m_touchedFolders.clear();
}

QByteArray Store::read(const QString& hash) const
{
    const QString path = pathOf(hash);
    if (!isHash(hash))
        throw BackupError(QStringLiteral("%1 is not a picture's name").arg(hash));
    if (!QFileInfo::exists(path))
        throw BackupError(QStringLiteral("the picture %1 is missing").arg(path));
    QFile first;
    openRegularFile(first, path, kHeadSize + kLargestPicture);
    QByteArray file = first.read(kHeadSize);
    if (file.size() != kHeadSize || std::memcmp(file.constData(), kMagic, sizeof kMagic) != 0 || file[7] != 0
        || (quint8(file[6]) != kStored && quint8(file[6]) != kDeflated))
        throw BackupError(QStringLiteral("the picture %1 is damaged: not a picture file of a backup set").arg(path));
    const quint8 method = quint8(file[6]);
    const qint64 size = qFromLittleEndian<qint64>(file.constData() + 8);
    const qint64 storedSize = qFromLittleEndian<qint64>(file.constData() + 16);
    if (size < 0 || size > kLargestPicture || storedSize < 0 || storedSize > kLargestPicture
        || (method == kStored && storedSize != size))
        throw BackupError(QStringLiteral("the picture %1 is damaged: its sizes are impossible").arg(path));
    const qint64 total = kHeadSize + storedSize;
    file.reserve(qsizetype(total));
    file += first.read(total - kHeadSize);
    if (!first.atEnd())
        throw BackupError(QStringLiteral("the picture %1 is damaged: it is longer than its head says").arg(path));
    for (int i = 1; file.size() < total; ++i) {
        const QString next = path.left(path.size() - hash.size()) + continuationName(hash, i);
        if (!QFileInfo::exists(next))
            throw BackupError(
                QStringLiteral("the picture %1 is damaged: it is shorter than its head says and its part %2 is missing")
                    .arg(path, next));
        QFile part;
        openRegularFile(part, next, total - file.size());
        const QByteArray bytes = part.readAll();
        if (bytes.isEmpty())
            throw BackupError(QStringLiteral("the picture %1 is damaged: its part %2 is empty").arg(path, next));
        file += bytes;
    }
    if (file.size() != total)
        throw BackupError(QStringLiteral("the picture %1 is damaged: it is shorter than its head says").arg(path));

    QByteArray bytes;
    if (method == kStored) {
        bytes = file.mid(kHeadSize);
    } else {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        size_t actual = 0;
        if (!inflater
            || libdeflate_zlib_decompress(inflater.get(), file.constData() + kHeadSize, size_t(storedSize),
                                          bytes.data(), size_t(size), &actual)
                != LIBDEFLATE_SUCCESS
            || qint64(actual) != size)
            throw BackupError(QStringLiteral("the picture %1 is damaged: its data does not inflate").arg(path));
    }
    if (hashOf(bytes) != hash)
        throw BackupError(QStringLiteral("the picture %1 is damaged: its content does not match its name").arg(path));
    return bytes;
}

int Store::removeAllBut(const QSet<QString>& keep)
{
    int removed = 0;
    QSet<QString> candidates = m_held;
    candidates.unite(m_continued);
    for (const QString& hash : std::as_const(candidates)) {
        if (keep.contains(hash))
            continue;
        const QString folder = m_folder + QLatin1Char('/') + hash.left(2);
        // The file named by the hash first: without it the picture is no longer held, whatever
        // continuation files a kill leaves behind (they go at the next run).
        if (m_held.contains(hash)) {
            BackupSetKillPoint::reached();
            if (!QFile::remove(pathOf(hash)))
                throw BackupError(QStringLiteral("cannot remove %1").arg(pathOf(hash)));
            m_held.remove(hash);
            ++removed;
        }
        for (int i = 1;; ++i) {
            const QString part = folder + QLatin1Char('/') + continuationName(hash, i);
            if (!QFileInfo::exists(part))
                break;
            QFile::remove(part);
        }
        m_continued.remove(hash);
        m_touchedFolders.insert(folder);
    }
    syncFolders();
    return removed;
}

void Store::removeTemporaries()
{
    if (!QFileInfo(m_folder).isDir())
        return;
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (temporaryPattern().match(it.fileName()).hasMatch())
            QFile::remove(it.filePath());
    }
}

} // namespace BackupSetPictures
