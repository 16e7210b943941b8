// The picture blob: round trips, the byte layout, and damaged blobs.
#include "BlobBuilder.h"
#include "OrientedPhoto.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureBlob.h"
#include "testutils.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QTest>

using namespace blobtest;
using PictureBlob::PixelLayout;

// Registers PixelLayout with Qt's meta-type system so that a QVariant can hold it.
Q_DECLARE_METATYPE(PictureBlob::PixelLayout)

namespace {

/// A picture whose every pixel differs from its neighbours; with transparency when `format`
/// has an alpha channel (fully transparent, half and opaque pixels among them).
QImage pattern(int width, int height, QImage::Format format)
{
    // The pattern is drawn in straight-alpha ARGB32 first, so each qRgba value is stored as given.
    // For example, pixel (1, 0) gets red 37, green 5 and blue 13, and alpha 29 because (1 + 0) % 3
    // is not 0. Pixel (0, 0) gets alpha 255.
    QImage argb(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb.setPixel(x, y,
                          qRgba((x * 37 + y * 11) & 0xff, (x * 5 + y * 71) & 0xff, (x * y + 13) & 0xff,
                                (x + y) % 3 == 0 ? 255 : (x * 29 + y) & 0xff));
    // A 1×1 image of the target format is built only to ask whether that format carries alpha. If
    // it does not, the pattern passes through RGB32, which drops alpha, so opaque formats start
    // from fully opaque pixels.
    QImage picture
        = argb.convertToFormat(QImage(1, 1, format).hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Formats with fewer colours, such as Grayscale8 or Indexed8, change the pixels here. The
    // tests compare against this converted picture, never against the ARGB32 pattern.
    return picture.convertToFormat(format);
}

QString testData(const QString& name)
{
    // Resolves `name` inside the tests' data folder through testutils. The result may point to a
    // file that does not exist, so callers check for it.
    return testutils::TestDataPath(name);
}

/// Whether two pictures have the same size and the same colour and alpha in every pixel.
bool samePixels(const QImage& a, const QImage& b)
{
    // A size mismatch returns before any pixel is read, so `b.pixel` is never asked for a point
    // outside `b`.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                // Only the first differing pixel is logged, as two #AARRGGBB values. For RGB32
                // pictures `pixel()` reads alpha as 0xff, so an opaque RGB32 picture equals its
                // ARGB32 conversion.
                qWarning("pixel (%d, %d): %08x != %08x", x, y, a.pixel(x, y), b.pixel(x, y));
                return false;
            }
    return true;
}

/// The well-formed blob of a small picture, written by the tests' own writer.
QImage smallPicture()
{
    // A five by three opaque picture, the base of every recipe in the damaged-blob and
    // other-writer rows.
    return pattern(5, 3, QImage::Format_RGB32);
}

// Writes `picture` in the named Qt image format into memory. The original-file tests use it to get
// real PNG, JPEG, BMP and TIFF bytes.
QByteArray fileOf(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before QImageWriter can append into `bytes`.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

/// The blob with its layer GUID blanked, so two blobs of the same content compare equal.
QByteArray withoutGuid(QByteArray blob)
{
    // Byte 55: the first layer record starts at 43, its length, version and kind take three int32
    // fields (12 bytes), and the 16-byte GUID follows. Zeros of the same length keep every later
    // offset unchanged.
    constexpr qsizetype kGuidAt = 43 + 12;
    blob.replace(kGuidAt, 16, QByteArray(16, '\0'));
    return blob;
}

} // namespace

// QtTest slots. Each `*_data` slot fills the rows that the slot of the same name reads with
// QFETCH.
class TestPictureBlob : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void realPhotographs_data();
    void realPhotographs();
    void emptyPicture();
    void encodedLayout();
    void blobsFromAnotherWriter_data();
    void blobsFromAnotherWriter();
    void damaged_data();
    void damaged();
    void truncatedAnywhere();
    void fuzzCorpus();
    void originalRoundTrip_data();
    void originalRoundTrip();
    void damagedOriginal_data();
    void damagedOriginal();
};

void TestPictureBlob::roundTrip_data()
{
    // `transparent` says whether the decoded picture is expected in ARGB32 rather than an opaque
    // format.
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("transparent");

    QTest::newRow("1x1 opaque") << pattern(1, 1, QImage::Format_RGB32) << false;
    // A single pixel with exactly half alpha (128), so the alpha value survives unmixed with any
    // pattern.
    QImage halfClear(1, 1, QImage::Format_ARGB32);
    halfClear.fill(qRgba(10, 20, 30, 128));
    QTest::newRow("1x1 transparent") << halfClear << true;
    QTest::newRow("1 wide") << pattern(1, 9, QImage::Format_RGB32) << false;
    QTest::newRow("1 high") << pattern(9, 1, QImage::Format_RGB32) << false;
    // Several narrow widths, each five rows high, so rows of many different byte lengths pass
    // through the encoder and decoder.
    for (int width : {2, 3, 5, 6, 7, 13})
        QTest::addRow("odd rows %dx5", width) << pattern(width, 5, QImage::Format_RGB32) << false;
    QTest::newRow("transparent 7x4") << pattern(7, 4, QImage::Format_ARGB32) << true;
    QTest::newRow("transparent odd width") << pattern(13, 6, QImage::Format_ARGB32) << true;
    // Premultiplied input. roundTrip compares it with its straight-alpha conversion, so the blob
    // must carry straight alpha.
    QTest::newRow("premultiplied") << pattern(6, 6, QImage::Format_ARGB32_Premultiplied) << true;
    // An alpha-capable format whose pixels are all opaque is expected back as RGB32. The decoded
    // format follows the pixels' alpha, not the input's format.
    QTest::newRow("alpha format, all opaque")
        << pattern(6, 6, QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32) << false;
    QTest::newRow("RGB888") << pattern(7, 5, QImage::Format_RGB888) << false;
    QTest::newRow("BGR888") << pattern(7, 5, QImage::Format_BGR888) << false;
    QTest::newRow("grayscale") << pattern(9, 4, QImage::Format_Grayscale8) << false;
    // Indexed input goes through a colour table. Its converted pixels are what the round trip must
    // keep.
    QTest::newRow("indexed") << pattern(9, 4, QImage::Format_Indexed8) << false;
    QTest::newRow("RGBA8888") << pattern(9, 4, QImage::Format_RGBA8888) << true;
    // Taller than the strips other formats are converted in.
    QTest::newRow("grayscale, many strips") << pattern(70, 200, QImage::Format_Grayscale8) << false;
    QTest::newRow("larger than a mapped block") << pattern(1100, 700, QImage::Format_RGB32) << false;
    // Odd width, with alpha, and large enough to need many rows of pixel data.
    QTest::newRow("larger with transparency") << pattern(901, 700, QImage::Format_ARGB32) << true;
}

void TestPictureBlob::roundTrip()
{
    QFETCH(QImage, picture);
    QFETCH(bool, transparent);
    // What the picture means, straight (not premultiplied) alpha.
    const QImage expected = picture.convertToFormat(QImage::Format_ARGB32);

    const QByteArray blob = PictureBlob::encode(picture);
    QVERIFY(!blob.isEmpty());

    const std::optional<QImage> rgb32 = PictureBlob::decode(blob);
    QVERIFY(rgb32);
    // With the default layout, opaque pictures come back as RGB32 and transparent ones as ARGB32.
    QCOMPARE(rgb32->format(), transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QVERIFY(samePixels(*rgb32, expected));

    const std::optional<QImage> bgr24 = PictureBlob::decode(blob, PixelLayout::Bgr24);
    QVERIFY(bgr24);
    // Bgr24 gives BGR888 only for opaque pictures. Transparent ones still come back as ARGB32,
    // since 24-bit pixels hold no alpha.
    QCOMPARE(bgr24->format(), transparent ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    QVERIFY(samePixels(*bgr24, expected));

    // Written again from what was read, the same pixels come back.
    const std::optional<QImage> again = PictureBlob::decode(PictureBlob::encode(*bgr24));
    QVERIFY(again);
    QVERIFY(samePixels(*again, expected));
}

void TestPictureBlob::realPhotographs_data()
{
    QTest::addColumn<QString>("path");
    // Relative to the test data folder. The two rows below use absolute system paths and are
    // skipped where missing.
    QTest::newRow("sample") << testData(QStringLiteral("pictures/seeding-480x270.jpg"));
    // Full-size photographs from Debian's lomiri-wallpapers packages, when installed.
    QTest::newRow("wallpaper 5312x2988") << QStringLiteral("/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg");
    QTest::newRow("wallpaper 1365x1074") << QStringLiteral("/usr/share/backgrounds/Picture_1A_by_freespace.jpg");
}

void TestPictureBlob::realPhotographs()
{
    QFETCH(QString, path);
    // Rows whose file is absent are skipped, not failed.
    if (!QFile::exists(path))
        QSKIP("photograph not installed (Debian package lomiri-wallpapers-16.04)");
    const QImage photo(path);
    QVERIFY(!photo.isNull());

    const QByteArray blob = PictureBlob::encode(photo);
    // A photograph's raster compresses, but not by much.
    QVERIFY(blob.size() < qsizetype(photo.width()) * photo.height() * 3);
    for (PixelLayout layout : {PixelLayout::Rgb32, PixelLayout::Bgr24}) {
        const std::optional<QImage> decoded = PictureBlob::decode(blob, layout);
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), photo.size());
        // An exact comparison after converting both to RGB32: storage in the blob loses nothing.
        QCOMPARE(decoded->convertToFormat(QImage::Format_RGB32), photo.convertToFormat(QImage::Format_RGB32));
    }
}

void TestPictureBlob::emptyPicture()
{
    // Encoding a null QImage still gives a blob. Decoding it succeeds and yields a null picture,
    // rather than failing.
    const QByteArray blob = PictureBlob::encode(QImage());
    const std::optional<QImage> decoded = PictureBlob::decode(blob);
    QVERIFY(decoded);
    QVERIFY(decoded->isNull());
    // No pixels follow: the pixels flag is 0 and the vector section comes right after the record.
    QVERIFY(!blob.contains("TIEBITMAPRAW"));
    // Offset 29 skips the 4-byte vector offset, the 13-byte signature and three int32 fields. In
    // encodedLayout the picture width sits at this same offset.
    QCOMPARE(qFromLittleEndian<qint32>(blob.constData() + 4 + 13 + 8 + 4), 0); // width
}

void TestPictureBlob::encodedLayout()
{
    const QImage picture = pattern(6, 3, QImage::Format_ARGB32);
    const QByteArray blob = PictureBlob::encode(picture);
    const char* d = blob.constData();
    // All multi-byte fields of the blob are little-endian int32.
    auto int32At = [&](qsizetype at) { return qFromLittleEndian<qint32>(d + at); };

    // The first four bytes give where the vector section starts, counted from the blob's start.
    const qint32 vectorOffset = int32At(0);
    QCOMPARE(blob.mid(4, 13), QByteArray("IMAGEENLAYERS"));
    QCOMPARE(int32At(17), 9030);
    QCOMPARE(int32At(21), -1);
    QCOMPARE(int32At(25), 1); // layers
    // Picture width and height at 29 and 33 match the 6×3 pattern.
    QCOMPARE(int32At(29), 6);
    QCOMPARE(int32At(33), 3);
    QCOMPARE(int32At(37), 0); // description length
    QCOMPARE(int(d[41]), 1); // first layer is the background
    QCOMPARE(int(d[42]), 0); // no thumbnail

    // 43 = 4 (vector offset) + 13 (signature) + 6 × 4 (int32 fields) + 2 flag bytes. This holds
    // while the description length is 0, as checked above.
    const qsizetype record = 43;
    const qint32 recordLength = int32At(record);
    // The record length counts from the record's own start. With one layer, the record ends
    // exactly where the vector section begins.
    QCOMPARE(record + recordLength, qsizetype(vectorOffset));
    QCOMPARE(int32At(record + 4), 9030);
    QCOMPARE(int32At(record + 8), 0); // picture layer
    // The record's fixed fields add 12 + 16 + 55 + 24 + 2 = 109 bytes, so the pixels flag lies at
    // 152, the -1 at 153, the stream length at 157, and the stream starts at 161.
    const qsizetype pixelsFlag = record + 12 + 16 + 55 + 24 + 2;
    QCOMPARE(int(d[pixelsFlag]), 1);
    QCOMPARE(int32At(pixelsFlag + 1), -1);
    const qint32 compressedLength = int32At(pixelsFlag + 5);
    // The compressed stream runs right up to the vector section, with no gap.
    QCOMPARE(pixelsFlag + 9 + compressedLength, qsizetype(vectorOffset));

    // The pixel stream is an ordinary zlib stream holding the raw bitmap.
    const std::optional<QByteArray> raw = zlibInflate(blob.mid(pixelsFlag + 9, compressedLength));
    QVERIFY(raw);
    QCOMPARE(*raw, BlobRecipe(picture, true).rawBitmap());

    // Vector section: signature, version, its own length, no object pictures, no objects.
    QCOMPARE(blob.mid(vectorOffset, 3), QByteArray("IEV"));
    // The byte after "IEV" is the section's version. The encoder writes 0x57.
    QCOMPARE(quint8(d[vectorOffset + 3]), quint8(0x57));
    // The section's length field reaches exactly to the blob's end, so nothing trails the blob.
    QCOMPARE(qsizetype(int32At(vectorOffset + 4)), blob.size() - vectorOffset);
    // Object picture count, zero. Bytes from +8 to +15 are not checked here.
    QCOMPARE(int32At(vectorOffset + 16), 0);
    // Everything from +20 on is one zlib stream that inflates to four zero bytes.
    const std::optional<QByteArray> objects = zlibInflate(blob.mid(vectorOffset + 20));
    QVERIFY(objects);
    QCOMPARE(*objects, QByteArray(4, '\0'));
}

// Each blob here is assembled field by field by BlobRecipe rather than PictureBlob::encode. The
// rows show which variations the decoder must accept.
void TestPictureBlob::blobsFromAnotherWriter_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QImage>("expected");

