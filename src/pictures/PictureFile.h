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

/// The picture in the file at `path`. The format is taken from the file name's extension first;
/// when the file cannot be read as that format, from its content. std::nullopt when the file is
/// missing, is not a picture Qt can read, is damaged, or exceeds kAllocationLimitMB or the sizes
/// a picture blob can hold.
std::optional<QImage> read(const QString& path);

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
