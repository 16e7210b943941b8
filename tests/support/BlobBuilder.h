#pragma once
// An independent writer of picture blobs for the tests, following docs/picture-blob.md field by
// field with zlib (not the library's libdeflate). Every field can be set, so the tests can make
// well-formed blobs the library did not write and damaged blobs of every kind.

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <cstring>

#include <zlib.h>

#include <optional>

namespace blobtest {

inline void putInt32(QByteArray& out, qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

inline void putDouble(QByteArray& out, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    out.append(b, 8);
}

inline QByteArray zlibCompress(const QByteArray& data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), level);
    out.resize(qsizetype(size));
    return out;
}

/// Inflates a zlib stream whose inflated size is not known; nullopt when it is not one.
inline std::optional<QByteArray> zlibInflate(const QByteArray& stream)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        return std::nullopt;
    return out;
}

/// 24-bit B, G, R rows padded to 32 bits, and one alpha byte a pixel padded to 32 bits.
inline QByteArray colourRows(const QImage& picture)
{
    QByteArray rows;
    const int stride = (picture.width() * 3 + 3) / 4 * 4;
    for (int y = 0; y < picture.height(); ++y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            row[3 * x] = char(qBlue(p));
            row[3 * x + 1] = char(qGreen(p));
            row[3 * x + 2] = char(qRed(p));
        }
        rows += row;
    }
    return rows;
}

inline QByteArray alphaRows(const QImage& picture)
{
    QByteArray rows;
    const int stride = (picture.width() + 3) / 4 * 4;
    for (int y = 0; y < picture.height(); ++y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < picture.width(); ++x)
            row[x] = char(qAlpha(picture.pixel(x, y)));
        rows += row;
    }
    return rows;
}

/// Every field of a blob; the defaults give a well-formed blob of `picture`.
struct BlobRecipe {
    explicit BlobRecipe(const QImage& picture, bool withAlpha = false)
        : width(picture.width())
        , height(picture.height())
        , rows(colourRows(picture))
        , alphaFlag(withAlpha ? 1 : 0)
        , alphaRows(withAlpha ? blobtest::alphaRows(picture) : QByteArray())
    { }

    int width;
    int height;

    // Raster section
    QByteArray rasterSignature = "IMAGEENLAYERS";
    qint32 version = 9030;
    qint32 storage = -1;
    qint32 layers = 1;
    std::optional<qint32> headerWidth;
    std::optional<qint32> headerHeight;
    qint32 descriptionLength = 0;
    QByteArray description;
    quint8 firstLayerFlag = 1;
    quint8 thumbnailFlag = 0;
    QByteArray extraLayers; // whole further layer records

    // Layer record
    qint32 recordVersion = 9030;
    qint32 layerKind = 0;
    std::optional<qint32> layerWidth;
    std::optional<qint32> layerHeight;
    QByteArray layerName; // UTF-16LE
    std::optional<qint32> layerNameLength;
    quint8 pixelsFlag = 1;
    qint32 layerStorage = -1;
    qint32 lengthDelta = 0;

    // Raw bitmap
    QByteArray rawSignature = "TIEBITMAPRAW";
    qint32 rawVersion = 1;
    qint32 palette = 0;
    std::optional<qint32> rawWidth;
    std::optional<qint32> rawHeight;
    quint8 pixelFormat = 24;
    qint32 alignment = 32;
    QByteArray rows;
    quint8 alphaFlag;
    QByteArray alphaRows;
    quint8 alphaEndFlag = 0;
    QByteArray rawTail; // after the alpha part
    std::optional<QByteArray> stream; // replaces the compressed raw bitmap

    // A kept picture file in place of the raw bitmap (see originalFileRecipe)
    std::optional<QByteArray> originalFile;
    std::optional<quint32> fileChecksum; // CRC-32 of originalFile unless set

    // Vector section
    qint32 vectorOffsetDelta = 0;
    QByteArray vectorSignature = "IEV";
    quint8 vectorVersion = 0x57;
    qint32 vectorLengthDelta = 0;
    qint32 objectPictures = 0;
    QByteArray objectPictureBytes;
    std::optional<QByteArray> objectsStream;
    QByteArray trailing;

    QByteArray rawBitmap() const
    {
        QByteArray raw = rawSignature;
        putInt32(raw, rawVersion);
        putInt32(raw, palette);
        raw.append(QByteArray(3 * std::max(0, palette), '\0'));
        putInt32(raw, rawWidth.value_or(width));
        putInt32(raw, rawHeight.value_or(height));
        raw.append(char(pixelFormat));
        raw.append('\0');
        putInt32(raw, 0);
        putDouble(raw, 0.0);
        putDouble(raw, 255.0);
        raw.append(QByteArray(16, '\0'));
        raw.append('\0');
        putInt32(raw, 0);
        putInt32(raw, alignment);
        raw += rows;
        raw.append(char(alphaFlag));
        if (!alphaRows.isEmpty()) {
            raw += alphaRows;
            raw.append(char(alphaEndFlag));
        }
        raw += rawTail;
        return raw;
    }