    const QImage opaque = smallPicture();
    const QImage transparent = pattern(5, 3, QImage::Format_ARGB32);
    QTest::newRow("opaque") << BlobRecipe(opaque).build() << opaque;
    QTest::newRow("with alpha rows") << BlobRecipe(transparent, true).build() << transparent;
    {
        BlobRecipe recipe(opaque);
        // Level 9 gives different compressed bytes for the same raster, so the decoder must not
        // depend on the encoder's exact stream.
        recipe.stream = zlibCompress(recipe.rawBitmap(), 9);
        QTest::newRow("other zlib level") << recipe.build() << opaque;
    }
    {
        BlobRecipe recipe(opaque);
        // A non-empty description and a layer name must both be stepped over for the pixels to be
        // found.
        recipe.description = QByteArray("a\0b\0", 4);
        recipe.descriptionLength = 2;
        recipe.layerName = QByteArray("x\0", 2);
        QTest::newRow("description and layer name") << recipe.build() << opaque;
    }
    {
        // Only the first layer is kept; the others are stepped over.
        const QByteArray second = BlobRecipe(pattern(2, 2, QImage::Format_RGB32)).build();
        BlobRecipe recipe(opaque);
        recipe.layers = 2;
        const qsizetype record = 43;
        // The second blob's record starts at 43 and begins with its own length, so `mid` copies
        // exactly one whole layer record.
        recipe.extraLayers = second.mid(record, qFromLittleEndian<qint32>(second.constData() + record));
        QTest::newRow("two layers") << recipe.build() << opaque;
    }
    {
        // Object pictures are PNG files, stepped over.
        QByteArray png;
        {
            QImage small(3, 3, QImage::Format_RGB32);
            small.fill(Qt::red);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            small.save(&buffer, "PNG");
        }
        // Two object pictures are declared, with the bytes below standing for them. They must be
        // skipped, not decoded, for the picture to come back.
        BlobRecipe recipe(opaque);
        recipe.objectPictures = 2;
        putInt32(recipe.objectPictureBytes, 0);
        putInt32(recipe.objectPictureBytes, 1);
        recipe.objectPictureBytes += png;
        QTest::newRow("object pictures") << recipe.build() << opaque;
    }
    {
        // Vector objects this program does not write: a stream that inflates to kilobytes.
        BlobRecipe recipe(opaque);
        // 64 KiB of zeros compresses to a short stream. Together with the damaged row of just over
        // a mebibyte, this brackets the accepted inflated size.
        recipe.objectsStream = zlibCompress(QByteArray(64 * 1024, '\0'));
        QTest::newRow("vector objects of 64 KiB") << recipe.build() << opaque;
    }
    // A vector section that is not one is ignored; the picture stays.
    for (const QByteArray& signature : {QByteArray("XEV"), QByteArray("iev")}) {
        BlobRecipe recipe(opaque);
        recipe.vectorSignature = signature;
        QTest::addRow("vector signature %s", signature.constData()) << recipe.build() << opaque;
    }
    // Each of these versions makes the vector section be ignored instead of the blob refused.
    for (quint8 version : {0x00, 0x30, 0x58, 0xff}) {
        BlobRecipe recipe(opaque);
        recipe.vectorVersion = version;
        QTest::addRow("vector version %#x ignored", version) << recipe.build() << opaque;
    }
    {
        BlobRecipe recipe(opaque);
        // The lowest version the decoder still reads as a vector section.
        recipe.vectorVersion = 0x31;
        QTest::newRow("oldest vector version") << recipe.build() << opaque;
    }
}

