// Reading the picture files the user opens, and exporting pictures to files.
#include "HostilePictures.h"
#include "OrientedPhoto.h"
#include "pictures/DecodeBounds.h"
#include "pictures/PictureFile.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>

#include <zlib.h>

namespace {

// Resolves a file under the tests' data folder through testutils; readRealPictures,
// hostilePictures_data and withinBounds_data read their fixed pictures through it.
QString testData(const QString& name)
{
    return testutils::TestDataPath(name);
}

// The three channels vary with x, y and x + y, so a wrong size, swapped axes or a lossy round trip
// all show up as unequal pixels. readFormats, write and writeReplacesAndFails compare against it
// exactly.
QImage pattern(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 8, (x + y) * 3));
    return picture;
}

// Frames one PNG chunk: four big-endian length bytes counting only the data, then the four-byte
// type and the data, then a CRC-32 over type and data but not the length. IEND with empty data
// gives 12 bytes: a zero length, the type and its CRC.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    char crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    return chunk + QByteArray(crc, 4);
}

/// A small PNG file that declares a picture of `width` × `height` 24-bit pixels.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // The 13-byte header holds width, height, bit depth and colour type; the compression, filter
    // and interlace methods stay zero.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // The pixel data is only 4096 zero bytes, far less than the declared size needs, so only the
    // header can lead to a refusal. At 30000×30000 RGB the declared pixels alone would be 2.7 GB.
    QByteArray zeros(4096, '\0');
    uLongf size = compressBound(uLong(zeros.size()));
    QByteArray idat(qsizetype(size), '\0');
    // compress overwrites size with the compressed length, which the resize below trims the buffer
    // to.
    compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(zeros.constData()),
             uLong(zeros.size()));
    idat.resize(qsizetype(size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

/// A complete JPEG of a small picture whose frame header declares `width` × `height`.
QByteArray jpegDeclaring(quint16 width, quint16 height)
{
    // Only the declared dimensions are rewritten, so the scan data still describes the small
    // upright photo.
    QByteArray bytes = oriented::jpeg(1);
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return {};
    // In a frame header the marker is followed by a two-byte length and a one-byte precision, so
    // height sits five bytes in and width seven, both big-endian.
    qToBigEndian(height, bytes.data() + frame + 5);
    qToBigEndian(width, bytes.data() + frame + 7);
    return bytes;
}

/// Smooth ramps: red left to right, green top to bottom, so a reduction differs from the whole
/// picture reduced only by rounding, and a picture mirrored or turned by mistake differs a lot.
QImage ramps(int width, int height)
{
    // Each channel is an integer fraction of 255 and never wraps: for width 1600, x = 800 gives
    // red 127 and x = 1599 gives 254.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(255 * x / width, 255 * y / height, 255 * (x + y) / (width + height)));
    return picture;
}

// The file is created or truncated; a failed open fails the calling test through QVERIFY.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Reads at most count bytes from the start; an unreadable file gives an empty array, which then
// differs from any expected magic.
QByteArray fileStart(const QString& path, int count)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(count) : QByteArray();
}

/// `bytes` compressed as a gzip file.
QByteArray gzipped(const QByteArray& bytes)
{
    // Zero-initialising the stream leaves its allocator fields null, so zlib uses its defaults.
    z_stream stream{};
    // Window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer instead of a zlib
    // wrapper; level 9 is the strongest compression.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Sizing the output with deflateBound lets one Z_FINISH call compress everything. Any result
    // short of Z_STREAM_END returns an empty array, which hostilePictures rejects through its
    // non-empty check.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

/// The most memory the process has had so far, in megabytes.
qint64 peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss counts kilobytes, so dividing by 1024 gives megabytes. It is a high-water
    // mark and never falls.
    return usage.ru_maxrss / 1024;
}

} // namespace

