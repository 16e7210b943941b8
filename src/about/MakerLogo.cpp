/*
 * Draws the logo on a transparent pixmap: a ring, a dot at its centre, and the name beside it in
 * bold at the largest size that fits.
 */
#include "about/MakerLogo.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace {
const QColor kLogoColour(0x1f, 0x4e, 0x79);
} // namespace

QPixmap MakerLogo(const QSize& size, qreal devicePixelRatio)
{
    // Sized in device pixels: 116 by 49 at ratio 2 gives 232 by 98, while the painter works in
    // logical pixels.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal ring = size.height() - 8;
    const QRectF lens(4, 4, ring, ring);
    painter.setPen(QPen(kLogoColour, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(lens);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLogoColour);
    painter.drawEllipse(lens.center(), ring / 5, ring / 5);
    const QRectF text(lens.right() + 4, 0, size.width() - lens.right() - 4, size.height());
    QFont font(QStringLiteral("S R A"));
    font.setBold(true);
    // If no size from 20 down to 9 fits, the font stays at 9.
    for (int pixels = 20; pixels > 8; --pixels) { // the largest size at which the name fits
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(QStringLiteral("Morvana")) <= text.width() - 2)
            break;
    }
    painter.setFont(font);
    painter.setPen(kLogoColour);
    painter.drawText(text, Qt::AlignCenter, QStringLiteral("Morvana"));
    return pixmap;
}