void TestPictureBlob::blobsFromAnotherWriter()
{
    QFETCH(QByteArray, blob);
    QFETCH(QImage, expected);
    // Only the default layout is tried here. damaged covers Bgr24 as well.
    const std::optional<QImage> decoded = PictureBlob::decode(blob);
    QVERIFY(decoded);
    // The expected picture is converted to ARGB32, so opaque and transparent rows compare alike.
    QVERIFY(samePixels(*decoded, expected.convertToFormat(QImage::Format_ARGB32)));
}

void TestPictureBlob::damaged_data()
{
    QTest::addColumn<QByteArray>("blob");

    const QImage picture = smallPicture();
    // Builds a fresh well-formed recipe for the small picture, applies one change, and adds the
    // result as a row. Each row therefore differs from a valid blob in only the changed fields.
    auto add = [&](const char* name, auto change) {
        BlobRecipe recipe(picture);
        change(recipe);
        QTest::newRow(name) << recipe.build();
    };

    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("offset only") << QByteArray(4, '\0');
    // The first four bytes of text are read as the vector offset, and the rest cannot hold a valid
    // header.
    QTest::newRow("not a blob") << QByteArray("just some text that is long enough to be read as a header");

    // Raster section
    add("wrong signature", [](BlobRecipe& s) { s.rasterSignature = "IMAGEENLAYERZ"; });
    add("version 0", [](BlobRecipe& s) { s.version = 0; });
    add("negative version", [](BlobRecipe& s) { s.version = -9030; });
    add("other pixel storage", [](BlobRecipe& s) { s.storage = 0; });
    add("no layers", [](BlobRecipe& s) { s.layers = 0; });
    // Three layers are declared, but only one record follows.
    add("more layers than records", [](BlobRecipe& s) { s.layers = 3; });
    add("thumbnail", [](BlobRecipe& s) { s.thumbnailFlag = 1; });
    // 1 << 30 is 1,073,741,824 bytes, far past the blob's end.
    add("description past the end", [](BlobRecipe& s) { s.descriptionLength = 1 << 30; });
    add("negative description", [](BlobRecipe& s) { s.descriptionLength = -1; });
    // A header width of 4 is smaller than the layer's 5.
    add("layer wider than the picture", [](BlobRecipe& s) { s.headerWidth = 4; });
    add("negative width", [](BlobRecipe& s) {
        s.headerWidth = -5;
        s.layerWidth = -5;
    });

    // Layer record
    add("record version 0", [](BlobRecipe& s) { s.recordVersion = 0; });
    add("not a picture layer", [](BlobRecipe& s) { s.layerKind = 1; });
    add("pixels flag 2", [](BlobRecipe& s) { s.pixelsFlag = 2; });
    // A layer that has a width but no pixels is refused. Only the empty picture may carry a pixels
    // flag of 0.
    add("wide layer without pixels", [](BlobRecipe& s) { s.pixelsFlag = 0; });
    add("layer pixel storage", [](BlobRecipe& s) { s.layerStorage = 1; });
    add("name past the record", [](BlobRecipe& s) { s.layerNameLength = 1 << 29; });
    add("negative name length", [](BlobRecipe& s) { s.layerNameLength = -2; });
    // A stream length one byte short leaves a byte the record does not account for.
    add("stream length short", [](BlobRecipe& s) { s.lengthDelta = -1; });
    add("stream length past the end", [](BlobRecipe& s) { s.lengthDelta = 1 << 30; });
    add("stream length negative", [](BlobRecipe& s) { s.lengthDelta = -(1 << 30); });

    // Sizes
    add("absurd size", [](BlobRecipe& s) {
        // 65,536 × 65,536 is 4,294,967,296 pixels.
        s.headerWidth = s.layerWidth = s.rawWidth = 1 << 16;
        s.headerHeight = s.layerHeight = s.rawHeight = 1 << 16;
    });
    // A single side of 65,537 is refused even though the height stays 3.
    add("side too long", [](BlobRecipe& s) { s.headerWidth = s.layerWidth = s.rawWidth = (1 << 16) + 1; });
    add("size overflowing 32 bits", [](BlobRecipe& s) {
        // 0x7fffffff squared does not fit in 32 bits, nor does either side times any pixel size.
        s.headerWidth = s.layerWidth = s.rawWidth = 0x7fffffff;
        s.headerHeight = s.layerHeight = s.rawHeight = 0x7fffffff;
    });
    // 200 megapixels cannot come out of a stream of a few dozen bytes: refused before allocating.
    add("size beyond the stream", [](BlobRecipe& s) {
        // 20,000 × 10,000 is 200,000,000 pixels.
        s.headerWidth = s.layerWidth = s.rawWidth = 20000;
        s.headerHeight = s.layerHeight = s.rawHeight = 10000;
    });

    // Pixel stream
    const QByteArray goodStream = zlibCompress(BlobRecipe(picture).rawBitmap());
    auto withStream = [&](const char* name, QByteArray stream) {
        BlobRecipe recipe(picture);
        recipe.stream = stream;
        QTest::newRow(name) << recipe.build();
    };
    {
        QByteArray s = goodStream;
        // Replacing the first byte of the zlib header makes the header fail zlib's own check.
        s[0] = char(0x79);
        withStream("bad zlib header", s);
    }
    {
        QByteArray s = goodStream;
        // zlib streams end with a 4-byte Adler-32 checksum, so flipping bits in the last byte
        // breaks only the checksum.
        s[s.size() - 1] = char(s[s.size() - 1] ^ 0x55);
        withStream("bad checksum", s);
    }
    {
        QByteArray s = goodStream;
        // Every third byte is inverted between the 2-byte header and the 4-byte checksum, so only
        // the deflate data is damaged.
        for (qsizetype i = 2; i < s.size() - 4; i += 3)
            s[i] = char(~s[i]);
        withStream("scrambled deflate data", s);
    }
    // Dropping six bytes removes the whole checksum and two bytes of data.
    withStream("stream cut short", goodStream.left(goodStream.size() - 6));
    withStream("not zlib", QByteArray(40, '\x42'));
    // Removing the 2-byte header and the 4-byte trailer leaves bare deflate data.
    withStream("raw deflate without zlib wrapper", goodStream.mid(2, goodStream.size() - 6));

    // Raw bitmap
    add("raw signature", [](BlobRecipe& s) { s.rawSignature = "TIEBITMAPRAX"; });
    add("raw version", [](BlobRecipe& s) { s.rawVersion = 2; });
    add("raw width differs", [](BlobRecipe& s) { s.rawWidth = 6; });
    add("raw height differs", [](BlobRecipe& s) { s.rawHeight = 2; });
    add("pixel format", [](BlobRecipe& s) { s.pixelFormat = 32; });
    add("row alignment", [](BlobRecipe& s) { s.alignment = 8; });
    add("palette", [](BlobRecipe& s) { s.palette = 1; });
    // The raster ends 16 bytes early.
    add("row missing", [](BlobRecipe& s) { s.rows.chop(16); });
    // Two bytes follow the raster, inside the stream.
    add("extra bytes", [](BlobRecipe& s) { s.rawTail = "zz"; });
    add("alpha flag without rows", [](BlobRecipe& s) { s.alphaFlag = 1; });
    add("alpha rows without flag", [](BlobRecipe& s) { s.alphaRows = QByteArray(3 * 8, '\x80'); });
    add("alpha rows with bad end flag", [](BlobRecipe& s) {
        s.alphaFlag = 1;
        s.alphaRows = QByteArray(3 * 8, '\x80');
        s.alphaEndFlag = 1;
    });

    // Vector section
    add("vector offset one short", [](BlobRecipe& s) { s.vectorOffsetDelta = -1; });
    add("vector offset one on", [](BlobRecipe& s) { s.vectorOffsetDelta = 1; });
    add("vector offset past the end", [](BlobRecipe& s) { s.vectorOffsetDelta = 1 << 20; });
    add("vector length", [](BlobRecipe& s) { s.vectorLengthDelta = 1; });
    // A single byte after the vector section's declared end is enough to refuse the blob.
    add("bytes after the end", [](BlobRecipe& s) { s.trailing = "x"; });
    add("negative object pictures", [](BlobRecipe& s) { s.objectPictures = -1; });
    // 1,000 object pictures cannot fit in the bytes that remain.
    add("object pictures past the end", [](BlobRecipe& s) { s.objectPictures = 1000; });
    add("object picture not a PNG", [](BlobRecipe& s) {
        s.objectPictures = 1;
        putInt32(s.objectPictureBytes, 1);
        s.objectPictureBytes += "not a png";
    });
    add("objects not zlib", [](BlobRecipe& s) { s.objectsStream = QByteArray("garbage!"); });
    add("objects stream empty", [](BlobRecipe& s) { s.objectsStream = QByteArray(); });
    // 1 MiB + 1 bytes of zeros, one byte over the bound that the 64 KiB row stays under.
    add("objects over a mebibyte",
        [](BlobRecipe& s) { s.objectsStream = zlibCompress(QByteArray((1 << 20) + 1, '\0')); });
}

