#pragma once
#include <QDialog>

class QLineEdit;

/// Base of every window of the program. A window is created once at start, hidden, and is later
/// shown, shown modally or hidden; it lives until the program ends.
///
/// Every window is laid out right to left on a white background, uses the font "S R A" bold at
/// 16 pixels, has a fixed client size and is centred on the screen. Windows without border icons
/// have no close button, and the Escape key does not close them: their own buttons are the way out.
///
/// `activated` runs when the window becomes active after being shown, i.e. when the focus
/// comes to it from another window of the program; it does not run again when a modal window that
/// it opened closes, nor when the user switches to another program and back.
class ProgramWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProgramWindow(QWidget* parent = nullptr);

    /// Fixed client size in pixels.
    void SetClientSize(int width, int height);
    /// Dialog border without any title-bar button.
    void SetNoBorderIcons();

    /// Shows the window modally and returns when it closes.
    int ShowModal();

    /// Whether `event` is a press of Enter: the main Return key or the keypad's Enter.
    static bool IsEnter(const QEvent* event);

    /// The keyboard layout a field is typed in.
    enum class Typing { Persian, Us };
    /// Makes `layout` the active keyboard layout each time `field` takes the focus (the moment
    /// the user enters it, by click, Tab or from code).
    static void SwitchKeyboardOnFocus(QWidget* field, Typing layout);

protected:
    /// Runs when the window becomes active after being shown.
    virtual void activated() { }

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_activatePending = false;
    bool m_centre = true;
};

/// The window font: "S R A", bold, 16 pixels.
QFont windowFont();

/// A password field named `name`: what is typed shows as asterisks.
QLineEdit* NewPasswordEdit(QWidget* parent, const char* name);
