#include "PictureBlob.h"

#include "PictureFile.h"
#include "PixelMemory.h"

#include <QUuid>
#include <QtEndian>

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the pixel packing below relies on QImage's 32-bit pixels being stored B, G, R, A");

namespace PictureBlob {

namespace {

// --- Framing constants (see docs/picture-blob.md) -----------------------------------------------

constexpr char kRasterSignature[] = "IMAGEENLAYERS";
constexpr int kRasterSignatureSize = 13;
constexpr char kRawSignature[] = "TIEBITMAPRAW";
constexpr int kRawSignatureSize = 12;
constexpr char kVectorSignature[] = "IEV";
constexpr int kVectorSignatureSize = 3;

constexpr qint32 kRasterVersion = 9030;
constexpr qint32 kRawZlibStorage = -1;
constexpr qint32 kPictureLayerKind = 0;
constexpr quint8 kVectorVersion = 0x57;
constexpr quint8 kOldestVectorVersion = 0x31;

constexpr qint32 kRawFormatVersion = 1;
constexpr quint8 kPixelFormatBgr24 = 24;
constexpr qint32 kRowAlignmentBits = 32;
constexpr double kBlackPoint = 0.0;
constexpr double kWhitePoint = 255.0;
constexpr qint32 kOpaqueLayer = 255;

/// Bytes of the raw bitmap before its first row (no palette).
constexpr int kRawHeaderSize = kRawSignatureSize + 4 + 4 + 4 + 4 + 1 + 1 + 4 + 16 + 16 + 1 + 4 + 4;
static_assert(kRawHeaderSize == 75);

/// Layer properties without a name: position, size, visibility, opacity, rotation, name length,
/// shadow (flag, radius, offset, colour) and glow (flag, size, colour).
constexpr int kLayerPropertiesSize = 4 * 4 + 1 + 4 + 8 + 4 + (1 + 4 + 4 + 4) + (1 + 4 + 4);
static_assert(kLayerPropertiesSize == 55);
constexpr int kGuidSize = 16;
constexpr int kMagnificationSize = 24;
/// A layer record up to and including its pixel storage code.
constexpr int kLayerHeadSize = 4 + 4 + 4 + kGuidSize + kLayerPropertiesSize + kMagnificationSize + 1 + 1 + 1 + 4;
/// Vector section bytes before its object pictures: signature, version, length, settings.
constexpr int kVectorHeadSize = kVectorSignatureSize + 1 + 4 + 8;

/// Deflate cannot expand its input more than about 1032 times (a 258-byte match in two bits);
/// a declared size beyond that cannot be what the stream holds.
constexpr qint64 kMaxInflateRatio = 1032;
constexpr qint64 kInflateSlack = 1024;
/// The vector objects are never written by this program; a stream bigger than this is refused.
constexpr qsizetype kMaxVectorObjectsSize = qsizetype(1) << 20;

/// Room in front of the pixels of a decoded picture, for the raw bitmap header to be inflated
/// into; a multiple of 64 so the rows stay aligned.
constexpr qsizetype kFrontRoom = 128;
static_assert(kFrontRoom >= kRawHeaderSize && kFrontRoom % 64 == 0);

qint64 colourStride(qint64 width)
{
    return (width * 3 + 3) / 4 * 4;
}
qint64 alphaStride(qint64 width)
{
    return (width + 3) / 4 * 4;
}

// --- Compressors, one of each per thread --------------------------------------------------------

struct DeflateDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_compressor* compressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, DeflateDeleter> c(
        libdeflate_alloc_compressor(kCompressionLevel));
    return c.get();
}

libdeflate_decompressor* decompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DeflateDeleter> d(libdeflate_alloc_decompressor());
    return d.get();
}

// --- Byte writing and reading -------------------------------------------------------------------

/// Writes little-endian values at a cursor in a buffer the caller has sized.
class Writer
{
public:
    explicit Writer(unsigned char* at)
        : m_at(at)
    { }
    void bytes(const void* data, std::size_t size)
    {
        std::memcpy(m_at, data, size);
        m_at += size;
    }
    void zeros(std::size_t size)
    {
        std::memset(m_at, 0, size);
        m_at += size;
    }
    void u8(quint8 v) { *m_at++ = v; }
    void i32(qint32 v)
    {
        qToLittleEndian(v, m_at);
        m_at += 4;
    }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        qToLittleEndian(bits, m_at);
        m_at += 8;
    }
    unsigned char* position() const { return m_at; }