void TestPictureBlob::damaged()
{
    QFETCH(QByteArray, blob);
    // Every damaged row must be refused in both layouts.
    QVERIFY(!PictureBlob::decode(blob));
    QVERIFY(!PictureBlob::decode(blob, PixelLayout::Bgr24));
}

void TestPictureBlob::truncatedAnywhere()
{
    // Every proper prefix of a blob is refused, for opaque and transparent pictures alike.
    for (const QImage& picture : {smallPicture(), pattern(9, 7, QImage::Format_ARGB32)}) {
        const QByteArray blob = PictureBlob::encode(picture);
        // The whole blob must decode, so a refused prefix is known to be refused for being cut,
        // not for its content.
        QVERIFY(PictureBlob::decode(blob));
        // Covers every length from 0 up to one byte short of the whole blob.
        for (qsizetype length = 0; length < blob.size(); ++length)
            QVERIFY2(!PictureBlob::decode(blob.left(length)), qPrintable(QString::number(length)));
    }
    // A larger picture, cut at many points through its pixel stream.
    const QByteArray blob = PictureBlob::encode(pattern(300, 200, QImage::Format_RGB32));
    // Every 997th length, starting at 0. Testing every prefix of this larger blob would take far
    // more decodes.
    for (qsizetype length = 0; length < blob.size(); length += 997)
        QVERIFY(!PictureBlob::decode(blob.left(length)));
}

