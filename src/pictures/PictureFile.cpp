#include "PictureFile.h"

#include "DecodeBounds.h"
#include "PictureBlob.h"
#include "PixelMemory.h"
#include "platform/Settings.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>

#include <algorithm>
#include <cstring>

namespace PictureFile {

namespace {

/// Pictures from this many bytes up are decoded into memory of our own (huge pages).
constexpr qint64 kOwnMemoryThreshold = qint64(4) << 20;

bool fitsLimits(QSize size)
{
    return size.width() <= PictureBlob::kMaxSide && size.height() <= PictureBlob::kMaxSide
        && qint64(size.width()) * size.height() <= PictureBlob::kMaxPixels;
}

/// Why the reader gave no picture: too large when its declared size says so.
enum class ReadResult { Read, TooLarge, Failed };

/// The size a JPEG of `stored` size (as stored, before its orientation is applied) is decoded at
/// to be shown at `atLeast` (in the same orientation): the smallest of libjpeg's reductions by 8, 4
/// and 2 (each side rounded up, as libjpeg does) that still covers `atLeast`; invalid when none does.
QSize jpegReduction(QSize stored, QSize atLeast)
{
    for (int divisor : {8, 4, 2}) {
        const QSize reduced((stored.width() + divisor - 1) / divisor, (stored.height() + divisor - 1) / divisor);
        if (reduced.width() >= atLeast.width() && reduced.height() >= atLeast.height())
            return reduced;
    }
    return {};
}

bool isSvg(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

bool isJpeg(const QByteArray& format)
{
    return format == "jpeg" || format == "jpg";
}

/// Reads the picture into `picture`, upright; `wholeSize` gets the whole picture's upright size.
/// With a valid `atLeast` (upright) a JPEG may be decoded reduced (decodeForShowing()).
ReadResult readWith(QImageReader& reader, const QByteArray& file, const QByteArray& contentFormat, QImage& picture,
                    QSize atLeast, QSize& wholeSize)
{
    reader.setAllocationLimit(kAllocationLimitMB);
    // The reader named may hand the bytes on to the one their content asks for: both count.
    const bool svg = isSvg(reader.format()) || isSvg(contentFormat);
    qint64 svgElements = 0;
    if (svg) {
        // What an SVG document costs to draw is not in its size: it is checked first.
        // Before the reader parses it: Qt's reader opens the files an <image> names as it parses.
        switch (DecodeBounds::checkSvg(file, &svgElements)) {
        case DecodeBounds::Verdict::Fine:
            break;
        case DecodeBounds::Verdict::TooLarge:
            return ReadResult::TooLarge;
        case DecodeBounds::Verdict::Damaged:
        case DecodeBounds::Verdict::Refused:
            return ReadResult::Failed;
        }
    }
    // Photographs carry the camera's orientation; the picture is kept upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !fitsLimits(size))
        return ReadResult::TooLarge;
    if (svg) {
        const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
        if (!size.isValid() || pixels > DecodeBounds::kMaxSvgPixels
            || svgElements > DecodeBounds::kMaxSvgWork / std::max<qint64>(pixels, 1))
            return ReadResult::TooLarge;
    }

    // Give a large picture memory of our own when its size and format are known up front; the
    // readers fill a picture of the right size and format in place.
    const QImage::Format format = reader.imageFormat();
    bool sizeChecked = false;
    qint64 bytes = 0;
    if (size.isValid() && format != QImage::Format_Invalid && format != QImage::Format_Indexed8
        && format != QImage::Format_Mono && format != QImage::Format_MonoLSB) {
        bytes = qint64(size.width()) * size.height() * QImage::toPixelFormat(format).bitsPerPixel() / 8;
        if (bytes > qint64(kAllocationLimitMB) << 20)
            return ReadResult::TooLarge;
        sizeChecked = true;
    }

    // A reduced decode only where the whole picture has passed the memory check above: the reader
    // itself would measure only the reduced picture against the allocation limit.
    bool turned = false;
    QSize reduced;
    if (atLeast.isValid() && sizeChecked && isJpeg(reader.format())) {
        turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        reduced = jpegReduction(size, turned ? atLeast.transposed() : atLeast);
    }
    if (reduced.isValid())
        reader.setScaledSize(reduced);
    else if (bytes >= kOwnMemoryThreshold)
        picture = PixelMemory::allocateImage(size.width(), size.height(), format);

    if (!reader.read(&picture) || picture.isNull())
        return ReadResult::Failed;
    if (!fitsLimits(picture.size()))
        return ReadResult::TooLarge;
    if (reduced.isValid()) {
        // The reduced picture must be the one asked for, turned as the whole one is.
        if (picture.size() != (turned ? reduced.transposed() : reduced))
            return ReadResult::Failed;
        wholeSize = turned ? size.transposed() : size;
    } else {
        wholeSize = picture.size();
    }
    return ReadResult::Read;
}

struct Decoded {
    ReadResult result = ReadResult::Failed;
    QImage picture;
    QSize wholeSize;
};

/// Decodes `bytes` as `format` first (when given), then by their content; reduced to no less than
/// `atLeast` where readWith() can.
Decoded decodeBytes(const QByteArray& bytes, const QByteArray& format, QSize atLeast = {})
{
    // A JPEG's scans and libjpeg's memory for them are checked first; Qt's reader fills a JPEG
    // that ends early with grey and calls it read, so one cut short (a copy interrupted, a damaged
    // card) is refused here too.
    switch (DecodeBounds::checkJpeg(bytes, qint64(kAllocationLimitMB) << 20)) {
    case DecodeBounds::Verdict::Fine:
        break;
    case DecodeBounds::Verdict::TooLarge:
        return {ReadResult::TooLarge, QImage(), QSize()};
    case DecodeBounds::Verdict::Damaged:
    case DecodeBounds::Verdict::Refused:
        return {};
    }
    // The reader works on a view of the bytes, no copy.
    QByteArray view = QByteArray::fromRawData(bytes.constData(), bytes.size());
    QByteArray contentFormat;
    {
        QBuffer buffer(&view);
        buffer.open(QIODevice::ReadOnly);
        contentFormat = QImageReader::imageFormat(&buffer).toLower();
    }
    ReadResult result = ReadResult::Failed;
    if (!format.isEmpty()) {
        QBuffer buffer(&view);
        buffer.open(QIODevice::ReadOnly);
        QImageReader byFormat(&buffer, format);
        Decoded decoded;
        decoded.result = result = readWith(byFormat, bytes, contentFormat, decoded.picture, atLeast, decoded.wholeSize);
        if (result == ReadResult::Read)
            return decoded;
    }
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader byContent(&buffer);
    byContent.setDecideFormatFromContent(true);
    Decoded decoded;
    decoded.result = readWith(byContent, bytes, contentFormat, decoded.picture, atLeast, decoded.wholeSize);
    if (decoded.result == ReadResult::Failed && result == ReadResult::TooLarge)
        return {result, QImage(), QSize()};
    return decoded;
}

} // namespace

Opened open(const QString& path)
{
    Opened opened;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        opened.failure = Failure::CannotRead;
        return opened;
    }
    if (file.size() > kMaxFileBytes) {
        opened.failure = Failure::TooLarge;
        return opened;
    }
    try {
        opened.bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        opened.failure = Failure::TooLarge;
        return opened;
    }
    if (file.error() != QFileDevice::NoError) {
        opened.failure = Failure::CannotRead;
        opened.bytes.clear();
        return opened;
    }
    // Another process may have made the file larger since its size was taken.
    if (opened.bytes.size() > kMaxFileBytes) {
        opened.failure = Failure::TooLarge;
        opened.bytes.clear();
        return opened;
    }
    Decoded decoded = decodeBytes(opened.bytes, QFileInfo(path).suffix().toLower().toLatin1());
    if (decoded.result != ReadResult::Read) {
        opened.failure = decoded.result == ReadResult::TooLarge ? Failure::TooLarge : Failure::NotAPicture;
        opened.bytes.clear();
        return opened;
    }
    opened.picture = std::move(decoded.picture);
    return opened;
}

std::optional<QImage> read(const QString& path)
{
    Opened opened = open(path);
    if (!opened.ok())
        return std::nullopt;
    return std::move(opened.picture);
}

std::optional<QImage> decode(const QByteArray& bytes, const QByteArray& formatHint)
{
    Decoded decoded = decodeBytes(bytes, formatHint);
    if (decoded.result != ReadResult::Read)
        return std::nullopt;
    return std::move(decoded.picture);
}

std::optional<ForShowing> decodeForShowing(const QByteArray& bytes, QSize atLeast)
{
    Decoded decoded = decodeBytes(bytes, {}, atLeast);
    if (decoded.result != ReadResult::Read)
        return std::nullopt;
    return ForShowing{std::move(decoded.picture), decoded.wholeSize};
}

namespace {

QByteArray sameFormatName(QByteArray format)
{
    format = format.toLower();
    if (format == "jpg")
        return "jpeg";
    if (format == "tif")
        return "tiff";
    return format;
}

} // namespace

QByteArray formatOf(const QByteArray& bytes)
{
    QByteArray view = QByteArray::fromRawData(bytes.constData(), bytes.size());
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    return sameFormatName(QImageReader::imageFormat(&buffer));
}

QByteArray writableFormatOf(const QString& path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix))
        return {};
    return sameFormatName(suffix);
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
