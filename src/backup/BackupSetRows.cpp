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

namespace BackupSetRows {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'R', 'O', 'W', 'S', 0x01, 0x00};
constexpr qint64 kHeadSize = 32;
constexpr char kReferencePrefix[] = "MVSHA256:";
constexpr qsizetype kPrefixSize = sizeof kReferencePrefix - 1;

/// Takes whatever is written and keeps nothing: a stream checked for its own sake.
class Discard : public QIODevice
{
public:
    Discard() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

Counts headOf(QFile& file, const QString& path)
{
    const QByteArray head = file.read(kHeadSize);
    if (head.size() != kHeadSize || std::memcmp(head.constData(), kMagic, sizeof kMagic) != 0)
        throw BackupError(
            QStringLiteral("the rows file %1 is damaged: it is not a rows file of a backup set").arg(path));
    Counts counts{qFromLittleEndian<qint64>(head.constData() + 8), qFromLittleEndian<qint64>(head.constData() + 16),
                  qFromLittleEndian<qint64>(head.constData() + 24)};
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
    BackupCompression::CompressStream(source, out.device());
    out.finishWriting(true);
    {
        // What reached the medium is one whole stream of the rows.
        QFile back;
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
    out.commit(true);
}

Counts unpack(const QString& path, const QString& sqlitePath)
{
    QFile in;
    openRegularFile(in, path);
    const Counts counts = headOf(in, path);
    QFile::remove(sqlitePath);
    if (!PrivateFiles::CreatePrivateFile(sqlitePath))
        throw BackupError(QStringLiteral("cannot create %1").arg(sqlitePath));
    QFile out(sqlitePath);
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw BackupError(QStringLiteral("cannot write %1: %2").arg(sqlitePath, out.errorString()));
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
        out.close();
        QFile::remove(sqlitePath);
        throw;
    }
    return counts;
}

} // namespace BackupSetRows
