#pragma once
// Reading picture files the user chooses, and writing a picture out to a file.

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace PictureFile {

/// Most memory, in megabytes, that the decoded pixels of a picture file may take. A file that
/// would need more (a decompression bomb, or simply too big) is refused before it is decoded.
constexpr int kAllocationLimitMB = 1024;

/// Largest picture file that is opened, in bytes (a blob that keeps it must stay under 2 GiB).
constexpr qint64 kMaxFileBytes = qint64(kAllocationLimitMB) << 20;

/// Why a picture file could not be opened.
enum class Failure {
    None,
    CannotRead, ///< missing, not a regular file, or unreadable (permissions, I/O error)
    NotAPicture, ///< not a format Qt reads, or damaged
    TooLarge, ///< over kMaxFileBytes, kAllocationLimitMB or the sizes a picture blob holds
};

/// A picture file as opened: its bytes unchanged and the picture they hold, upright (an
/// orientation tag is applied).
struct Opened {
    QImage picture;
    QByteArray bytes;
    Failure failure = Failure::None;
    bool ok() const { return failure == Failure::None; }
};

/// Reads the file at `path` and decodes it as read() does; the bytes are read once.
Opened open(const QString& path);

/// The picture in the file at `path`, upright. The format is taken from the file name's
/// extension first; when the file cannot be read as that format, from its content. std::nullopt
/// when the file is missing, is not a picture Qt can read, is damaged, or exceeds
/// kAllocationLimitMB or the sizes a picture blob can hold.
std::optional<QImage> read(const QString& path);

/// The picture in the bytes of a picture file, upright, the format taken from `formatHint` when it
/// reads as that and from the content otherwise; the same limits as read().
std::optional<QImage> decode(const QByteArray& bytes, const QByteArray& formatHint = {});

/// A picture decoded for showing at a given size, and the size of the whole picture.
struct ForShowing {
    QImage picture; ///< upright; the whole picture, or a reduction of it (see decodeForShowing())
    QSize wholeSize; ///< the size of the whole picture, upright
};

/// As decode(bytes), but a JPEG comes back reduced when that is enough to show it at `atLeast`
/// (upright): libjpeg's DCT scaling gives a half, a quarter or an eighth of the picture for a
/// fraction of the work, and the smallest of these that is still at least `atLeast` in both sides
/// is decoded. Every limit and refusal of decode() holds, measured on the whole picture. Other
/// formats, and an `atLeast` that no reduction covers (or invalid), give the whole picture.
std::optional<ForShowing> decodeForShowing(const QByteArray& bytes, QSize atLeast);

/// The format the bytes of a picture file are in, by their content ("jpeg", "png", "tiff"...);
/// empty when Qt does not recognise it.
QByteArray formatOf(const QByteArray& bytes);

/// The format a file name's extension names ("jpg" and "jpeg" give "jpeg", "tif" gives "tiff"),
/// or an empty array when it names none Qt can write.
QByteArray writableFormatOf(const QString& path);

/// Writes `picture` to `path` in the format the file name's extension names, or as JPEG when it
/// names no format Qt can write; JPEG at jpegQuality(). Replaces an existing file. Returns whether the file was written.
bool write(const QImage& picture, const QString& path);

/// The quality (0–100) pictures are written with as JPEG: the setting "Pictures/JpegQuality",
/// kDefaultJpegQuality when it is missing or out of range.
int jpegQuality();
constexpr int kDefaultJpegQuality = 92;

/// The entry of saveDialogFilter() for JPEG, the format a save dialog preselects.
QString jpegDialogFilter();

/// The file suffixes of the formats Qt can write, lower case and sorted ("bmp", "jpeg", "jpg"...).
QStringList writableSuffixes();

/// A file dialog filter listing the formats Qt can write, one entry a format
/// ("BMP (*.bmp);;JPEG (*.jpeg *.jpg);;...").
QString saveDialogFilter();

/// A file dialog filter for opening pictures: every readable format in one entry named
/// `allPicturesLabel` first, then one entry a format.
QString openDialogFilter(const QString& allPicturesLabel);

} // namespace PictureFile