// Each slot with a _data partner runs once per row that partner adds.
class TestPictureFile : public QObject
{
    Q_OBJECT

private slots:
    void readFormats_data();
    void readFormats();
    void readRealPictures_data();
    void readRealPictures();
    void refused_data();
    void refused();
    void decodeForShowing_data();
    void decodeForShowing();
    void orientations_data();
    void orientations();
    void failureReasons();
    void hostilePictures_data();
    void hostilePictures();
    void withinBounds_data();
    void withinBounds();
    void write_data();
    void write();
    void writeReplacesAndFails();
    void dialogFilters();

private:
    // One temporary folder is shared by every test function, so rows give their files distinct
    // names. The folder and its files go when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestPictureFile::readFormats_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lossless");
    // lossless marks formats whose round trip must return identical pixels; JPEG and WebP rows
    // check only the size.
    const struct {
        const char* format;
        bool lossless;
    } formats[] = {{"jpeg", false}, {"png", true}, {"bmp", true}, {"tiff", true}, {"webp", false}};
    for (const auto& f : formats) {
        const QString format = QString::fromLatin1(f.format);
        // Each format gets three rows, with its own extension, a wrong one and none, so content
        // alone must decide the reader.
        QTest::addRow("%s", f.format) << QByteArray(f.format) << QStringLiteral("p.") + format << f.lossless;
        // A name whose extension is wrong or missing: the content decides.
        const QString other = format == QLatin1String("png") ? QStringLiteral("jpg") : QStringLiteral("png");
        QTest::addRow("%s named .%s", f.format, qPrintable(other))
            << QByteArray(f.format) << QStringLiteral("q.") + other << f.lossless;
        QTest::addRow("%s without extension", f.format) << QByteArray(f.format) << QStringLiteral("r") << f.lossless;
    }
}

void TestPictureFile::readFormats()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, name);
    QFETCH(bool, lossless);
    const QImage picture = pattern(40, 30);
    // Prefixing the format keeps rows with the same name apart: the rows named "r" write "jpegr",
    // "pngr" and so on.
    const QString path = m_dir.filePath(QString::fromLatin1(format) + name);
    // The format is passed explicitly, so the written content is that format whatever the
    // extension says.
    QImageWriter writer(path, format);
    QVERIFY2(writer.write(picture), qPrintable(writer.errorString()));

    const std::optional<QImage> read = PictureFile::read(path);
    QVERIFY(read);
    QCOMPARE(read->size(), picture.size());
    if (lossless)
        QCOMPARE(read->convertToFormat(QImage::Format_RGB32), picture);
}

void TestPictureFile::readRealPictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("jpeg photograph") << testData(QStringLiteral("pictures/seeding-480x270.jpg")) << QSize(480, 270);
    QTest::newRow("gif") << testData(QStringLiteral("pictures/seeding-64x36.gif")) << QSize(64, 36);
    QTest::newRow("24 megapixel wallpaper")
        << QStringLiteral("/usr/share/backgrounds/Painting-Colors_by__herobrine7gamer.jpg") << QSize(6000, 4000);
}

void TestPictureFile::readRealPictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // The wallpaper row depends on a system file; when it is absent the row is skipped, not
    // failed.
    if (!QFile::exists(path))
        QSKIP("picture not installed (Debian package lomiri-wallpapers-20.04)");
    const std::optional<QImage> read = PictureFile::read(path);
    QVERIFY(read);
    QCOMPARE(read->size(), size);
    // The same pixels as Qt's own reading.
    QCOMPARE(read->convertToFormat(QImage::Format_RGB32), QImage(path).convertToFormat(QImage::Format_RGB32));
}

