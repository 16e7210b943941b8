#include "platform/ProgramEnd.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ProgramEnd {
namespace {
std::function<void(int)> testAction;
}

void Quit()
{
    QCoreApplication::quit();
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