private:
    unsigned char* m_at;
};

/// Reads little-endian values from a byte range; every read checks the range and a failed read
/// leaves the reader failed for good.
class Reader
{
public:
    Reader(const unsigned char* data, qsizetype size, qsizetype position = 0)
        : m_data(data)
        , m_size(size)
        , m_pos(position)
    {
        if (m_pos < 0 || m_pos > m_size)
            m_ok = false;
    }

    bool ok() const { return m_ok; }
    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_ok ? m_size - m_pos : 0; }

    bool skip(qint64 count)
    {
        if (!m_ok || count < 0 || count > m_size - m_pos)
            return m_ok = false;
        m_pos += qsizetype(count);
        return true;
    }
    bool expect(const char* text, int size)
    {
        if (!m_ok || size > m_size - m_pos || std::memcmp(m_data + m_pos, text, size) != 0)
            return m_ok = false;
        m_pos += size;
        return true;
    }
    quint8 u8()
    {
        if (!m_ok || m_size - m_pos < 1) {
            m_ok = false;
            return 0;
        }
        return m_data[m_pos++];
    }
    qint32 i32()
    {
        if (!m_ok || m_size - m_pos < 4) {
            m_ok = false;
            return 0;
        }
        const qint32 v = qFromLittleEndian<qint32>(m_data + m_pos);
        m_pos += 4;
        return v;
    }
    quint32 u32BigEndian()
    {
        if (!m_ok || m_size - m_pos < 4) {
            m_ok = false;
            return 0;
        }
        const quint32 v = qFromBigEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return v;
    }

private:
    const unsigned char* m_data;
    qsizetype m_size;
    qsizetype m_pos;
    bool m_ok = true;
};

// --- Row packing --------------------------------------------------------------------------------

/// 32-bit pixels (B, G, R, X bytes) to 24-bit B, G, R bytes.
void packRow(const unsigned char* src, unsigned char* dst, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4, src += 16, dst += 12) {
        quint32 p[4];
        std::memcpy(p, src, 16);
        const quint32 out[3] = {(p[0] & 0xffffffu) | (p[1] << 24), ((p[1] >> 8) & 0xffffu) | (p[2] << 16),
                                ((p[2] >> 16) & 0xffu) | (p[3] << 8)};
        std::memcpy(dst, out, 12);
    }
    for (; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

/// 24-bit B, G, R bytes to opaque 32-bit pixels. Safe when `dst` runs behind `src` in the same
/// buffer, as long as it never overtakes it: every group of pixels is read before it is written.
void unpackRow(const unsigned char* src, unsigned char* dst, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4, src += 12, dst += 16) {
        quint32 a[3];
        std::memcpy(a, src, 12);
        const quint32 p[4] = {0xff000000u | (a[0] & 0xffffffu), 0xff000000u | (a[0] >> 24) | ((a[1] & 0xffffu) << 8),
                              0xff000000u | (a[1] >> 16) | ((a[2] & 0xffu) << 16), 0xff000000u | (a[2] >> 8)};
        std::memcpy(dst, p, 16);
    }
    for (; x < width; ++x, src += 3, dst += 4) {
        const quint32 p = 0xff000000u | src[0] | (quint32(src[1]) << 8) | (quint32(src[2]) << 16);
        std::memcpy(dst, &p, 4);
    }
}

/// 24-bit B, G, R bytes and an alpha byte per pixel to 32-bit ARGB pixels (same overlap rule as
/// unpackRow; the alpha rows must lie outside the written range).
void unpackRowWithAlpha(const unsigned char* src, const unsigned char* alpha, unsigned char* dst, int width)
{
    for (int x = 0; x < width; ++x, src += 3, dst += 4) {
        const quint32 p = src[0] | (quint32(src[1]) << 8) | (quint32(src[2]) << 16) | (quint32(alpha[x]) << 24);
        std::memcpy(dst, &p, 4);
    }
}

