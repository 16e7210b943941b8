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

#include <cstring>
#include <memory>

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

void writeOrRefuse(const QString& path, const char* data, qint64 size);

/// Writes one file of the store durably and checks what reached the medium. A drive that ran out of
/// room says so (DriveSpaceError).
void writeChecked(const QString& path, const char* data, qint64 size)
{
    try {
        writeOrRefuse(path, data, size);
    } catch (const DriveSpaceError&) {
        throw;
    } catch (const BackupError& error) {
        const qint64 free = DriveCopy::freeSpace(QFileInfo(path).absolutePath());
        if (free >= 0 && free < size + (qint64(1) << 20))
            throw DriveSpaceError(QStringLiteral("the drive has no room for %1: %2").arg(path, error.reason()));
        throw;
    }
}

void writeOrRefuse(const QString& path, const char* data, qint64 size)
{
    FileReplace file(path);
    if (file.device().write(data, size) != size)
        throw BackupError(QStringLiteral("cannot write %1: %2").arg(path, file.device().errorString()));
    file.finishWriting(true);
    QFile back;
    openRegularFile(back, file.temporaryPath(), size);
    const QByteArray read = back.readAll();
    if (read.size() != size || std::memcmp(read.constData(), data, size_t(size)) != 0)
        throw BackupError(QStringLiteral("%1 does not read back as written").arg(path));
    BackupSetKillPoint::reached();
    file.commit(false);
}

} // namespace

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

qint64 Store::add(const QString& hash, const QByteArray& bytes)
{
    const QString folder = m_folder + QLatin1Char('/') + hash.left(2);
    if (!QFileInfo(folder).isDir()) {
        if (!PrivateFiles::MakeFolder(m_folder) || !PrivateFiles::MakeFolder(folder))
            throw BackupError(QStringLiteral("cannot create %1").arg(folder));
        FileHandles::SyncFolder(m_folder);
    }
    const QByteArray deflated = deflatedIfSmaller(bytes);
    const QByteArray& stored = deflated.isEmpty() ? bytes : deflated;
    QByteArray file(qsizetype(kHeadSize), '\0');
    std::memcpy(file.data(), kMagic, sizeof kMagic);
    file[6] = char(deflated.isEmpty() ? kStored : kDeflated);
    qToLittleEndian<qint64>(bytes.size(), file.data() + 8);
    qToLittleEndian<qint64>(stored.size(), file.data() + 16);
    file += stored;

    // The continuation files first: the file named by the hash says the picture is complete.
    const qint64 total = file.size();
    int pieces = int((total + m_limit - 1) / m_limit);
    for (int i = pieces - 1; i >= 1; --i) {
        const qint64 at = qint64(i) * m_limit;
        writeChecked(folder + QLatin1Char('/') + continuationName(hash, i), file.constData() + at,
                     std::min(m_limit, total - at));
    }
    writeChecked(pathOf(hash), file.constData(), std::min(m_limit, total));
    m_held.insert(hash);
    if (pieces > 1)
        m_continued.insert(hash);
    m_touchedFolders.insert(folder);
    return total;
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
