#include "platform/ProgramEnd.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ProgramEnd {
namespace {
std::function<void(int)> testAction;
bool quitting = false;
} // namespace

void Quit()
{
    // The toolkit asks every window to close before it leaves the loop, and a window that refuses
    // keeps the program running: the windows that ask before closing see `Quitting` and close.
    quitting = true;
    QCoreApplication::quit();
}

bool Quitting()
{
    return quitting;
}

void ForgetQuitForTests()
{
    quitting = false;
}

void Now(int exitCode)
{
    if (testAction) {
        testAction(exitCode);
        throw std::logic_error("the program-end action of a test returned");
    }
    std::fflush(nullptr);
    std::exit(exitCode);
}

void SetActionForTests(std::function<void(int)> action)
{
    testAction = std::move(action);
}

} // namespace ProgramEnd
