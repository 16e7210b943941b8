#pragma once
// Photographs with an orientation tag, made for the tests: a JPEG whose stored pixels are turned
// so that applying the tag gives an upright picture of four coloured quarters.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace oriented {

/// The upright picture: red top-left, green top-right, blue bottom-left, yellow bottom-right;
/// wider than high, so a picture that is turned but should not be shows in its size.
inline QImage upright()
{
    QImage picture(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y,
                             y < 16 ? (x < 24 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                    : (x < 24 ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
    return picture;
}

/// What a camera stores for `picture` under the orientation tag `orientation` (1...8): the
/// picture turned back, so that showing it as the tag says gives `picture`. Written from the
/// tag's definition (where row 0 and column 0 of the stored picture belong).
inline QImage storedFor(const QImage& picture, int orientation)
{
    const int w = picture.width();
    const int h = picture.height();
    const bool swapped = orientation >= 5;
    QImage stored(swapped ? h : w, swapped ? w : h, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) {
            // (ux, uy): where the stored pixel (x, y) appears in the upright picture.
            int ux = x, uy = y;
            switch (orientation) {
            case 2:
                ux = w - 1 - x;
                break; // mirrored left-right
            case 3:
                ux = w - 1 - x;
                uy = h - 1 - y;
                break; // turned 180 degrees
            case 4:
                uy = h - 1 - y;
                break; // mirrored top-bottom
            case 5:
                ux = y;
                uy = x;
                break; // transposed
            case 6:
                ux = w - 1 - y;
                uy = x;
                break; // shown turned 90 clockwise
            case 7:
                ux = w - 1 - y;
                uy = h - 1 - x;
                break; // transversed
            case 8:
                ux = y;
                uy = h - 1 - x;
                break; // shown turned 90 anticlockwise
            default:
                break;
            }
            stored.setPixel(x, y, picture.pixel(ux, uy));
        }
    return stored;
}

/// An APP1 segment holding EXIF with only the orientation tag.
inline QByteArray exifSegment(int orientation)
{
    QByteArray tiff("II*\0", 4);
    char b[4];
    qToLittleEndian<quint32>(8, b);
    tiff.append(b, 4); // first IFD at offset 8
    tiff.append("\x01\x00", 2); // one entry
    tiff.append("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // tag 0x0112, SHORT, count 1
    qToLittleEndian<quint16>(quint16(orientation), b);
    tiff.append(b, 2);
    tiff.append("\0\0", 2);
    tiff.append(QByteArray(4, '\0')); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    qToBigEndian<quint16>(quint16(payload.size() + 2), b);
    segment.append(b, 2);
    return segment + payload;
}

/// A JPEG of upright() as a camera with `orientation` would write it.
inline QByteArray jpeg(int orientation, const QImage& picture = upright())
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    writer.write(storedFor(picture, orientation));
    // The tag goes right after the start-of-image marker.
    return bytes.left(2) + exifSegment(orientation) + bytes.mid(2);
}

/// Whether `picture` looks like upright(): same size, each quarter's middle of its colour.
inline bool looksUpright(const QImage& picture)
{
    const QImage reference = upright();
    if (picture.size() != reference.size())
        return false;
    for (QPoint p : {QPoint(12, 8), QPoint(36, 8), QPoint(12, 24), QPoint(36, 24)}) {
        const QRgb a = picture.pixel(p);
        const QRgb b = reference.pixel(p);
        if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40
            || std::abs(qBlue(a) - qBlue(b)) > 40)
            return false;
    }
    return true;
}

} // namespace oriented
