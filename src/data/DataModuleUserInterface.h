#pragma once
#include <QString>

#include <memory>

/// What the data module tells the user and asks of the program, the few times it must: a notice,
/// a yes-or-no question, a busy notice while a long step runs, and the end of the program where it
/// cannot go on without a database. The data library shows no window itself: the program installs
/// the windowed form at start (widgets/DataModuleDialogs). Until then the console form below
/// answers: texts go to the standard error output, every question is answered no, and the end is
/// exit code 1.
class DataModuleUserInterface
{
public:
    virtual ~DataModuleUserInterface() = default;

    /// Shows `text` and returns when the user has read it.
    virtual void Notice(const QString& text) = 0;
    /// Asks `text`; true for yes.
    virtual bool Question(const QString& text) = 0;
    /// Shows `text` until BusyEnd (one at a time: a second BusyBegin replaces the first).
    virtual void BusyBegin(const QString& text) = 0;
    virtual void BusyEnd() = 0;
    /// Lets the busy notice repaint during a long wait.
    virtual void BusyGoesOn() = 0;
    /// Ends the program at once (End; should it return, with exit code 1).
    [[noreturn]] void EndProgram();

    /// The form installed now (the console form when none was).
    static DataModuleUserInterface& Current();
    /// Installs `ui` for every data module; null goes back to the console form.
    static void Install(std::unique_ptr<DataModuleUserInterface> ui);

protected:
    /// Ends the program; returns only by throwing (as tests do).
    virtual void End() = 0;
};
