#include "pictures/Thumbnails.h"

#include "pictures/PictureBlob.h"
#include "pictures/PictureRecords.h"

#include <QBuffer>
#include <QImageReader>

namespace Thumbnails {

QByteArray sourceOf(DataModule& database, qint64 recordId)
{
    PictureRecords store(database);
    QByteArray preview = store.storedPreview(recordId);
    if (!preview.isEmpty())
        return preview;
    return store.picture(recordId).value_or(QByteArray());
}

QList<QByteArray> sourcesOf(DataModule& database, const QList<qint64>& recordIds)
{
    PictureRecords store(database);
    // The stored previews in one go; a record without one yet gives its whole picture.
    const QHash<qint64, QByteArray> previews = store.storedPreviews(recordIds);
    QList<QByteArray> sources;
    sources.reserve(recordIds.size());
    for (qint64 id : recordIds) {
        const QByteArray preview = previews.value(id);
        sources << (preview.isEmpty() ? store.picture(id).value_or(QByteArray()) : preview);
    }
    return sources;
}

namespace {
/// `size` fitted into `box`, never larger than it was.
QSize fitted(QSize size, QSize box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage fittedPicture(const QImage& picture, QSize box)
{
    if (picture.isNull())
        return {};
    const QSize size = fitted(picture.size(), box);
    return size == picture.size() ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool isJpeg(const QByteArray& bytes)
{
    return bytes.size() > 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
}

QImage decodeJpeg(const QByteArray& bytes, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (!stored.isValid())
        return {};
    // The scaled size is that of the stored pixels, before the orientation tag turns them.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize storedBox = turned ? box.transposed() : box;
    // Decoded at least as large as the box needs, then reduced smoothly: the scaled decode alone is
    // coarse.
    const QSize wanted = fitted(stored, storedBox);
    if (wanted != stored) {
        const double factor
            = std::max(double(wanted.width()) / stored.width(), double(wanted.height()) / stored.height());
        int scale = 1;
        while (scale < 8 && factor * scale * 2 <= 1.0)
            scale *= 2;
        reader.setScaledSize(QSize((stored.width() + scale - 1) / scale, (stored.height() + scale - 1) / scale));
    }
    return fittedPicture(reader.read(), box);
}
} // namespace

QImage decode(const QByteArray& bytes, QSize box)
{
    if (bytes.isEmpty() || !box.isValid())
        return {};
    if (isJpeg(bytes)) {
        QImage picture = decodeJpeg(bytes, box);
        if (!picture.isNull())
            return picture;
    }
    const std::optional<PictureBlob::Shown> shown
        = PictureBlob::decodeForShowing(bytes, box, PictureBlob::PixelLayout::Rgb32);
    if (!shown)
        return {};
    return fittedPicture(shown->picture, box);
}

} // namespace Thumbnails
