#pragma once
// The stored preview of a picture: a small upright JPEG kept beside the picture (Image_preview),
// painted before, and often instead of, the whole picture.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace PicturePreview {

/// The long side of a preview, in pixels: enough for the preview pane, a contact sheet's
/// thumbnails and the first paint of the gallery and the full-screen window.
constexpr int kLongSide = 1024;
/// The JPEG quality of a preview.
constexpr int kQuality = 85;

/// The size of the preview of a picture of `whole` pixels: the same aspect, its long side at most
/// kLongSide (a smaller picture keeps its size). Invalid for an invalid or empty size.
QSize sizeFor(QSize whole);

/// The preview of `upright`, a picture already turned upright: the JPEG bytes. Empty for a null
/// picture or when it cannot be encoded.
QByteArray encode(const QImage& upright);

/// The preview of a picture blob (raster or original), upright; a JPEG kept in the blob is decoded
/// only at the reduction the preview needs. Empty for a damaged blob or the blob of an empty view.
QByteArray fromBlob(const QByteArray& blob);

/// The picture of a stored preview, or std::nullopt when the bytes are not a sound JPEG within
/// the preview's size.
std::optional<QImage> decode(const QByteArray& jpeg);

/// The size of a stored preview, read from its header; invalid when it is not a JPEG.
QSize sizeOf(const QByteArray& jpeg);

/// Whether a stored preview of `previewSize` shows a picture at `shownSize` (device pixels)
/// without losing detail: the whole picture needs to be decoded only where more pixels are shown.
bool suffices(QSize previewSize, QSize wholeSize, QSize shownSize);

} // namespace PicturePreview
