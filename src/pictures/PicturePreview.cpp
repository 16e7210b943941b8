/*
 * Makes and reads the stored preview. sizeFor picks a size whose long side is at most kLongSide.
 * encode scales an upright picture to that size, lays any transparency over white and writes a
 * JPEG. fromBlob does the same from a picture blob, asking PictureBlob for a reduced decode.
 * decode and sizeOf read stored previews back without applying orientation tags, and suffices
 * decides whether a preview can stand in for the whole picture at a shown size.
 */
#include "pictures/PicturePreview.h"

#include "pictures/PictureBlob.h"
#include "pictures/PictureScaling.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace PicturePreview {

QSize sizeFor(QSize whole)
{
    if (!whole.isValid() || whole.isEmpty())
        return {};
    if (whole.width() <= kLongSide && whole.height() <= kLongSide)
        return whole;
    // For example, 4000×3000 gives 1024×768. expandedTo keeps a very thin picture such as 10000×5
    // from getting a side of 0.
    return whole.scaled(kLongSide, kLongSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QByteArray encode(const QImage& upright)
{
    if (upright.isNull())
        return {};
    const QSize size = sizeFor(upright.size());
    // A picture already within the preview size is encoded as it is, without rescaling.
    QImage small = size == upright.size() ? upright : PictureScaling::scaled(upright, size);
    if (small.isNull())
        return {};
    // JPEG keeps no transparency: a transparent picture is shown over white, as the views paint it.
    if (small.hasAlphaChannel()) {
        QImage opaque(small.size(), QImage::Format_RGB32);
        if (opaque.isNull())
            return {};
        opaque.fill(Qt::white);
        opaque.setDevicePixelRatio(1);
        {
            QPainter painter(&opaque);
            painter.drawImage(0, 0, small);
        }
        small = std::move(opaque);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kQuality);
    // Optimized write gives a smaller JPEG for the same quality.
    writer.setOptimizedWrite(true);
    if (!writer.write(small))
        return {};
    return jpeg;
}

QByteArray fromBlob(const QByteArray& blob)
{
    const QSize wanted = sizeFor(PictureBlob::declaredSize(blob));
    const std::optional<PictureBlob::Shown> shown = PictureBlob::decodeForShowing(
        blob, wanted.isValid() ? wanted : QSize(kLongSide, kLongSide), PictureBlob::PixelLayout::Bgr24);
    if (!shown || shown->picture.isNull())
        return {};
    return encode(shown->picture);
}

std::optional<QImage> decode(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Stored upright: no tag of the file turns it again.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The header size is checked before decoding, so an oversized or non-JPEG stream is refused
    // without its pixels being read.
    if (!size.isValid() || size.width() > kLongSide || size.height() > kLongSide)
        return std::nullopt;
    QImage picture;
    if (!reader.read(&picture) || picture.isNull())
        return std::nullopt;
    return picture;
}

QSize sizeOf(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    return reader.size();
}

bool suffices(QSize previewSize, QSize wholeSize, QSize shownSize)
{
    if (!previewSize.isValid() || previewSize.isEmpty())
        return false;
    // The whole picture is no larger than its preview: the preview holds every pixel.
    if (wholeSize.isValid() && previewSize.width() >= wholeSize.width() && previewSize.height() >= wholeSize.height())
        return true;
    // For example, a 1024×768 preview suffices at 512×384 but not at 2048×1536.
    return previewSize.width() >= shownSize.width() && previewSize.height() >= shownSize.height();
}

} // namespace PicturePreview