void TestPictureBlob::fuzzCorpus()
{
    // The inputs the fuzzer kept (fuzz/blob_build.sh): whatever they are, decoding them must come
    // back, and what is accepted must survive a round trip.
    const QString folder = testData(QStringLiteral("blob-corpus"));
    QDirIterator files(folder, QDir::Files);
    int count = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // blobFromFuzzInput, from the tests' builder, turns each saved fuzzer input into a blob.
        const QByteArray blob = blobFromFuzzInput(file.readAll());
        for (PixelLayout layout : {PixelLayout::Rgb32, PixelLayout::Bgr24}) {
            const std::optional<QImage> picture = PictureBlob::decode(blob, layout);
            // Refused inputs and null pictures are only required to return. Each accepted,
            // non-null picture must survive encoding and decoding again.
            if (picture && !picture->isNull()) {
                const std::optional<QImage> again = PictureBlob::decode(PictureBlob::encode(*picture));
                QVERIFY(again);
                QVERIFY(samePixels(*again, picture->convertToFormat(QImage::Format_ARGB32)));
            }
        }
        // Decoded for showing small: refused whenever the whole decode refuses, and the whole
        // picture's size reported.
        const std::optional<PictureBlob::Shown> shown
            = PictureBlob::decodeForShowing(blob, QSize(1, 1), PixelLayout::Bgr24);
        // The check runs one way: when decodeForShowing accepts, the whole decode must accept too
        // and give the reported size.
        if (shown) {
            const std::optional<QImage> whole = PictureBlob::decode(blob);
            QVERIFY(whole);
            QCOMPARE(shown->wholeSize, whole->size());
        }
        ++count;
    }
    // An empty or missing folder skips the test instead of passing it silently.
    if (count == 0)
        QSKIP("no fuzz corpus in tests/fixtures/blob-corpus");
    qInfo("%d corpus inputs decoded", count);
}

