#pragma once
#include <functional>

/// The one place the program ends. Two ways:
/// - `Quit`: the user's end (closing the login window, the main window's exit, the update
///   hand-over): every window closes without asking anything again (`Quitting` tells the
///   windows that the end is decided) and the message loop is left once the current handler has
///   returned.
/// - `Now`: where the program cannot go on (no database): no further window is shown and no
///   further handler runs. Tests replace its action to observe it.
namespace ProgramEnd {

/// Leaves the message loop, so the program ends as soon as the handler that asked returns
/// (nothing happens when no message loop runs, as in a test). The windows are closed on the way
/// out; from here on `Quitting` is true.
void Quit();

/// Whether the end of the program is decided: a window asked to close then closes without a
/// question of its own.
bool Quitting();

/// Ends the program at once.
[[noreturn]] void Now(int exitCode = 1);

/// Test seam: the action run instead of leaving the process. It must not return (throw instead).
void SetActionForTests(std::function<void(int)> action);

/// Test seam: forgets an earlier `Quit`, so the next test starts with the program running.
void ForgetQuitForTests();

} // namespace ProgramEnd
