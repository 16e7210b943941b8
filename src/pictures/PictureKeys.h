#pragma once
// The keys that move through the pictures in the full-screen window and the gallery.

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

/// A move through a list of pictures.
enum class PictureMove { First, Previous, Next, Last };

/// The move a key press asks for, without modifiers (the keypad's keys count too):
/// Right, Down, Page Down and Space go to the next picture; Left, Up and Page Up to the previous
/// one; Home to the first and End to the last. Right is "next" although the windows are laid out
/// right to left: the gallery's buttons read from left to right (first, previous, start, next,
/// last), so each arrow key moves the way the button on its side does.
std::optional<PictureMove> PictureMoveFor(const QKeyEvent* event);

/// Takes the moving keys of a picture window: those pressed anywhere in `window` and those its
/// picture view `view` would otherwise use to scroll. Each one calls `onMove`; other keys go on as
/// before. Owned by `window`.
class PictureMoveKeys : public QObject
{
public:
    PictureMoveKeys(QWidget* window, QWidget* view, std::function<void(PictureMove)> onMove);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(PictureMove)> m_onMove;
};