void TestPictureFile::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << "empty.jpg" << QByteArray();
    QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("this is not a picture\n");
    QTest::newRow("text without extension") << "notes" << QByteArray("this is not a picture either\n");
    QTest::newRow("png header only") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n", 8);
    // A real JPEG cut to two thirds of its bytes: the headers parse but the scan data ends early.
    const QByteArray jpeg = oriented::jpeg(1);
    QTest::newRow("jpeg cut short") << "cut.jpg" << jpeg.left(jpeg.size() * 2 / 3);
    // Marker-like bytes after the cut are not the end of the picture.
    QTest::newRow("jpeg cut short, 0xff bytes after")
        << "cut2.jpg" << jpeg.left(jpeg.size() * 2 / 3) + QByteArray("\xff\x00\xff\xff\xff\xc0\xff", 7);
    // Decompression bombs: a few kilobytes that would decode to gigabytes.
    QTest::newRow("bomb 30000x30000") << "bomb.png" << pngDeclaring(30000, 30000);
    // The same bomb under a .jpg name: detection by content must still apply the size limit.
    QTest::newRow("bomb named .jpg") << "bomb.jpg" << pngDeclaring(30000, 30000);
    // Width 2^31 − 1 with two rows: the pixel count, and the byte count at three bytes each,
    // exceed a signed 32-bit integer.
    QTest::newRow("bomb 2^31 wide") << "wide.png" << pngDeclaring(0x7fffffff, 2);
    // A JPEG whose frame header claims 30000×30000 while its scan still holds the small photo.
    QTest::newRow("jpeg bomb 30000x30000") << "bomb2.jpg" << jpegDeclaring(30000, 30000);
    // Within the memory limit, but wider than a picture blob can hold.
    QTest::newRow("side beyond a blob") << "strip.png" << pngDeclaring(70000, 1);
}

void TestPictureFile::refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(name);
    // The file keeps its row's name, so the extension can mislead the read; the refusal must come
    // from the content.
    writeFile(path, content);
    QVERIFY(!PictureFile::read(path));
    // Also when only a reduction is asked for: the limits are the whole picture's.
    QVERIFY(!PictureFile::decodeForShowing(content, QSize(1, 1)));
}

void TestPictureFile::decodeForShowing_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size"); // upright
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("decoded");
    const QByteArray jpeg("jpeg");
    // Columns: the upright whole size, the orientation tag value (1 upright), the least upright
    // size wanted and the size expected. Here 1600×1200 divided by 8 is exactly 200×150, which
    // covers the request.
    QTest::newRow("an eighth") << jpeg << QSize(1600, 1200) << 1 << QSize(200, 150) << QSize(200, 150);
    // At 201 wide the eighth (200) falls short, so the next reduction, a quarter of 1600×1200,
    // gives 400×300.
    QTest::newRow("a quarter: an eighth short by a pixel")
        << jpeg << QSize(1600, 1200) << 1 << QSize(201, 150) << QSize(400, 300);
    // A quarter is 400 wide, under the asked 500, so a half, 800×600, is the smallest that covers.
    QTest::newRow("a half") << jpeg << QSize(1600, 1200) << 1 << QSize(500, 300) << QSize(800, 600);
    // 801 wide exceeds even the half's 800, so the whole picture is decoded.
    QTest::newRow("whole: no reduction covers")
        << jpeg << QSize(1600, 1200) << 1 << QSize(801, 600) << QSize(1600, 1200);
    // An invalid QSize asks for nothing, and no reduction is made.
    QTest::newRow("whole: nothing asked") << jpeg << QSize(1600, 1200) << 1 << QSize() << QSize(1600, 1200);
    // An eighth of 1605×1203 is 200.625×150.375; both sides round up, giving 201×151.
    QTest::newRow("sides rounded up") << jpeg << QSize(1605, 1203) << 1 << QSize(200, 150) << QSize(201, 151);
    // The asked size is upright; a turned file is reduced for its upright picture.
    QTest::newRow("turned clockwise") << jpeg << QSize(1200, 1600) << 6 << QSize(190, 150) << QSize(300, 400);
    // The upright eighth, 150×200, covers the asked 150×200 exactly.
    QTest::newRow("turned anticlockwise") << jpeg << QSize(1200, 1600) << 8 << QSize(150, 200) << QSize(150, 200);
    // 201 high is a pixel beyond the eighth's 200, so again the quarter, 300×400.
    QTest::newRow("transversed") << jpeg << QSize(1200, 1600) << 7 << QSize(150, 201) << QSize(300, 400);
    // Mirroring keeps both sides, so the reduction is the same as for orientation 1.
    QTest::newRow("mirrored") << jpeg << QSize(1600, 1200) << 2 << QSize(200, 150) << QSize(200, 150);
    // Other readers decode the whole picture anyway: no reduction.
    QTest::newRow("png") << QByteArray("png") << QSize(1600, 1200) << 1 << QSize(200, 150) << QSize(1600, 1200);
}

