// The backup file format: one zlib stream 0x78 0x01 ... Adler-32, readable by plain zlib, and the
// round trip through compressFile and decompressFile, including the block seams of the parallel compressor.

#include "BackupFixtures.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using namespace BackupCompression;

class TestBackupFormat : public QObject
{
    Q_OBJECT

private slots:
    void formatAndRoundTrip_data();
    void formatAndRoundTrip();
    void outputIndependentOfThreadCount();
    void picturesStoredTextDeflated_data();
    void picturesStoredTextDeflated();
    void unzipRefusesDamagedStreams_data();
    void unzipRefusesDamagedStreams();
    void decompressionOutputLimit();

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

void TestBackupFormat::formatAndRoundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    const qint64 block = kBlockSize;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("text, one block") << fixtures::textBytes(300000);
    QTest::newRow("block - 1") << fixtures::pictureBytes(block - 1, 1);
    QTest::newRow("exactly one block") << fixtures::pictureBytes(block, 2);
    QTest::newRow("block + 1") << fixtures::pictureBytes(block + 1, 3);
    QTest::newRow("three blocks exactly") << fixtures::pictureBytes(3 * block, 4);
    // Repeats across a seam exercise the 32 KiB carried from one block to the next.
    QByteArray seam = fixtures::textBytes(2 * block + 12345);
    seam.replace(block - 1000, 2000, fixtures::pictureBytes(2000, 5));
    QTest::newRow("text over seams") << seam;
}

void TestBackupFormat::formatAndRoundTrip()
{
    QFETCH(QByteArray, input);
    fixtures::writeFile(path("in.bak"), input);
    qint64 lastProgress = -1;
    compressFile(path("in.bak"), path("out.Zip"), [&](qint64 done) { lastProgress = done; });
    const QByteArray file = fixtures::readFile(path("out.Zip"));

    QVERIFY(file.size() >= 6);
    QCOMPARE(uchar(file[0]), uchar(0x78));
    QCOMPARE(uchar(file[1]), uchar(0x01));
    const uLong adler
        = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(input.constData()), uInt(input.size()));
    const QByteArray trailer = file.right(4);
    QCOMPARE((quint32(uchar(trailer[0])) << 24) | (quint32(uchar(trailer[1])) << 16) | (quint32(uchar(trailer[2])) << 8)
                 | quint32(uchar(trailer[3])),
             quint32(adler));
    QCOMPARE(lastProgress, qint64(input.size()));

    // Plain zlib reads it back.
    QByteArray plain(input.size() + 1, Qt::Uninitialized);
    uLongf plainLen = uLongf(plain.size());
    QCOMPARE(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainLen,
                        reinterpret_cast<const Bytef*>(file.constData()), uLong(file.size())),
             Z_OK);
    plain.truncate(qsizetype(plainLen));
    QCOMPARE(plain, input);

    // Below one block the stream is byte for byte what zlib itself writes with these parameters.
    if (input.size() < kBlockSize)
        QCOMPARE(file, fixtures::zlibCompress(input));

    decompressFile(path("out.Zip"), path("back.bak"));
    QCOMPARE(fixtures::readFile(path("back.bak")), input);
    VerifyFile(path("out.Zip"));
}

void TestBackupFormat::outputIndependentOfThreadCount()
{
    const QByteArray input = fixtures::pictureBytes(5 * kBlockSize / 2, 9);
    QByteArray outputs[3];
    const int threads[3] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) {
        QBuffer src, dst(&outputs[i]);
        src.setData(input);
        src.open(QIODevice::ReadOnly);
        dst.open(QIODevice::WriteOnly);
        CompressStream(src, dst, {}, threads[i]);
    }
    QCOMPARE(outputs[1], outputs[0]);
    QCOMPARE(outputs[2], outputs[0]);
}

namespace {
/// Photographs as a camera writes them: noisy pictures saved as JPEG, one after another.
QByteArray jpegBytes(qint64 size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes;
    while (bytes.size() < size) {
        QImage picture(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(int(rng.bounded(256)), (x + y) % 256, int(rng.bounded(256)));
        }
        QBuffer file(&bytes);
        file.open(QIODevice::WriteOnly | QIODevice::Append);
        if (!picture.save(&file, "JPEG", 92))
            return {};
    }
    return bytes.left(size);
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}
} // namespace