    QByteArray build() const
    {
        QByteArray blob;
        putInt32(blob, 0);
        blob += rasterSignature;
        putInt32(blob, version);
        putInt32(blob, storage);
        putInt32(blob, layers);
        putInt32(blob, headerWidth.value_or(width));
        putInt32(blob, headerHeight.value_or(height));
        putInt32(blob, descriptionLength);
        blob += description;
        blob.append(char(firstLayerFlag));
        blob.append(char(thumbnailFlag));

        QByteArray record;
        putInt32(record, 0);
        putInt32(record, recordVersion);
        putInt32(record, layerKind);
        record.append(QByteArray(16, '\x5a'));
        putInt32(record, 0);
        putInt32(record, 0);
        putInt32(record, layerWidth.value_or(width));
        putInt32(record, layerHeight.value_or(height));
        record.append('\1');
        putInt32(record, 255);
        putDouble(record, 0.0);
        putInt32(record, layerNameLength.value_or(qint32(layerName.size() / 2)));
        record += layerName;
        record.append(QByteArray(13 + 9, '\0'));
        putDouble(record, 1.0);
        putDouble(record, 1.0);
        if (originalFile) {
            const quint32 crc = fileChecksum.value_or(quint32(
                crc32(0, reinterpret_cast<const Bytef*>(originalFile->constData()), uInt(originalFile->size()))));
            putInt32(record, qint32(crc));
            putInt32(record, 0);
        } else {
            record.append(QByteArray(8, '\0'));
        }
        record.append('\0');
        record.append('\0');
        record.append(char(pixelsFlag));
        putInt32(record, layerStorage);
        if (pixelsFlag == 1) {
            const QByteArray compressed = originalFile ? *originalFile : stream.value_or(zlibCompress(rawBitmap()));
            putInt32(record, qint32(compressed.size()) + lengthDelta);
            record += compressed;
        }
        qToLittleEndian(qint32(record.size()), record.data());
        blob += record;
        blob += extraLayers;

        const qint32 vectorOffset = qint32(blob.size());
        qToLittleEndian(vectorOffset + vectorOffsetDelta, blob.data());
        QByteArray vector = vectorSignature;
        vector.append(char(vectorVersion));
        putInt32(vector, 0);
        vector.append(QByteArray(8, '\0'));
        putInt32(vector, objectPictures);
        vector += objectPictureBytes;
        QByteArray count;
        putInt32(count, 0);
        vector += objectsStream.value_or(zlibCompress(count));
        qToLittleEndian(qint32(vector.size()) + vectorLengthDelta, vector.data() + 4);
        blob += vector;
        blob += trailing;
        return blob;
    }
};

/// The storage code of a blob that keeps a picture file ("MVOF").
constexpr qint32 kOriginalFileStorage = 0x464F564D;

/// A well-formed blob recipe keeping `file` for a picture of `width` x `height` (upright).
inline BlobRecipe originalFileRecipe(const QByteArray& file, int width, int height)
{
    BlobRecipe recipe{QImage(1, 1, QImage::Format_RGB32)};
    recipe.width = width;
    recipe.height = height;
    recipe.storage = kOriginalFileStorage;
    recipe.layerStorage = kOriginalFileStorage;
    recipe.originalFile = file;
    return recipe;
}

/// The blob a fuzzer input stands for (fuzz/blob_fuzzer.cpp, and the corpus test). A first byte
/// that is even (2 excepted): the rest is the blob as it stands. Odd: the rest is a width - 1, a height - 1, an
/// alpha flag, a zlib level and the raw bitmap of an otherwise well-formed blob, so that fuzzing
/// reaches the checks behind the zlib stream. First byte 2: a width - 1, a height - 1 and the
/// bytes of a picture file kept in an otherwise well-formed blob (checksum right), so that the
/// file decoders are reached. Empty for inputs too short for their kind.
inline QByteArray blobFromFuzzInput(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    if (input[0] == 2) {
        if (input.size() < 4)
            return {};
        return originalFileRecipe(input.mid(3), 1 + quint8(input[1]), 1 + quint8(input[2])).build();
    }
    if ((input[0] & 1) == 0)
        return input.mid(1);
    if (input.size() < 5)
        return {};
    BlobRecipe recipe{QImage(1, 1, QImage::Format_RGB32)};
    recipe.width = 1 + quint8(input[1]) % 64;
    recipe.height = 1 + quint8(input[2]) % 64;
    recipe.alphaFlag = input[3] & 1;
    recipe.stream = zlibCompress(input.mid(5), quint8(input[4]) % 10);
    return recipe.build();
}

} // namespace blobtest