void TestPictureFile::decodeForShowing()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, decoded);
    const QImage upright = ramps(size.width(), size.height());
    QByteArray bytes;
    // JPEG rows go through oriented::jpeg to carry the orientation tag; other formats are saved
    // plainly into a QBuffer and ignore the orientation column.
    if (format == "jpeg") {
        bytes = oriented::jpeg(orientation, upright);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(upright.save(&buffer, format));
    }
    const std::optional<PictureFile::ForShowing> shown = PictureFile::decodeForShowing(bytes, atLeast);
    QVERIFY(shown);
    // wholeSize is the upright size of the whole picture even when only a reduction was decoded.
    QCOMPARE(shown->wholeSize, size);
    QCOMPARE(shown->picture.size(), decoded);
    // Upright, and the same picture as the whole one reduced.
    const std::optional<QImage> whole = PictureFile::decode(bytes);
    QVERIFY(whole);
    // The reference is the whole decode scaled smoothly to the expected size. The tolerance of 24
    // allows for rounding, while a mirrored or turned result still fails because the ramps differ
    // strongly across the picture.
    const QImage reference = whole->scaled(decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY(testutils::SamePixels(shown->picture, reference, 24));
}

void TestPictureFile::orientations_data()
{
    QTest::addColumn<int>("orientation");
    // One row for each orientation tag value, 1 to 8.
    for (int o = 1; o <= 8; ++o)
        QTest::addRow("orientation %d", o) << o;
}

void TestPictureFile::orientations()
{
    QFETCH(int, orientation);
    const QByteArray bytes = oriented::jpeg(orientation);
    const QString path = m_dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
    writeFile(path, bytes);

    // open reads the bytes and decodes them in one call; ok() is checked before its fields are
    // used.
    const PictureFile::Opened opened = PictureFile::open(path);
    QVERIFY(opened.ok());
    QCOMPARE(opened.bytes, bytes); // the file as it is, tag and all
    // looksUpright on the decoded picture shows the orientation tag was applied.
    QVERIFY(oriented::looksUpright(opened.picture));
    const std::optional<QImage> decoded = PictureFile::decode(bytes);
    QVERIFY(decoded);
    QVERIFY(oriented::looksUpright(*decoded));
    // Data after the end of the picture (phones append a video there) does not matter.
    QVERIFY(PictureFile::decode(bytes + QByteArray(300, '\x5a')));
    // Marker-like bytes after the end of the picture must be ignored just like plain filler.
    QVERIFY(PictureFile::decode(bytes + QByteArray("\xff\x00\xff\xd8\xff\xe1\xff", 7)));
}

void TestPictureFile::failureReasons()
{
    const QString text = m_dir.filePath(QStringLiteral("notes.jpg"));
    writeFile(text, "not a picture at all");
    // A readable file with the wrong content is NotAPicture, while a missing file and a folder
    // both give CannotRead.
    QCOMPARE(PictureFile::open(text).failure, PictureFile::Failure::NotAPicture);
    QCOMPARE(PictureFile::open(m_dir.filePath(QStringLiteral("missing.png"))).failure,
             PictureFile::Failure::CannotRead);
    // The temporary folder itself: a path that exists but cannot be read as a file.
    QCOMPARE(PictureFile::open(m_dir.path()).failure, PictureFile::Failure::CannotRead);

    // A header that declares more pixels than a picture may have.
    const QString huge = m_dir.filePath(QStringLiteral("huge.png"));
    // 70000×70000 declares 4.9 billion pixels. Unlike the refused rows, which only check that
    // reading fails, this asserts the reason is TooLarge.
    writeFile(huge, pngDeclaring(70000, 70000));
    QCOMPARE(PictureFile::open(huge).failure, PictureFile::Failure::TooLarge);
}