/// Whether every pixel of an ARGB32 picture is fully opaque.
bool fullyOpaque(const QImage& argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        quint32 all = 0xff000000u;
        for (int x = 0; x < argb.width(); ++x)
            all &= row[x];
        if (all != 0xff000000u)
            return false;
    }
    return true;
}

// --- Encoding -----------------------------------------------------------------------------------

struct RawBitmap {
    PixelMemory::Block block;
    qsizetype size = 0;
};

void writeRawHeader(unsigned char* at, int width, int height)
{
    Writer w(at);
    w.bytes(kRawSignature, kRawSignatureSize);
    w.i32(kRawFormatVersion);
    w.i32(0); // palette entries
    w.i32(width);
    w.i32(height);
    w.u8(kPixelFormatBgr24);
    w.u8(0); // reserved
    w.i32(0); // palette entries in use
    w.f64(kBlackPoint);
    w.f64(kWhitePoint);
    w.zeros(16); // channel offsets
    w.u8(0); // channel offsets not used
    w.i32(0); // contrast
    w.i32(kRowAlignmentBits);
}

/// Fills the colour rows of the raw bitmap from `picture` (any format without transparency, or
/// ARGB32 whose alpha is left out).
void writeColourRows(const QImage& picture, unsigned char* rows, qsizetype stride)
{
    const int width = picture.width();
    const int height = picture.height();
    const qsizetype used = qsizetype(width) * 3;
    auto padRow = [&](unsigned char* row) { std::memset(row + used, 0, stride - used); };

    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: // only reached when fully opaque
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows + y * stride;
            packRow(picture.constScanLine(y), row, width);
            padRow(row);
        }
        return;
    case QImage::Format_BGR888:
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows + y * stride;
            std::memcpy(row, picture.constScanLine(y), used);
            padRow(row);
        }
        return;
    case QImage::Format_RGB888:
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows + y * stride;
            const unsigned char* src = picture.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
            padRow(row);
        }
        return;
    default:
        // Other formats are converted a strip at a time, so no full-size copy is made.
        constexpr int kStrip = 64;
        for (int top = 0; top < height; top += kStrip) {
            const int count = std::min(kStrip, height - top);
            const QImage strip = picture.copy(0, top, width, count).convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < count; ++y) {
                unsigned char* row = rows + (top + y) * stride;
                packRow(strip.constScanLine(y), row, width);
                padRow(row);
            }
        }
        return;
    }
}

std::optional<RawBitmap> rawBitmapOf(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    if (qint64(width) * height > kMaxPixels || width > kMaxSide || height > kMaxSide)
        return std::nullopt;

    QImage source = picture;
    bool withAlpha = false;
    if (picture.hasAlphaChannel()) {
        if (source.format() != QImage::Format_ARGB32)
            source = source.convertToFormat(QImage::Format_ARGB32);
        if (source.isNull())
            return std::nullopt;
        withAlpha = !fullyOpaque(source);
    }

    const qint64 cStride = colourStride(width);
    const qint64 aStride = alphaStride(width);
    const qint64 size = kRawHeaderSize + height * cStride + 1 + (withAlpha ? height * aStride + 1 : 0);
    RawBitmap raw{PixelMemory::Block(std::size_t(size)), qsizetype(size)};
    if (raw.block.isNull())
        return std::nullopt;

    unsigned char* at = raw.block.data();
    writeRawHeader(at, width, height);
    unsigned char* rows = at + kRawHeaderSize;
    writeColourRows(source, rows, cStride);
    unsigned char* tail = rows + height * cStride;
    *tail++ = withAlpha ? 1 : 0;
    if (withAlpha) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* src = source.constScanLine(y);
            unsigned char* row = tail + y * aStride;
            for (int x = 0; x < width; ++x)
                row[x] = src[4 * x + 3];
            std::memset(row + width, 0, aStride - width);
        }
        tail += height * aStride;
        *tail++ = 0; // alpha rows not premultiplied into the colour rows
    }
    return raw;
}

void writeGuid(Writer& w)
{
    // Stored as a Windows GUID: the first three fields little-endian.
    const QUuid id = QUuid::createUuid();
    w.i32(qint32(id.data1));
    unsigned char shorts[4];
    qToLittleEndian(id.data2, shorts);
    qToLittleEndian(id.data3, shorts + 2);
    w.bytes(shorts, 4);
    w.bytes(id.data4, 8);
}

