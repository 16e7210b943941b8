/*
 * Writes and reads the rows file of a generation: a fixed 32-byte head of magic and three
 * little-endian counts, followed by one zlib stream of an SQLite file. pack writes the head and
 * deflates the SQLite file after it into a FileReplace. It then reopens the written temporary
 * file, checks its head and decompresses the whole stream into a Discard before committing under
 * the final name. unpack checks the head, then decompresses the stream into a newly created
 * private file, removing that file if anything fails. referenceTo and hashOfReference convert
 * between a picture hash and the 73-byte value that stands in the rows for the picture.
 */
#include "backup/BackupSetRows.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupSetKillPoint.h"
#include "backup/FileReplace.h"
#include "platform/PrivateFiles.h"

#include <QtEndian>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

#include <zlib.h>

namespace BackupSetRows {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'R', 'O', 'W', 'S', 0x01, 0x00};
constexpr qint64 kHeadSize = 32;
constexpr char kReferencePrefix[] = "MVSHA256:";
// sizeof counts the terminating zero, so the prefix is 9 bytes and a whole reference is 73.
constexpr qsizetype kPrefixSize = sizeof kReferencePrefix - 1;

/// Takes whatever is written and keeps nothing: a stream checked for its own sake.
class Discard : public QIODevice
{
public:
    // Opened at once so that writes are accepted; reads fail with -1.
    Discard() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

/// Deflates everything `src` holds into `dst` as one zlib stream (level 1: the header 0x78 0x01, the
/// Adler-32 at the end), a piece at a time. The rows of a generation are a small file: one stream on
/// this thread costs less than setting up the parallel compressor of the one-file backup.
void deflateInto(QIODevice& src, QIODevice& dst, const QString& path)
{
    constexpr qsizetype kPiece = 256 * 1024;
    z_stream zs{};
    if (deflateInit(&zs, 1) != Z_OK)
        throw BackupError(QStringLiteral("cannot start compression"));
    std::vector<unsigned char> in(kPiece), out(kPiece);
    try {
        int flush = Z_NO_FLUSH;
        while (flush != Z_FINISH) {
            const qint64 n = src.read(reinterpret_cast<char*>(in.data()), kPiece);
            if (n < 0)
                throw BackupError(QStringLiteral("cannot read the rows: %1").arg(src.errorString()));
            // A read of zero bytes marks the end of src. That round is the last one: it passes
            // Z_FINISH with no input so deflate closes the stream.
            flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            zs.next_in = in.data();
            zs.avail_in = uInt(n);
            // deflate is called again as long as it fills the whole output buffer, since more
            // output may be pending. A round that leaves room has drained it, and with Z_FINISH
            // that round ends the stream.
            do {
                zs.next_out = out.data();
                zs.avail_out = uInt(out.size());
                if (deflate(&zs, flush) == Z_STREAM_ERROR)
                    throw BackupError(QStringLiteral("compression failed"));
                const qint64 made = qint64(out.size() - zs.avail_out);
                if (dst.write(reinterpret_cast<const char*>(out.data()), made) != made)
                    throw BackupError(QStringLiteral("cannot write %1: %2").arg(path, dst.errorString()));
            } while (zs.avail_out == 0);
        }
    } catch (...) {
        // The zlib state is freed on every failure before the error is passed on.
        deflateEnd(&zs);
        throw;
    }
    deflateEnd(&zs);
}

Counts headOf(QFile& file, const QString& path)
{
    // A file shorter than 32 bytes or with another magic is refused before any count is read.
    const QByteArray head = file.read(kHeadSize);
    if (head.size() != kHeadSize || std::memcmp(head.constData(), kMagic, sizeof kMagic) != 0)
        throw BackupError(
            QStringLiteral("the rows file %1 is damaged: it is not a rows file of a backup set").arg(path));
    Counts counts{qFromLittleEndian<qint64>(head.constData() + 8), qFromLittleEndian<qint64>(head.constData() + 16),
                  qFromLittleEndian<qint64>(head.constData() + 24)};
    // Counts are read as signed 64-bit values, and a negative one marks the head as damaged.
    if (counts.customers < 0 || counts.records < 0 || counts.pictures < 0)
        throw BackupError(QStringLiteral("the rows file %1 is damaged: its counts are impossible").arg(path));
    return counts;
}

} // namespace