void TestPictureFile::hostilePictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<PictureFile::Failure>("failure");
    // Documents that reach for other files or resources are expected as NotAPicture; documents too
    // costly to draw are expected as TooLarge.
    const auto refused = PictureFile::Failure::NotAPicture;
    const auto tooLarge = PictureFile::Failure::TooLarge;

    // An SVG reading other files: a FIFO no one writes to would hold the reader for ever.
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    // A readable photo is referenced too, so refusing the FIFO cannot depend on the target
    // blocking; since nothing writes to the FIFO, following its reference would block.
    const QString photo = testData(QStringLiteral("pictures/seeding-480x270.jpg"));
    // Wraps one 100×100 <image> element in a 100×100 SVG; the href text is inserted into the
    // markup unescaped.
    auto image = [](const QString& href) {
        return hostile::svg(QSize(100, 100),
                            "<image xlink:href=\"" + href.toUtf8() + "\" width=\"100\" height=\"100\"/>");
    };
    QTest::newRow("svg image: a fifo") << "fifo.svg" << image(fifo) << refused;
    QTest::newRow("svg image: a local picture") << "local.svg" << image(photo) << refused;
    QTest::newRow("svg image: a file url") << "url.svg" << image(QStringLiteral("file://") + photo) << refused;
    // A data URL carries a whole JPEG inline; even this self-contained reference is expected to be
    // refused.
    QTest::newRow("svg image: a picture inside")
        << "data.svg"
        << image(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(oriented::jpeg(1).toBase64()))
        << refused;
    // The same reference under the prefixes s: and l:, so matching the usual prefix text alone
    // would miss it.
    QTest::newRow("svg image in another namespace prefix")
        << "prefix.svg"
        << QByteArray("<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" xmlns:l=\"http://www.w3.org/1999/xlink\" "
                      "width=\"9\" height=\"9\"><s:image l:href=\"")
            + fifo.toUtf8() + "\" width=\"9\" height=\"9\"/></s:svg>"
        << refused;
    QTest::newRow("svg use of another document")
        << "use.svg" << hostile::svg(QSize(100, 100), "<use xlink:href=\"" + fifo.toUtf8() + "#a\"/>") << refused;
    // The <image> appears only once the entity is expanded, so the check must see the document as
    // the parser expands it.
    QTest::newRow("svg entity hiding an image")
        << "entity.svg"
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY i \"<image xlink:href='") + fifo.toUtf8()
            + "' width='9' height='9'/>\">]>"
            + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"9\" "
              "height=\"9\">&i;</svg>"
        << refused;
    // SVG documents that draw for minutes.
    QTest::newRow("svg 300,000 paths at 16384x16384")
        << "paths.svg" << hostile::svgPaths(QSize(16384, 16384), 300000) << tooLarge;
    // gzip-compressed SVG: the drawing limits must still hold after decompression.
    QTest::newRow("svgz 300,000 paths at 1000x1000")
        << "paths.svgz" << gzipped(hostile::svgPaths(QSize(1000, 1000), 300000)) << tooLarge;
    // Few pixels but many paths: cost must count the paths, not only the area.
    QTest::newRow("svg 30,000 paths at 200x200") << "many.svg" << hostile::svgPaths(QSize(200, 200), 30000) << tooLarge;
    QTest::newRow("svg 19,000 paths at 4096x4096")
        << "area.svg" << hostile::svgPaths(QSize(4096, 4096), 19000) << tooLarge;
    // Only ten paths, but a canvas of 16384×16384 is refused by its area alone.
    QTest::newRow("svg of 10 paths at 16384x16384")
        << "huge.svg" << hostile::svgPaths(QSize(16384, 16384), 10) << tooLarge;
    // With the withinBounds row, svgUseBomb(3, 10) is named a thousand rectangles and (6, 10) a
    // million.
    QTest::newRow("svg <use> drawing a million rectangles") << "bomb.svg" << hostile::svgUseBomb(6, 10) << tooLarge;
    // A <use> inside the group it references recurses without end; this is expected as
    // NotAPicture, not TooLarge.
    QTest::newRow("svg <use> of itself") << "loop.svg"
                                         << hostile::svg(QSize(9, 9), "<g id=\"a\"><use xlink:href=\"#a\"/></g>")
                                         << refused;

    // JPEG: a refinement scan repeated makes libjpeg go over every block once per repeat.
    const QByteArray progressive = hostile::progressiveJpeg(QSize(4096, 4096));
    // The repeated scan makes 1000 scans over a 4096×4096 frame.
    QTest::newRow("progressive 4096x4096, a scan repeated to 1,000 scans")
        << "scans.jpg" << hostile::withScanRepeated(progressive, 1000) << tooLarge;
    // Both attacks together: the enlarged frame and the repeated scan.
    QTest::newRow("progressive 16384x16384, a scan repeated to 1,000 scans")
        << "scans2.jpg" << hostile::withScanRepeated(hostile::withFrameSize(progressive, QSize(16384, 16384)), 1000)
        << tooLarge;
    // Progressive pictures are decoded through the coefficients of every block: 2 GB for a CMYK
    // picture of 16384x16384, also for a reduction; a plain one's 1 GB of pixels fits the limit.
    QFile cmyk(testData(QStringLiteral("pictures/cmyk-progressive-16x16.jpg")));
    QVERIFY(cmyk.open(QIODevice::ReadOnly));
    QTest::newRow("cmyk progressive 16384x16384")
        << "cmyk.jpg" << hostile::withFrameSize(cmyk.readAll(), QSize(16384, 16384)) << tooLarge;
    // A plain progressive picture of 16384×16384 is still TooLarge, because its coefficients must
    // be held as well as its pixels.
    QTest::newRow("progressive 16384x16384")
        << "big.jpg" << hostile::withFrameSize(progressive, QSize(16384, 16384)) << tooLarge;
}