void writeLayerProperties(Writer& w, int width, int height)
{
    w.i32(0); // left
    w.i32(0); // top
    w.i32(width);
    w.i32(height);
    w.u8(1); // visible
    w.i32(kOpaqueLayer);
    w.f64(0.0); // rotation, degrees
    w.i32(0); // name length, UTF-16 code units
    w.u8(0); // no shadow
    w.i32(0); // shadow radius
    w.i32(0); // shadow offset
    w.i32(0); // shadow colour
    w.u8(0); // no glow
    w.i32(0); // glow size
    w.i32(0); // glow colour
}

/// The zlib stream of the vector objects: an object count of 0.
QByteArray emptyObjectsStream()
{
    const unsigned char count[4] = {0, 0, 0, 0};
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor(), 4)), Qt::Uninitialized);
    const std::size_t n = libdeflate_zlib_compress(compressor(), count, 4, out.data(), out.size());
    out.resize(qsizetype(n));
    return out;
}

/// What the layer record carries: a raw bitmap to deflate, a picture file to keep, or nothing.
struct Payload {
    const RawBitmap* raw = nullptr;
    const QByteArray* file = nullptr;

    bool any() const { return raw || file; }
    qint32 storage() const { return file ? kOriginalFileStorage : kRawZlibStorage; }
};

/// The whole blob around its payload.
QByteArray assemble(int width, int height, const Payload& payload)
{
    const RawBitmap* raw = payload.raw;
    const QByteArray* file = payload.file;
    const qsizetype prefixSize = 4 + kRasterSignatureSize + 4 * 6 + 1 + 1 + kLayerHeadSize + (payload.any() ? 4 : 0);
    const std::size_t bound = raw ? libdeflate_zlib_compress_bound(compressor(), std::size_t(raw->size))
                                  : (file ? std::size_t(file->size()) : 0);
    const QByteArray objects = emptyObjectsStream();
    const qsizetype vectorSize = kVectorHeadSize + 4 + objects.size();
    const qint64 capacity = qint64(prefixSize) + qint64(bound) + vectorSize;
    if (objects.isEmpty() || capacity > std::numeric_limits<qint32>::max())
        return {};

    QByteArray blob(qsizetype(capacity), Qt::Uninitialized);
    PixelMemory::adviseHugePages(blob.data(), std::size_t(blob.size()));
    auto* base = reinterpret_cast<unsigned char*>(blob.data());
    Writer w(base);
    w.i32(0); // vector offset, filled in below
    w.bytes(kRasterSignature, kRasterSignatureSize);
    w.i32(kRasterVersion);
    w.i32(payload.storage());
    w.i32(1); // layers
    w.i32(width);
    w.i32(height);
    w.i32(0); // description length
    w.u8(1); // the first layer is the background
    w.u8(0); // no thumbnail

    unsigned char* record = w.position();
    w.i32(0); // record length, filled in below
    w.i32(kRasterVersion);
    w.i32(kPictureLayerKind);
    writeGuid(w);
    writeLayerProperties(w, width, height);
    w.f64(1.0); // horizontal zoom of the layer
    w.f64(1.0); // vertical zoom
    if (file) {
        // The kept file has no checksum of its own that every format checks: ours goes here.
        w.i32(qint32(libdeflate_crc32(0, file->constData(), std::size_t(file->size()))));
        w.zeros(4);
    } else {
        w.zeros(8); // reserved
    }
    w.u8(0); // resampling filter: none
    w.u8(0); // not resampled
    w.u8(payload.any() ? 1 : 0);
    w.i32(payload.storage());

    if (file) {
        w.i32(qint32(file->size()));
        w.bytes(file->constData(), std::size_t(file->size()));
    } else if (raw) {
        unsigned char* lengthField = w.position();
        w.i32(0);
        const std::size_t n
            = libdeflate_zlib_compress(compressor(), raw->block.data(), std::size_t(raw->size), w.position(), bound);
        if (n == 0)
            return {};
        qToLittleEndian(qint32(n), lengthField);
        w = Writer(w.position() + n);
    }
    qToLittleEndian(qint32(w.position() - record), record);

    const qint32 vectorOffset = qint32(w.position() - base);
    qToLittleEndian(vectorOffset, base);
    w.bytes(kVectorSignature, kVectorSignatureSize);
    w.u8(kVectorVersion);
    w.i32(qint32(vectorSize));
    w.zeros(8); // vector settings
    w.i32(0); // object pictures
    w.bytes(objects.constData(), std::size_t(objects.size()));

    blob.resize(qsizetype(w.position() - base));
    blob.squeeze();
    return blob;
}

