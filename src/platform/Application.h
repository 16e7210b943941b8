#pragma once
#include <QApplication>

/// The program's application object. It is the place where an error (a C++ exception) that
/// escapes an event handler ends up: the handler where it arose has stopped at that point and the
/// user stays where they were. With the silent handler installed the error is dropped without a
/// trace; without it, the error's text is shown in a box, as a toolkit would.
class MorvanaApplication : public QApplication
{
    Q_OBJECT
public:
    MorvanaApplication(int& argc, char** argv);

    /// Installs the silent handler (`ExceptionHandler`): errors are neither shown, logged nor
    /// raised again.
    void InstallSilentHandler() { m_silent = true; }
    bool silentHandlerInstalled() const { return m_silent; }
    /// Back to the toolkit's own handling (errors shown); for tests that start over.
    void ResetErrorHandling() { m_silent = false; }

    bool notify(QObject* receiver, QEvent* event) override;

    /// Routes an error caught outside an event dispatch (e.g. in a step of a window's creation)
    /// to the same handling.
    static void HandleException(std::exception_ptr error);

private:
    bool m_silent = false;
};

/// The text of an error object, for the error box.
QString ErrorText(std::exception_ptr error);
