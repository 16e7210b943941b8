#pragma once
// The picture blob: the form in which a picture is stored in Images.fldfile and handed from one
// picture view to another. Its byte layout is described in docs/picture-blob.md.
//
// In short (all integers little-endian, int32 signed):
//
//   int32 vector-section offset
//   raster section: "IMAGEENLAYERS", int32 9030, int32 -1, int32 layer count (1),
//     int32 width, int32 height, int32 description length (0), first-layer flag 1, thumbnail 0,
//     one layer record: int32 record length, int32 9030, int32 0 (picture layer), 16-byte GUID,
//       layer properties, 24 bytes of magnification settings, resampling filter and flag,
//       pixels flag, int32 -1, int32 N, N bytes of zlib stream holding the raw bitmap:
//         "TIEBITMAPRAW", format header, the rows (B, G, R bytes, rows padded to 32 bits),
//         alpha flag, [alpha rows (one byte a pixel, padded to 32 bits), flag]
//   vector section: "IEV", 0x57, int32 length, 8 settings bytes, int32 0 object pictures,
//     zlib stream holding int32 0 (no vector objects)
//
// A blob may instead keep the picture file that was opened, byte for byte: the same framing with
// the pixel storage code kOriginalFileStorage, a CRC-32 of the file in the layer record, and the
// file's bytes where the zlib stream would be.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace PictureBlob {

/// How decode() lays out the pixels of an opaque picture. Pictures with transparency always come
/// back as QImage::Format_ARGB32.
enum class PixelLayout {
    /// QImage::Format_RGB32: what painting and Qt's smooth scaling handle fastest; 4 bytes a pixel.
    Rgb32,
    /// QImage::Format_BGR888 over the stored rows as they come out of the zlib stream, with no
    /// conversion pass; 3 bytes a pixel. For a view that scales the picture down itself.
    Bgr24,
};

/// The zlib level of the blob's streams, chosen by measurement (bench/pictures_bench.cpp): on
/// 24-megapixel photographs level 1 deflates about twice as fast as level 6 and inflates faster,
/// for a blob about a tenth larger. Any level gives the same framing.
constexpr int kCompressionLevel = 1;

/// Largest picture a blob may hold, in pixels (a gigabyte as 32-bit pixels). Larger declared
/// sizes are refused before any memory is taken.
constexpr qint64 kMaxPixels = qint64(1) << 28;
/// Largest width or height a blob may declare.
constexpr int kMaxSide = 1 << 16;

/// The pixel storage code of a blob that keeps the opened picture file (bytes "MVOF").
constexpr qint32 kOriginalFileStorage = 0x464F564D;

/// The picture blob of `picture`. A null picture gives the blob of an empty view (no pixels).
/// Opaque pictures are stored as 24-bit rows; a picture with any pixel that is not fully opaque
/// adds its alpha rows. Returns an empty array only when memory for the blob cannot be had.
QByteArray encode(const QImage& picture);

/// A blob that keeps `file`, the bytes of a picture file, unchanged; `uprightSize` is the size of
/// the picture the file holds once its orientation tag is applied (what decode() will give back).
/// Returns an empty array when the file is empty, too large for a blob, or memory cannot be had.
QByteArray encodeOriginal(const QByteArray& file, QSize uprightSize);

/// Whether `blob` claims to keep an original picture file (its header's pixel storage code); says
/// nothing about whether the blob is sound.
bool keepsOriginal(const QByteArray& blob);

/// The picture file kept in a sound `original` blob, unchanged; std::nullopt for a raster blob or a
/// damaged one (framing, or bytes that disagree with their checksum).
std::optional<QByteArray> originalFile(const QByteArray& blob);

/// The picture held in `blob`, as Format_RGB32 (opaque) or Format_ARGB32 (with transparency);
/// a null QImage for the blob of an empty view; std::nullopt when `blob` is not a picture blob or
/// is damaged: wrong signatures or versions, truncated, sizes that disagree, a bad zlib stream, or
/// a picture larger than kMaxPixels; and when memory for the picture cannot be had. A blob that
/// keeps a picture file is read from that file, upright, with the limits of PictureFile, and is
/// refused when the bytes disagree with their checksum, the file cannot be decoded, or it does not
/// give the size the blob declares.
std::optional<QImage> decode(const QByteArray& blob);

/// As decode(blob), with opaque pictures laid out as `layout` asks. A picture decoded from a kept
/// file comes back as Format_RGB32 or Format_ARGB32 whatever the layout.
std::optional<QImage> decode(const QByteArray& blob, PixelLayout layout);

/// A picture decoded for showing (decodeForShowing()).
struct Shown {
    QImage picture; ///< the whole picture, or a reduction of it; null for the blob of an empty view
    QSize wholeSize; ///< the size of the whole picture
    bool reduced() const { return !picture.isNull() && picture.size() != wholeSize; }
};

/// As decode(blob, layout), for showing the picture at `atLeast` or smaller: a blob that keeps a
/// JPEG may come back reduced (PictureFile::decodeForShowing()), at least `atLeast` in both sides
/// unless the whole picture is smaller. The blob is checked and refused exactly as decode() does;
/// a raster blob, or an invalid `atLeast`, gives the whole picture.
std::optional<Shown> decodeForShowing(const QByteArray& blob, QSize atLeast, PixelLayout layout);

/// The picture size a blob's header declares, read without checking the rest of the blob; an
/// invalid size when the blob is too short or the size is out of range. A hint for
/// decodeForShowing(): the picture decoded may be smaller.
QSize declaredSize(const QByteArray& blob);

} // namespace PictureBlob