// --- Decoding -----------------------------------------------------------------------------------

/// Where the first layer's pixels are, as found in the framing.
struct LayerInfo {
    int width = 0;
    int height = 0;
    bool hasPixels = false;
    qint32 storage = kRawZlibStorage;
    quint32 fileChecksum = 0;
    qsizetype streamOffset = 0;
    qsizetype streamLength = 0;
};

/// Reads the first layer record at the reader's position, leaving the reader after it.
std::optional<LayerInfo> readFirstLayer(Reader& r, const unsigned char* data, int maxWidth, int maxHeight,
                                        qint32 headerStorage)
{
    const qsizetype start = r.position();
    const qint32 recordLength = r.i32();
    if (!r.ok() || recordLength < kLayerHeadSize || recordLength - 4 > r.remaining())
        return std::nullopt;
    const qsizetype end = start + recordLength;
    Reader rec(data, end, r.position());
    const qint32 version = rec.i32();
    const qint32 kind = rec.i32();
    rec.skip(kGuidSize);
    rec.i32(); // left
    rec.i32(); // top
    LayerInfo layer;
    layer.width = rec.i32();
    layer.height = rec.i32();
    rec.u8(); // visible
    rec.i32(); // opacity
    rec.skip(8); // rotation
    const qint32 nameLength = rec.i32();
    rec.skip(qint64(nameLength) * 2);
    rec.skip(1 + 4 + 4 + 4 + 1 + 4 + 4); // shadow and glow
    rec.skip(kMagnificationSize - 8);
    layer.fileChecksum = quint32(rec.i32()); // reserved in a raster blob
    rec.skip(4);
    rec.u8(); // resampling filter
    rec.u8(); // resampling flag
    const quint8 pixelsFlag = rec.u8();
    layer.storage = rec.i32();
    if (!rec.ok() || version <= 0 || kind != kPictureLayerKind || layer.storage != headerStorage
        || (layer.storage == kOriginalFileStorage && pixelsFlag != 1) || pixelsFlag > 1 || layer.width < 0
        || layer.height < 0 || layer.width > maxWidth || layer.height > maxHeight)
        return std::nullopt;

    layer.hasPixels = pixelsFlag == 1;
    if (layer.hasPixels) {
        const qint32 length = rec.i32();
        if (!rec.ok() || length <= 0 || length != rec.remaining() || layer.width < 1 || layer.height < 1)
            return std::nullopt;
        layer.streamOffset = rec.position();
        layer.streamLength = length;
        rec.skip(length);
    } else if (layer.width > 1) {
        // Only an empty layer goes without pixels.
        return std::nullopt;
    }
    if (rec.position() != end)
        return std::nullopt;
    r.skip(recordLength - 4);
    return layer;
}

/// Steps over a PNG file by walking its chunks up to IEND.
bool skipPng(Reader& r)
{
    static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    if (!r.expect(kPngSignature, 8))
        return false;
    while (r.ok()) {
        const quint32 length = r.u32BigEndian();
        const quint32 type = r.u32BigEndian();
        if (!r.ok() || length > 0x7fffffffu || !r.skip(qint64(length) + 4))
            return false;
        if (type == 0x49454e44u) // "IEND"
            return true;
    }
    return false;
}

enum class VectorSection { Valid, Ignored, Damaged };

