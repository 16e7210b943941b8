#pragma once
// Smooth scaling of pictures for display.

#include <QImage>
#include <QSize>

namespace PictureScaling {

/// `picture` scaled smoothly to exactly `size` (the caller keeps the aspect), in a 32-bit format
/// (Format_RGB32 for opaque pictures). Reductions average
/// the covered pixels; a 24-bit picture is reduced straight from its rows, without the 32-bit
/// copy of the whole picture that QImage::scaled() would make first. Null when `picture` is null
/// or `size` is empty.
QImage scaled(const QImage& picture, QSize size);

} // namespace PictureScaling