void TestPictureBlob::originalRoundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addRow("png") << fileOf(pattern(37, 21, QImage::Format_RGB32), "png");
    QTest::addRow("png with transparency") << fileOf(pattern(9, 7, QImage::Format_ARGB32), "png");
    QTest::addRow("jpeg") << fileOf(pattern(64, 48, QImage::Format_RGB32), "jpeg");
    // A JPEG whose orientation tag turns the picture. PictureFile::decode supplies the expected,
    // turned pixels.
    QTest::addRow("jpeg turned by its tag") << oriented::jpeg(6);
    QTest::addRow("bmp") << fileOf(pattern(3, 5, QImage::Format_RGB32), "bmp");
    QTest::addRow("tiff") << fileOf(pattern(8, 2, QImage::Format_RGB32), "tiff");
}

void TestPictureBlob::originalRoundTrip()
{
    QFETCH(QByteArray, file);
    // The expected pixels come from PictureFile::decode, so the blob must agree with that decoder,
    // orientation included.
    const std::optional<QImage> expected = PictureFile::decode(file);
    QVERIFY(expected);
    const QByteArray blob = PictureBlob::encodeOriginal(file, expected->size());
    QVERIFY(PictureBlob::keepsOriginal(blob));
    // keepsOriginal tells blobs that hold a file apart from ordinary raster blobs.
    QVERIFY(!PictureBlob::keepsOriginal(PictureBlob::encode(*expected)));

    // Field by field what the tests' own writer makes of the same file.
    // (The vector section's zlib stream may differ in its bytes between writers.)
    const BlobRecipe recipe = originalFileRecipe(file, expected->width(), expected->height());
    const qsizetype vectorOffset = qFromLittleEndian<qint32>(blob.constData());
    // Both sides get their GUID blanked, since each blob gets its own. Only bytes before the
    // vector section are compared.
    QCOMPARE(withoutGuid(blob).left(vectorOffset), withoutGuid(recipe.build()).left(vectorOffset));
    QCOMPARE(PictureBlob::originalFile(blob), std::optional<QByteArray>(file));
    // A raster blob holds no original file.
    QVERIFY(!PictureBlob::originalFile(PictureBlob::encode(*expected)));

    for (PixelLayout layout : {PixelLayout::Rgb32, PixelLayout::Bgr24}) {
        const std::optional<QImage> picture = PictureBlob::decode(blob, layout);
        QVERIFY(picture);
        // Unlike raster blobs, original-file blobs never come back as BGR888, even with the Bgr24
        // layout.
        QVERIFY(picture->format() == QImage::Format_RGB32 || picture->format() == QImage::Format_ARGB32);
        QVERIFY(samePixels(*picture, expected->convertToFormat(picture->format())));
    }
}