/// Checks the vector section that starts at `offset` and runs to the end of the blob.
VectorSection checkVectorSection(const unsigned char* data, qsizetype size, qsizetype offset)
{
    Reader r(data, size, offset);
    if (!r.ok() || r.remaining() < kVectorHeadSize)
        return VectorSection::Damaged;
    if (std::memcmp(data + offset, kVectorSignature, kVectorSignatureSize) != 0)
        return VectorSection::Ignored;
    r.skip(kVectorSignatureSize);
    const quint8 version = r.u8();
    if (version < kOldestVectorVersion || version > kVectorVersion)
        return VectorSection::Ignored;
    const qint32 length = r.i32();
    r.skip(8); // settings
    const qint32 pictures = r.i32();
    if (!r.ok() || length != size - offset || pictures < 0 || pictures > r.remaining() / 4)
        return VectorSection::Damaged;
    for (qint32 i = 0; i < pictures; ++i) {
        const qint32 uses = r.i32();
        if (!r.ok() || uses < 0 || (uses > 0 && !skipPng(r)))
            return VectorSection::Damaged;
    }
    const qsizetype streamSize = r.remaining();
    if (streamSize <= 0)
        return VectorSection::Damaged;
    // The stream this program writes inflates to 4 bytes: a small buffer on the stack does, and
    // only a larger stream (of another writer) takes the whole allowance from the heap.
    unsigned char small[256];
    std::unique_ptr<unsigned char[]> large;
    unsigned char* objects = small;
    std::size_t room = sizeof small;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor(), data + r.position(), std::size_t(streamSize), objects, room, &consumed, &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        large.reset(new unsigned char[kMaxVectorObjectsSize]);
        objects = large.get();
        room = std::size_t(kMaxVectorObjectsSize);
        result = libdeflate_zlib_decompress_ex(decompressor(), data + r.position(), std::size_t(streamSize), objects,
                                               room, &consumed, &produced);
    }
    if (result != LIBDEFLATE_SUCCESS || consumed != std::size_t(streamSize) || produced < 4
        || qFromLittleEndian<qint32>(objects) < 0)
        return VectorSection::Damaged;
    return VectorSection::Valid;
}

/// Checks the raw bitmap header that opens the inflated stream.
bool rawHeaderMatches(const unsigned char* at, int width, int height)
{
    Reader r(at, kRawHeaderSize);
    r.expect(kRawSignature, kRawSignatureSize);
    const qint32 version = r.i32();
    const qint32 palette = r.i32();
    const qint32 w = r.i32();
    const qint32 h = r.i32();
    const quint8 format = r.u8();
    r.u8(); // reserved
    const qint32 paletteInUse = r.i32();
    r.skip(16 + 16 + 1 + 4); // black and white points, channel offsets and flag, contrast
    const qint32 alignment = r.i32();
    return r.ok() && version == kRawFormatVersion && palette == 0 && paletteInUse == 0 && w == width && h == height
        && format == kPixelFormatBgr24 && alignment == kRowAlignmentBits;
}