void TestPictureFile::hostilePictures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(PictureFile::Failure, failure);
    // Empty content would be refused for a trivial reason; this catches a helper such as gzipped
    // having failed.
    QVERIFY(!content.isEmpty());
    const QString path = m_dir.filePath(name);
    writeFile(path, content);
    // The peak is a high-water mark, so the growth counts only memory beyond the largest use so
    // far.
    const qint64 peakBefore = peakMegabytes();
    QElapsedTimer clock;
    clock.start();
    // All three entry points run under one timer and memory measure: open by path, decode, and
    // decodeForShowing asking for a reduction.
    QCOMPARE(PictureFile::open(path).failure, failure);
    QVERIFY(!PictureFile::decode(content));
    QVERIFY(!PictureFile::decodeForShowing(content, QSize(361, 310)));
    const qint64 ms = clock.elapsed();
    const qint64 grown = peakMegabytes() - peakBefore;
    qInfo("refused in %lld ms, peak memory grown by %lld MB", ms, grown);
    // Generous bounds: the readers took minutes and gigabytes before.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
    QVERIFY2(grown < 300, qPrintable(QString::number(grown)));
}

void TestPictureFile::withinBounds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");
    const QByteArray progressive = hostile::progressiveJpeg(QSize(640, 480));
    QTest::newRow("progressive jpeg") << progressive << QSize(640, 480);
    QTest::newRow("jpeg of the most scans")
        << hostile::withScanRepeated(progressive, DecodeBounds::kMaxJpegScans) << QSize(640, 480);
    QFile cmyk(testData(QStringLiteral("pictures/cmyk-progressive-16x16.jpg")));
    QVERIFY(cmyk.open(QIODevice::ReadOnly));
    QTest::newRow("cmyk progressive jpeg") << cmyk.readAll() << QSize(16, 16);
    // Local references, a gradient fill and two uses of #r (one through href with a leading
    // space), must not be taken for references to other documents.
    QTest::newRow("svg using its own parts")
        << hostile::svg(QSize(64, 48),
                        "<defs><linearGradient id=\"l\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"
                        "<rect id=\"r\" width=\"10\" height=\"10\" fill=\"url(#l)\"/></defs>"
                        "<use xlink:href=\"#r\"/><use href=\" #r\" x=\"20\"/>")
        << QSize(64, 48);
    // The XML declaration is cut off the start by its length, so the DOCTYPE leads the document.
    QTest::newRow("svg with a doctype") << QByteArray("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                                      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">")
            + hostile::svgPaths(QSize(30, 20), 5).mid(int(qstrlen("<?xml version=\"1.0\"?>\n")))
                                        << QSize(30, 20);
    // Three levels of ten uses, a thousand rectangles at 200×200, stay within the bounds.
    QTest::newRow("svg <use> drawing a thousand rectangles") << hostile::svgUseBomb(3, 10) << QSize(200, 200);
}

void TestPictureFile::withinBounds()
{
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    // Decodes from bytes alone, with no file name to hint at the format.
    const std::optional<QImage> decoded = PictureFile::decode(content);
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), size);
}

