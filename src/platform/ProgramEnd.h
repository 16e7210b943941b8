#pragma once
#include <functional>

/// Ends the program at once, in order: no further window is shown and no further handler runs.
/// Used where the program cannot go on (no database). Tests replace the action to observe it.
namespace ProgramEnd {

[[noreturn]] void Now(int exitCode = 1);

/// Test seam: the action run instead of leaving the process. It must not return (throw instead).
void SetActionForTests(std::function<void(int)> action);

} // namespace ProgramEnd