/// Inflates the raw bitmap of `layer` and builds the picture.
std::optional<QImage> decodePixels(const unsigned char* data, const LayerInfo& layer, PixelLayout layout)
{
    const qint64 width = layer.width;
    const qint64 height = layer.height;
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return std::nullopt;
    const qint64 cStride = colourStride(width);
    const qint64 aStride = alphaStride(width);
    const qint64 opaqueSize = kRawHeaderSize + height * cStride + 1;
    const qint64 alphaSize = opaqueSize + height * aStride + 1;
    const qint64 mostPossible = qint64(layer.streamLength) * kMaxInflateRatio + kInflateSlack;
    if (opaqueSize > mostPossible)
        return std::nullopt;
    const qint64 room = alphaSize <= mostPossible ? alphaSize : opaqueSize;

    // Where the rows are inflated to. For 32-bit pixels they go to the end of the picture's own
    // buffer (shifted by one row's padding), so that widening each row in place, top row first,
    // never overwrites bytes it has not read yet.
    qint64 rowsAt = kFrontRoom;
    if (layout == PixelLayout::Rgb32)
        rowsAt = kFrontRoom + 4 * width * height - height * cStride + (cStride - 3 * width);
    const qint64 inflateAt = rowsAt - kRawHeaderSize;
    PixelMemory::Block block(static_cast<std::size_t>(inflateAt + room));
    if (block.isNull())
        return std::nullopt;
    unsigned char* base = block.data();

    std::size_t consumed = 0;
    std::size_t produced = 0;
    const libdeflate_result result
        = libdeflate_zlib_decompress_ex(decompressor(), data + layer.streamOffset, std::size_t(layer.streamLength),
                                        base + inflateAt, std::size_t(room), &consumed, &produced);
    if (result != LIBDEFLATE_SUCCESS || consumed != std::size_t(layer.streamLength)
        || (qint64(produced) != opaqueSize && qint64(produced) != alphaSize)
        || !rawHeaderMatches(base + inflateAt, int(width), int(height)))
        return std::nullopt;

    const unsigned char* rows = base + rowsAt;
    const unsigned char* tail = rows + height * cStride;
    const bool withAlpha = qint64(produced) == alphaSize;
    if (*tail != (withAlpha ? 1 : 0) || (withAlpha && base[inflateAt + alphaSize - 1] != 0))
        return std::nullopt;
    const unsigned char* alphaRows = tail + 1;

    const int w = int(width);
    const int h = int(height);
    if (!withAlpha && layout == PixelLayout::Bgr24)
        return block.wrapAsImage(base + kFrontRoom, w, h, qsizetype(cStride), QImage::Format_BGR888);

    if (layout == PixelLayout::Rgb32) {
        unsigned char* pixels = base + kFrontRoom;
        for (qint64 y = 0; y < height; ++y) {
            unsigned char* dst = pixels + y * 4 * width;
            if (withAlpha)
                unpackRowWithAlpha(rows + y * cStride, alphaRows + y * aStride, dst, w);
            else
                unpackRow(rows + y * cStride, dst, w);
        }
        return block.wrapAsImage(pixels, w, h, qsizetype(4 * width),
                                 withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }

    // 24-bit layout asked for, but the picture has transparency: it needs its own buffer.
    QImage picture = PixelMemory::allocateImage(w, h, QImage::Format_ARGB32);
    if (picture.isNull())
        return std::nullopt;
    for (int y = 0; y < h; ++y)
        unpackRowWithAlpha(rows + y * cStride, alphaRows + y * aStride, picture.scanLine(y), w);
    return picture;
}

/// The kept file's bytes, when they agree with the checksum beside them.
std::optional<QByteArray> checkedFile(const QByteArray& blob, const LayerInfo& layer)
{
    const char* bytes = blob.constData() + layer.streamOffset;
    if (quint32(libdeflate_crc32(0, bytes, std::size_t(layer.streamLength))) != layer.fileChecksum)
        return std::nullopt;
    // A view into the blob, valid while the caller holds the blob.
    return QByteArray::fromRawData(bytes, layer.streamLength);
}

/// Decodes the picture file kept in the first layer, upright, reduced to no less than `atLeast`
/// where the file allows it, and checks the whole picture's size against the layer's declared size.
std::optional<Shown> decodeFile(const QByteArray& blob, const LayerInfo& layer, QSize atLeast)
{
    const std::optional<QByteArray> file = checkedFile(blob, layer);
    if (!file)
        return std::nullopt;
    std::optional<PictureFile::ForShowing> decoded = PictureFile::decodeForShowing(*file, atLeast);
    if (!decoded || decoded->wholeSize != QSize(layer.width, layer.height))
        return std::nullopt;
    QImage& picture = decoded->picture;
    const QImage::Format wanted = picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (picture.format() != wanted) {
        picture.convertTo(wanted);
        if (picture.format() != wanted) // no memory for the converted picture
            return std::nullopt;
    }
    return Shown{std::move(picture), decoded->wholeSize};
}

/// Reads the blob's framing; the first layer's description when it is sound.
std::optional<LayerInfo> readFraming(const QByteArray& blob)
{
    const auto* data = reinterpret_cast<const unsigned char*>(blob.constData());
    const qsizetype size = blob.size();
    Reader r(data, size);
    const qint32 vectorOffset = r.i32();
    r.expect(kRasterSignature, kRasterSignatureSize);
    const qint32 version = r.i32();
    const qint32 storage = r.i32();
    const qint32 layers = r.i32();
    const qint32 width = r.i32();
    const qint32 height = r.i32();
    const qint32 descriptionLength = r.i32();
    r.skip(qint64(descriptionLength) * 2);
    r.u8(); // first-layer flag
    const quint8 thumbnail = r.u8();
    if (!r.ok() || version <= 0 || (storage != kRawZlibStorage && storage != kOriginalFileStorage) || layers < 1
        || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide || thumbnail != 0)
        return std::nullopt;

    const std::optional<LayerInfo> first = readFirstLayer(r, data, width, height, storage);
    if (!first)
        return std::nullopt;
    // The view keeps only the first layer; the others are stepped over.
    for (qint32 i = 1; i < layers; ++i) {
        const qint32 length = r.i32();
        if (!r.ok() || length < 4 || !r.skip(qint64(length) - 4))
            return std::nullopt;
    }
    if (vectorOffset != r.position() || checkVectorSection(data, size, vectorOffset) == VectorSection::Damaged)
        return std::nullopt;
    return first;
}

std::optional<Shown> decodeBlob(const QByteArray& blob, PixelLayout layout, QSize atLeast)
{
    const std::optional<LayerInfo> first = readFraming(blob);
    if (!first)
        return std::nullopt;
    if (!first->hasPixels)
        return Shown{QImage(), QSize(0, 0)};
    if (first->storage == kOriginalFileStorage)
        return decodeFile(blob, *first, atLeast);
    std::optional<QImage> picture
        = decodePixels(reinterpret_cast<const unsigned char*>(blob.constData()), *first, layout);
    if (!picture)
        return std::nullopt;
    const QSize size = picture->size();
    return Shown{std::move(*picture), size};
}

} // namespace