void TestPictureBlob::damagedOriginal_data()
{
    QTest::addColumn<QByteArray>("blob");
    const QByteArray png = fileOf(pattern(37, 21, QImage::Format_RGB32), "png");
    const QByteArray jpeg = fileOf(pattern(64, 48, QImage::Format_RGB32), "jpeg");
    // Builds a recipe that keeps `file` with the declared size `w`×`h`, lets `change` alter it,
    // and returns the blob.
    auto blobOf = [](const QByteArray& file, int w, int h, auto&& change) {
        BlobRecipe recipe = originalFileRecipe(file, w, h);
        change(recipe);
        return recipe.build();
    };
    auto flipped = [](QByteArray bytes, qsizetype at) {
        // XOR with 0x20 flips a single bit, so the file keeps its length.
        bytes[at] = char(bytes[at] ^ 0x20);
        return bytes;
    };
    // The checksum of the intact file. The rows below pair it with altered bytes, so the stored
    // checksum no longer matches.
    const quint32 pngChecksum = quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData()), uInt(png.size())));
    const quint32 jpegChecksum = quint32(crc32(0, reinterpret_cast<const Bytef*>(jpeg.constData()), uInt(jpeg.size())));
    auto none = [](BlobRecipe&) {};

    QTest::addRow("byte changed in the file") << blobOf(png, 37, 21, [&](BlobRecipe& r) {
        r.originalFile = flipped(png, png.size() / 2);
        r.fileChecksum = pngChecksum;
    });
    QTest::addRow("jpeg byte changed") << blobOf(jpeg, 64, 48, [&](BlobRecipe& r) {
        r.originalFile = flipped(jpeg, jpeg.size() / 2);
        r.fileChecksum = jpegChecksum;
    });
    QTest::addRow("file cut short") << blobOf(png, 37, 21, [&](BlobRecipe& r) {
        r.originalFile = png.left(png.size() - 20);
        r.fileChecksum = pngChecksum;
    });
    QTest::addRow("jpeg cut short") << blobOf(jpeg, 64, 48, [&](BlobRecipe& r) {
        r.originalFile = jpeg.left(jpeg.size() / 2);
        r.fileChecksum = jpegChecksum;
    });
    // The recipe computes the checksum from the cut file, so the checksum matches. The file itself
    // must still fail to decode.
    QTest::addRow("png cut short, checksum to match") << blobOf(png.left(png.size() - 20), 37, 21, none);
    QTest::addRow("jpeg cut short, checksum to match") << blobOf(jpeg.left(jpeg.size() / 2), 64, 48, none);
    QTest::addRow("checksum wrong") << blobOf(png, 37, 21, [](BlobRecipe& r) { r.fileChecksum = 0; });
    // The PNG is 37 pixels wide, one more than declared.
    QTest::addRow("declared width wrong") << blobOf(png, 36, 21, none);
    // Width and height are swapped against the real 37×21.
    QTest::addRow("declared size turned") << blobOf(png, 21, 37, none);
    QTest::addRow("not a picture") << blobOf(QByteArray("plain text, no picture"), 4, 4, none);
    QTest::addRow("empty file") << blobOf(QByteArray(), 1, 1, none);
    QTest::addRow("header says raster") << blobOf(png, 37, 21, [](BlobRecipe& r) { r.storage = -1; });
    QTest::addRow("layer says raster") << blobOf(png, 37, 21, [](BlobRecipe& r) { r.layerStorage = -1; });
    // 7 is neither the original-file code nor the raster -1.
    QTest::addRow("unknown storage code") << blobOf(png, 37, 21, [](BlobRecipe& r) { r.storage = r.layerStorage = 7; });
    QTest::addRow("no pixels") << blobOf(png, 37, 21, [](BlobRecipe& r) { r.pixelsFlag = 0; });
    // The declared length runs one byte past the record.
    QTest::addRow("length past the record") << blobOf(png, 37, 21, [](BlobRecipe& r) { r.lengthDelta = 1; });
    const QByteArray whole = blobOf(png, 37, 21, none);
    // Cut halfway through, inside the embedded PNG.
    QTest::addRow("blob cut in the file") << whole.left(whole.size() / 2);
}

void TestPictureBlob::damagedOriginal()
{
    QFETCH(QByteArray, blob);
    QVERIFY(!PictureBlob::decode(blob));
    // Refused in both layouts, like the raster damaged rows.
    QVERIFY(!PictureBlob::decode(blob, PixelLayout::Bgr24));
    QVERIFY(!PictureBlob::originalFile(blob) || !PictureBlob::decode(blob));
}

MORVANA_GUILESS_TEST_MAIN(TestPictureBlob)
#include "test_pictureblob.moc"
