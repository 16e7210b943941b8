/*
 * Paints three widgets of the backup window itself. The drive list runs an optional hook before
 * its popup opens and shortens its current text in the middle. The path label does the same within
 * its contents. The gauge draws the stock bar, then draws the percentage twice under complementary
 * clips, so the text contrasts with both the filled and the empty part.
 */
#include "backup/BackupWindowWidgets.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

void DriveList::showPopup()
{
    // The hook may be unset. When set, it runs before the popup shows, so entries it rebuilds
    // appear in this opening.
    if (beforePopup)
        beforePopup();
    QComboBox::showPopup();
}

void DriveList::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // A shown icon takes its width plus 6 pixels of the edit field away from the text.
    const int iconSpace = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 6;
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width() - iconSpace);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

ProgressGauge::ProgressGauge(QWidget* parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    setLayoutDirection(Qt::LeftToRight);
    setInvertedAppearance(true);
}

void ProgressGauge::paintEvent(QPaintEvent* event)
{
    QProgressBar::paintEvent(event);
    // The span is at least 1, so an empty range (minimum equal to maximum) divides safely. For
    // example, a range of 0..200 at 50 gives 25% and a fill of width/4.
    const qint64 span = qMax<qint64>(1, qint64(maximum()) - minimum());
    const qint64 done = qBound<qint64>(0, qint64(value()) - minimum(), span);
    const QString percent = QString::number(done * 100 / span) + QLatin1Char('%');
    const QRect area = rect();
    const int filledWidth = int(done * area.width() / span);
    // With inverted appearance the bar fills from the right, so the filled part is anchored at the
    // right edge.
    const QRect filled(area.right() - filledWidth + 1, area.top(), filledWidth, area.height());
    QPainter painter(this);
    // The percentage uses the Text colour outside the filled part, then HighlightedText inside it.
    painter.setClipRegion(QRegion(area).subtracted(filled));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignCenter, percent);
    painter.setClipRect(filled);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(area, Qt::AlignCenter, percent);
}
