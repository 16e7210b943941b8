/*
 * Keeps one user interface for the data module in the whole process. It starts as a console form
 * that writes texts to the standard error output and answers every question no. Install replaces
 * it, and EndProgram ends the program through it.
 */
#include "data/DataModuleUserInterface.h"

#include <cstdio>
#include <cstdlib>

namespace {
/// Without windows (a command-line mode, a helper process): the texts on the standard error output.
class ConsoleUserInterface final : public DataModuleUserInterface
{
public:
    void Notice(const QString& text) override { print(text); }
    bool Question(const QString& text) override
    {
        print(text);
        return false;
    }
    void BusyBegin(const QString& text) override { print(text); }
    void BusyEnd() override { }
    void BusyGoesOn() override { }

protected:
    void End() override { }

private:
    static void print(const QString& text)
    {
        std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
};

// A function-local static, so a console form is in place before any Install; assigning a new form
// destroys the one held before.
std::unique_ptr<DataModuleUserInterface>& installed()
{
    static std::unique_ptr<DataModuleUserInterface> ui = std::make_unique<ConsoleUserInterface>();
    return ui;
}
} // namespace

void DataModuleUserInterface::EndProgram()
{
    // Should End return, exit code 1 ends the program anyway.
    End();
    std::exit(1);
}

DataModuleUserInterface& DataModuleUserInterface::Current()
{
    return *installed();
}

void DataModuleUserInterface::Install(std::unique_ptr<DataModuleUserInterface> ui)
{
    installed() = ui ? std::move(ui) : std::make_unique<ConsoleUserInterface>();
}