void TestPictureFile::write_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("magic");
    // Columns: the file name, the format Qt detects in the written file and the bytes that file
    // must begin with.
    QTest::newRow("png") << "out.png" << QByteArray("png") << QByteArray("\x89PNG");
    QTest::newRow("bmp") << "out.bmp" << QByteArray("bmp") << QByteArray("BM");
    QTest::newRow("jpg") << "out.jpg" << QByteArray("jpeg") << QByteArray("\xff\xd8\xff");
    // The extension is matched without regard to case.
    QTest::newRow("upper-case extension") << "OUT.PNG" << QByteArray("png") << QByteArray("\x89PNG");
    QTest::newRow("tiff") << "out.tif" << QByteArray("tiff") << QByteArray("II*");
    // An unknown extension, a format Qt reads but cannot write, and no extension all fall back to
    // JPEG.
    QTest::newRow("unknown extension: JPEG") << "out.xyz" << QByteArray("jpeg") << QByteArray("\xff\xd8\xff");
    QTest::newRow("readable, not writable: JPEG") << "out.gif" << QByteArray("jpeg") << QByteArray("\xff\xd8\xff");
    QTest::newRow("no extension: JPEG") << "out" << QByteArray("jpeg") << QByteArray("\xff\xd8\xff");
}

void TestPictureFile::write()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, magic);
    const QString path = m_dir.filePath(name);
    // Each row starts with no file at its path.
    QFile::remove(path);
    // A 24-bit picture, as the picture views hold them.
    const QImage picture = pattern(33, 21).convertToFormat(QImage::Format_BGR888);
    QVERIFY(PictureFile::write(picture, path));
    QCOMPARE(fileStart(path, magic.size()), magic);

    QImageReader reader(path);
    // The format is detected from the written content, never from the extension.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), format);
    const QImage back = reader.read();
    QCOMPARE(back.size(), picture.size());
    // JPEG is lossy, so only its size is compared.
    if (format != "jpeg")
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
}

void TestPictureFile::writeReplacesAndFails()
{
    const QString path = m_dir.filePath(QStringLiteral("existing.png"));
    // 100,000 bytes of filler, larger than the PNG written over it; the check below then reads the
    // new picture at that path.
    writeFile(path, QByteArray(100000, 'x'));
    QVERIFY(PictureFile::write(pattern(8, 8), path));
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), pattern(8, 8));

    // Missing parent folders are not created, so the write fails.
    QVERIFY(!PictureFile::write(pattern(8, 8), m_dir.filePath(QStringLiteral("missing/folder/a.png"))));
    // A null QImage fails to write and leaves no file behind.
    QVERIFY(!PictureFile::write(QImage(), m_dir.filePath(QStringLiteral("null.png"))));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("null.png"))));
}

void TestPictureFile::dialogFilters()
{
    const QStringList writable = PictureFile::writableSuffixes();
    // Both JPEG suffixes must be offered, next to the other writable formats.
    for (const char* suffix : {"bmp", "jpeg", "jpg", "png", "tiff", "webp"})
        QVERIFY2(writable.contains(QLatin1String(suffix)), suffix);
    // GIF can be read but is not offered for writing.
    QVERIFY(!writable.contains(QLatin1String("gif")));

    const QString save = PictureFile::saveDialogFilter();
    QVERIFY(save.contains(QLatin1String("JPEG (*.jpeg *.jpg)")));
    QVERIFY(save.contains(QLatin1String("PNG (*.png)")));
    QVERIFY(!save.contains(QLatin1String("*.gif")));

    // The given label names the combined entry, which comes first in the filter.
    const QString open = PictureFile::openDialogFilter(QStringLiteral("All"));
    QVERIFY(open.startsWith(QLatin1String("All (")));
    for (const char* pattern : {"*.gif", "*.webp", "*.tiff", "*.jpg", "*.bmp", "*.png"})
        QVERIFY2(open.section(QLatin1String(";;"), 0, 0).contains(QLatin1String(pattern)), pattern);
}

MORVANA_GUILESS_TEST_MAIN(TestPictureFile)
#include "test_picturefile.moc"