QByteArray referenceTo(const QString& hash)
{
    return QByteArray(kReferencePrefix) + hash.toLatin1();
}

QString hashOfReference(const QByteArray& value)
{
    // The value must be exactly 73 bytes and start with the prefix. Each of the 64 digits must be
    // 0-9 or a-f, so a value with upper-case hex is not a reference.
    if (value.size() != kPrefixSize + 64 || !value.startsWith(kReferencePrefix))
        return {};
    for (qsizetype i = kPrefixSize; i < value.size(); ++i) {
        const char c = value[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return QString::fromLatin1(value.mid(kPrefixSize));
}

Counts readCounts(const QString& path)
{
    QFile file;
    openRegularFile(file, path);
    return headOf(file, path);
}

void pack(const QString& sqlitePath, const Counts& counts, const QString& path)
{
    QFile source;
    openRegularFile(source, sqlitePath);
    FileReplace out(path);
    QByteArray head(qsizetype(kHeadSize), '\0');
    std::memcpy(head.data(), kMagic, sizeof kMagic);
    qToLittleEndian<qint64>(counts.customers, head.data() + 8);
    qToLittleEndian<qint64>(counts.records, head.data() + 16);
    qToLittleEndian<qint64>(counts.pictures, head.data() + 24);
    if (out.device().write(head) != kHeadSize)
        throw BackupError(QStringLiteral("cannot write %1: %2").arg(path, out.device().errorString()));
    deflateInto(source, out.device(), path);
    out.finishWriting(true);
    {
        // What reached the medium is one whole stream of the rows.
        QFile back;
        // The file is reopened by its temporary name and checked as a reader would check it: head
        // first, then the whole stream decompressed and thrown away. A failure is reported under
        // the final path.
        openRegularFile(back, out.temporaryPath());
        headOf(back, path);
        Discard nowhere;
        try {
            BackupCompression::DecompressStream(back, nowhere);
        } catch (const BackupError& error) {
            throw BackupError(QStringLiteral("%1 does not read back as written: %2").arg(path, error.reason()));
        }
    }
    BackupSetKillPoint::reached();
    // Only after the read-back check passes does the file take its final name.
    out.commit(true);
}

Counts unpack(const QString& path, const QString& sqlitePath)
{
    QFile in;
    openRegularFile(in, path);
    // The head is checked before sqlitePath is removed or created.
    const Counts counts = headOf(in, path);
    QFile::remove(sqlitePath);
    if (!PrivateFiles::CreatePrivateFile(sqlitePath))
        throw BackupError(QStringLiteral("cannot create %1").arg(sqlitePath));
    QFile out(sqlitePath);
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw BackupError(QStringLiteral("cannot write %1: %2").arg(sqlitePath, out.errorString()));
        // The decompressed size is bounded by restoreOutputLimit, computed from the packed file's
        // size and the folder of the SQLite file.
        const qint64 limit = BackupCompression::restoreOutputLimit(in.size(), QFileInfo(sqlitePath).absolutePath());
        try {
            BackupCompression::DecompressStream(in, out, limit);
        } catch (const BackupError& error) {
            throw BackupError(QStringLiteral("the rows file %1 is damaged: %2").arg(path, error.reason()));
        }
        if (!out.flush())
            throw BackupError(QStringLiteral("cannot write %1: %2").arg(sqlitePath, out.errorString()));
        out.close();
    } catch (...) {
        // The file is closed before it is removed, so a failed unpack leaves no partial SQLite
        // file behind.
        out.close();
        QFile::remove(sqlitePath);
        throw;
    }
    return counts;
}

} // namespace BackupSetRows
