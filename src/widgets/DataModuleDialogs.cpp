/*
 * Carries the data module's notices, questions and busy notice to message boxes and a BusyNotice,
 * installed through DataModuleUserInterface::Install.
 */
#include "widgets/DataModuleDialogs.h"

#include "data/DataModuleUserInterface.h"
#include "platform/BusyNotice.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"

#include <QCoreApplication>
#include <optional>

namespace DataModuleDialogs {

namespace {
class Dialogs final : public DataModuleUserInterface
{
public:
    void Notice(const QString& text) override { MessageBoxes::Notice(text); }
    bool Question(const QString& text) override { return MessageBoxes::Question(text); }
    void BusyBegin(const QString& text) override
    {
        // The earlier notice is destroyed before the new one is built, so two never exist
        // together.
        m_busy.reset();
        m_busy.emplace(text);
    }
    void BusyEnd() override { m_busy.reset(); }
    // Repaints and timers still run while busy, but clicks and keys are held back.
    void BusyGoesOn() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

protected:
    void End() override { ProgramEnd::Now(); }

private:
    std::optional<BusyNotice> m_busy;
};
} // namespace

void Install()
{
    DataModuleUserInterface::Install(std::make_unique<Dialogs>());
}

} // namespace DataModuleDialogs