void TestBackupFormat::picturesStoredTextDeflated_data()
{
    // Sizes in bytes of what does not shrink (stored) and of what does (deflated) in each input.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("incompressible");
    QTest::addColumn<int>("seams");
    const qint64 block = kBlockSize;
    const QByteArray jpeg = jpegBytes(3 * block + 777, 31);
    QVERIFY(!jpeg.isEmpty());
    QTest::newRow("random bytes") << randomBytes(3 * block + 12, 30) << 3 * block + 12 << 0;
    QTest::newRow("JPEG photographs") << jpeg << qint64(jpeg.size()) << 0;
    QTest::newRow("text") << fixtures::textBytes(3 * block + 5) << qint64(0) << 0;
    // Pictures and rows interleaved at odd places, as in a database file: a seam inside a piece,
    // text right after a stored run (its matches reach back into the stored bytes).
    QByteArray mixed;
    qint64 pictures = 0;
    for (int i = 0; i < 6; ++i) {
        const QByteArray text = fixtures::textBytes(400000 + 7 * i);
        const QByteArray picture = i % 2 ? jpeg.mid(i * 100000, 300000 + i) : randomBytes(250000 + 4 * i, 40 + i);
        mixed += text + picture;
        pictures += picture.size();
    }
    QTest::newRow("mixed") << mixed << pictures << 12;
}

void TestBackupFormat::picturesStoredTextDeflated()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, incompressible);
    QFETCH(int, seams);
    QBuffer src, dst;
    src.setData(input);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    CompressStream(src, dst);
    const QByteArray file = dst.data();
    QCOMPARE(uchar(file[0]), uchar(0x78));
    QCOMPARE(uchar(file[1]), uchar(0x01));

    // zlib's own inflate reads the stream whole, checksum included.
    z_stream zs{};
    QCOMPARE(inflateInit(&zs), Z_OK);
    QByteArray plain(input.size() + 16, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.constData()));
    zs.avail_in = uInt(file.size());
    zs.next_out = reinterpret_cast<Bytef*>(plain.data());
    zs.avail_out = uInt(plain.size());
    const int rc = inflate(&zs, Z_FINISH);
    const qint64 consumed = qint64(zs.total_in);
    plain.truncate(qsizetype(zs.total_out));
    inflateEnd(&zs);
    QCOMPARE(rc, Z_STREAM_END);
    QCOMPARE(consumed, qint64(file.size()));
    QCOMPARE(plain, input);

    // What does not shrink is stored (5 bytes of framing per 64 KiB), never deflated for nothing;
    // what shrinks still does, but for a piece of 64 KiB either side of a seam between the two.
    const qint64 compressible = input.size() - incompressible;
    const qint64 atSeams = qint64(seams) * 65536;
    QVERIFY2(file.size() >= incompressible, qPrintable(QString::number(file.size())));
    QVERIFY2(file.size() <= incompressible + incompressible / 8192 + (compressible - atSeams) / 4 + atSeams + 1024,
             qPrintable(QString::number(file.size())));

    // And the program's own reader, through a file.
    fixtures::writeFile(path("packed.Zip"), file);
    decompressFile(path("packed.Zip"), path("packed.bak"));
    QCOMPARE(fixtures::readFile(path("packed.bak")), input);
}

void TestBackupFormat::unzipRefusesDamagedStreams_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const QByteArray good = fixtures::zlibCompress(fixtures::pictureBytes(200000, 11));

    QByteArray flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
    QByteArray badChecksum = good;
    badChecksum[badChecksum.size() - 1] = char(badChecksum[badChecksum.size() - 1] ^ 1);
    QByteArray gzip = good; // a gzip member starts 1f 8b
    gzip[0] = char(0x1f);
    gzip[1] = char(0x8b);

    QTest::newRow("empty file") << QByteArray() << "truncated";
    QTest::newRow("ZIP archive") << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + good << "header";
    QTest::newRow("gzip") << gzip << "header";
    QTest::newRow("preset dictionary") << QByteArray("\x78\xbb", 2) + good.mid(2) << "dictionary";
    QTest::newRow("truncated in the data") << good.left(good.size() / 2) << "truncated";
    QTest::newRow("truncated checksum") << good.left(good.size() - 2) << "truncated";
    QTest::newRow("one corrupted byte") << flipped << "";
    QTest::newRow("wrong checksum") << badChecksum << "checksum";
    QTest::newRow("trailing garbage") << good + "x"
                                      << "after the end";
    QTest::newRow("two streams") << good + good << "after the end";
}

void TestBackupFormat::unzipRefusesDamagedStreams()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    fixtures::writeFile(dir.filePath("bad.Zip"), file);
    fixtures::writeFile(dir.filePath("restored.bak"), "previous working file");
    try {
        decompressFile(dir.filePath("bad.Zip"), dir.filePath("restored.bak"));
        QFAIL("a damaged stream was accepted");
    } catch (const BackupError& error) {
        QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
    }
    // No partial output: the destination keeps its previous content and no temporary file is left.
    QCOMPARE(fixtures::readFile(dir.filePath("restored.bak")), QByteArray("previous working file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestBackupFormat::decompressionOutputLimit()
{
    QBuffer src, dst;
    src.setData(fixtures::zlibCompress(QByteArray(5 << 20, 'a')));
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(BackupError, DecompressStream(src, dst, 1 << 20));
    QVERIFY(dst.size() <= 2 << 20);
}

MORVANA_GUILESS_TEST_MAIN(TestBackupFormat)
#include "tst_backup_format.moc"
