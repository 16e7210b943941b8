/*
 * Gives the program's dialogs one look and behaviour: right-to-left layout, the window font, a
 * white background, a fixed size, centring on the primary screen and no Escape or Enter handling
 * by the dialog. showEvent arms a flag on a show made by the program, and event() then calls
 * activated() once, on the next activation. KeyboardOnFocus is an event filter that switches the
 * keyboard layout each time its field takes the focus.
 */
#include "platform/ProgramWindow.h"
#include "platform/Keyboard.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>

QFont windowFont()
{
    QFont font(QStringLiteral("S R A"));
    // A pixel size, not a point size, so the text keeps the same size whatever the screen's DPI.
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

QLineEdit* NewPasswordEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    return edit;
}

namespace {
/// Switches the keyboard layout when the field it watches takes the focus.
class KeyboardOnFocus : public QObject
{
public:
    // Parented to the field, so it is deleted with the field; the caller keeps no pointer to it.
    KeyboardOnFocus(QWidget* field, ProgramWindow::Typing layout)
        : QObject(field)
        , m_layout(layout)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            if (m_layout == ProgramWindow::Typing::Persian)
                Keyboard::SwitchToPersian();
            else
                Keyboard::SwitchToUs();
        }
        // The event is passed on, not consumed, so the field still takes the focus as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    ProgramWindow::Typing m_layout;
};
} // namespace

ProgramWindow::ProgramWindow(QWidget* parent)
    : QDialog(parent)
{
    // Direction, font and palette set here are inherited by the child widgets.
    setLayoutDirection(Qt::RightToLeft);
    setFont(windowFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Without this the white Window colour would not be painted behind the children.
    setAutoFillBackground(true);
    setSizeGripEnabled(false);
}

void ProgramWindow::SetClientSize(int width, int height)
{
    // Minimum and maximum are both set, so the user cannot resize the window.
    setFixedSize(width, height);
}

void ProgramWindow::SetNoBorderIcons()
{
    // Replacing all flags drops the close, minimise and maximise buttons and keeps only the title.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

int ProgramWindow::ShowModal()
{
    // exec() runs a local event loop and returns the code given to done(), e.g. 1 for accept and 0
    // for reject.
    return exec();
}

bool ProgramWindow::IsEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The cast holds because a KeyPress event is always a QKeyEvent.
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void ProgramWindow::SwitchKeyboardOnFocus(QWidget* field, Typing layout)
{
    new KeyboardOnFocus(field, layout);
}

bool ProgramWindow::event(QEvent* event)
{
    // The base handler runs first, so the dialog has handled the activation when activated() runs.
    const bool result = QDialog::event(event);
    // Clearing the flag limits activated() to one call per show: later activations find it false.
    if (event->type() == QEvent::WindowActivate && m_activatePending) {
        m_activatePending = false;
        activated();
    }
    return result;
}

void ProgramWindow::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system; only a show made by the program arms
    // activated() and re-centres.
    if (!event->spontaneous()) {
        m_activatePending = true;
        if (m_centre) {
            // With no primary screen the window stays where it is.
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                QRect frame = geometry();
                // E.g. a 400×300 window on an available area of 1920×1040 at the origin: the
                // area's centre is 959,519, so the window moves to 760,370.
                frame.moveCenter(area.center());
                move(frame.topLeft());
            }
        }
    }
    QDialog::showEvent(event);
}

void ProgramWindow::keyPressEvent(QKeyEvent* event)
{
    // A dialog would close on Escape and press its default button on Enter; the program's
    // windows do neither: Enter belongs to the fields and the buttons are the way out.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();
        return;
    default:
        // Other keys go to QWidget's handler, skipping QDialog's own handler.
        QWidget::keyPressEvent(event);
    }
}
