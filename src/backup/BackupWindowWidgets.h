#pragma once
// The widgets of the backup window that paint themselves: the drive list, the path label and the
// progress bar.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include <functional>

/// The combo box of drives; it rebuilds its entries each time it opens, so volumes mounted since
/// appear, and shortens a long mount point in the middle rather than cutting off its start.
class DriveList : public QComboBox
{
public:
    using QComboBox::QComboBox;
    /// Runs each time the list is about to open.
    std::function<void()> beforePopup;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A label of fixed width that shortens a path too long for it in the middle, keeping its text whole
/// (the tooltip shows it all).
class PathLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The progress bar: fills from the right, as the window reads, with the percentage in its middle.
/// It lays itself out left to right and fills inverted, and paints the percentage itself, because
/// the toolkit's own style loses the text of a right-to-left bar.
class ProgressGauge : public QProgressBar
{
public:
    explicit ProgressGauge(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
