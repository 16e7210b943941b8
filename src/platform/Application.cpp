/*
 * Routes each exception that escapes an event dispatch, and any passed to HandleException, to one
 * place: dropped when the silent flag is set, otherwise shown as ErrorText's message in an error
 * box.
 */
#include "platform/Application.h"

#include "platform/MessageBoxes.h"

MorvanaApplication::MorvanaApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

bool MorvanaApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        // Once caught, the event is reported to the sender as not handled.
        return false;
    }
}

void MorvanaApplication::HandleException(std::exception_ptr error)
{
    auto* app = qobject_cast<MorvanaApplication*>(QCoreApplication::instance());
    if (app && app->m_silent)
        return; // ExceptionHandler: the error passes silently
    MessageBoxes::ShowError(ErrorText(error));
}

QString ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
