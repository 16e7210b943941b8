#pragma once
// The maker's logo in the About window.

#include <QPixmap>
#include <QSize>

/// The maker's logo, drawn rather than loaded: a lens ring and the name, in `size` logical pixels
/// at `devicePixelRatio`.
QPixmap MakerLogo(const QSize& size, qreal devicePixelRatio);
