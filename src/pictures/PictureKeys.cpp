/*
 * Turns unmodified key presses into moves through a picture list and applies them through an event
 * filter. The filter sits on a window and on its picture view and calls a callback for each moving
 * key before the view can use that key itself. PictureMoveFor decides which keys count, and
 * PictureMoveKeys only relays its answer.
 */
#include "pictures/PictureKeys.h"

#include <QKeyEvent>
#include <QWidget>

std::optional<PictureMove> PictureMoveFor(const QKeyEvent* event)
{
    // The keypad flag is masked out so keypad arrows, Home and End count as well; any other
    // modifier, such as Ctrl+Right, returns nullopt so that shortcut passes through.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return std::nullopt;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        return PictureMove::Next;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        return PictureMove::Previous;
    case Qt::Key_Home:
        return PictureMove::First;
    case Qt::Key_End:
        return PictureMove::Last;
    default:
        return std::nullopt;
    }
}

PictureMoveKeys::PictureMoveKeys(QWidget* window, QWidget* view, std::function<void(PictureMove)> onMove)
    : QObject(window)
    , m_onMove(std::move(onMove))
{
    // The view is filtered as well as the window, because a focused view would otherwise take the
    // arrows and page keys to scroll before the window saw them.
    window->installEventFilter(this);
    view->installEventFilter(this);
}

bool PictureMoveKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        if (const std::optional<PictureMove> move = PictureMoveFor(static_cast<QKeyEvent*>(event))) {
            m_onMove(*move);
            // Returning true stops the press here, so the view does not also scroll and the window
            // does not act on it a second time.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
