#include "PictureFile.h"

#include "PictureBlob.h"
#include "PixelMemory.h"
#include "platform/Settings.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>

namespace PictureFile {

namespace {

/// Pictures from this many bytes up are decoded into memory of our own (huge pages).
constexpr qint64 kOwnMemoryThreshold = qint64(4) << 20;

bool fitsLimits(QSize size)
{
    return size.width() <= PictureBlob::kMaxSide && size.height() <= PictureBlob::kMaxSide
           && qint64(size.width()) * size.height() <= PictureBlob::kMaxPixels;
}

std::optional<QImage> readWith(QImageReader& reader)
{
    reader.setAllocationLimit(kAllocationLimitMB);
    const QSize size = reader.size();
    if (size.isValid() && !fitsLimits(size))
        return std::nullopt;

    QImage picture;
    // Give a large picture memory of our own when its size and format are known up front; the
    // readers fill a picture of the right size and format in place.
    const QImage::Format format = reader.imageFormat();
    if (size.isValid() && format != QImage::Format_Invalid && format != QImage::Format_Indexed8
        && format != QImage::Format_Mono && format != QImage::Format_MonoLSB) {
        const qint64 bytes = qint64(size.width()) * size.height()
                             * QImage::toPixelFormat(format).bitsPerPixel() / 8;
        if (bytes >= kOwnMemoryThreshold && bytes <= qint64(kAllocationLimitMB) << 20)
            picture = PixelMemory::allocateImage(size.width(), size.height(), format);
    }
    if (!reader.read(&picture) || picture.isNull() || !fitsLimits(picture.size()))
        return std::nullopt;
    return picture;
}

} // namespace

std::optional<QImage> read(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    {
        QImageReader byExtension(path);
        if (auto picture = readWith(byExtension))
            return picture;
    }
    QImageReader byContent(path);
    byContent.setDecideFormatFromContent(true);
    return readWith(byContent);
}

bool write(const QImage& picture, const QString& path)
{
    if (picture.isNull() || path.isEmpty())
        return false;
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format))
        format = "jpeg";
    QImageWriter writer(path, format);
    if (format == "jpeg" || format == "jpg")
        writer.setQuality(jpegQuality());
    // Writers cope best with the common formats; a 24-bit BGR picture goes out as 32-bit pixels.
    if (picture.format() == QImage::Format_BGR888)
        return writer.write(picture.convertToFormat(QImage::Format_RGB32));
    return writer.write(picture);
}

int jpegQuality()
{
    bool ok = false;
    const int quality = Settings::Value(QStringLiteral("Pictures/JpegQuality"), kDefaultJpegQuality).toInt(&ok);
    return ok && quality >= 0 && quality <= 100 ? quality : kDefaultJpegQuality;
}

QString jpegDialogFilter()
{
    const QStringList entries = saveDialogFilter().split(QStringLiteral(";;"));
    for (const QString& entry : entries) {
        if (entry.startsWith(QLatin1String("JPEG (")))
            return entry;
    }
    return {};
}

QStringList writableSuffixes()
{
    QStringList suffixes;
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        suffixes << QString::fromLatin1(f).toLower();
    suffixes.sort();
    suffixes.removeDuplicates();
    return suffixes;
}

namespace {

/// One filter entry a format, with the suffixes that name the same format together.
QStringList entriesFor(const QList<QByteArray>& formats)
{
    static const QMap<QString, QString> kSameFormat = {{"jpg", "jpeg"}, {"tif", "tiff"}};
    QMap<QString, QStringList> suffixesByFormat;
    for (const QByteArray& f : formats) {
        const QString suffix = QString::fromLatin1(f).toLower();
        suffixesByFormat[kSameFormat.value(suffix, suffix)] << QStringLiteral("*.") + suffix;
    }
    QStringList entries;
    for (auto it = suffixesByFormat.begin(); it != suffixesByFormat.end(); ++it) {
        QStringList patterns = it.value();
        patterns.sort();
        patterns.removeDuplicates();
        entries << QStringLiteral("%1 (%2)").arg(it.key().toUpper(), patterns.join(u' '));
    }
    return entries;
}

} // namespace

QString saveDialogFilter()
{
    return entriesFor(QImageWriter::supportedImageFormats()).join(QStringLiteral(";;"));
}

QString openDialogFilter(const QString& allPicturesLabel)
{
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QStringList all;
    for (const QByteArray& f : formats)
        all << QStringLiteral("*.") + QString::fromLatin1(f).toLower();
    all.removeDuplicates();
    QStringList entries = entriesFor(formats);
    entries.prepend(QStringLiteral("%1 (%2)").arg(allPicturesLabel, all.join(u' ')));
    return entries.join(QStringLiteral(";;"));
}

} // namespace PictureFile