QByteArray encode(const QImage& picture)
{
    try {
        if (picture.isNull())
            return assemble(0, 0, Payload{});
        const std::optional<RawBitmap> raw = rawBitmapOf(picture);
        if (!raw)
            return {};
        return assemble(picture.width(), picture.height(), Payload{&*raw, nullptr});
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QByteArray encodeOriginal(const QByteArray& file, QSize uprightSize)
{
    if (file.isEmpty() || uprightSize.width() < 1 || uprightSize.height() < 1 || uprightSize.width() > kMaxSide
        || uprightSize.height() > kMaxSide || qint64(uprightSize.width()) * uprightSize.height() > kMaxPixels)
        return {};
    try {
        return assemble(uprightSize.width(), uprightSize.height(), Payload{nullptr, &file});
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool keepsOriginal(const QByteArray& blob)
{
    constexpr qsizetype kStorageAt = 4 + kRasterSignatureSize + 4;
    return blob.size() >= kStorageAt + 4
        && qFromLittleEndian<qint32>(blob.constData() + kStorageAt) == kOriginalFileStorage;
}

std::optional<QByteArray> originalFile(const QByteArray& blob)
{
    try {
        const std::optional<LayerInfo> first = readFraming(blob);
        if (!first || first->storage != kOriginalFileStorage)
            return std::nullopt;
        std::optional<QByteArray> file = checkedFile(blob, *first);
        if (file)
            file->detach(); // a copy of its own, not a view into the caller's blob
        return file;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<QImage> decode(const QByteArray& blob)
{
    return decode(blob, PixelLayout::Rgb32);
}

std::optional<QImage> decode(const QByteArray& blob, PixelLayout layout)
{
    try {
        std::optional<Shown> shown = decodeBlob(blob, layout, QSize());
        if (!shown)
            return std::nullopt;
        return std::move(shown->picture);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<Shown> decodeForShowing(const QByteArray& blob, QSize atLeast, PixelLayout layout)
{
    try {
        return decodeBlob(blob, layout, atLeast);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

QSize declaredSize(const QByteArray& blob)
{
    constexpr qsizetype kWidthAt = 4 + kRasterSignatureSize + 4 + 4 + 4;
    if (blob.size() < kWidthAt + 8)
        return {};
    const QSize size(qFromLittleEndian<qint32>(blob.constData() + kWidthAt),
                     qFromLittleEndian<qint32>(blob.constData() + kWidthAt + 4));
    if (size.width() < 0 || size.height() < 0 || size.width() > kMaxSide || size.height() > kMaxSide)
        return {};
    return size;
}

} // namespace PictureBlob
