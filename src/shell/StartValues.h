#pragma once
#include <QString>

/// The values the program entry fixes at start, before any window is made, and keeps for the
/// whole run. The entry hands them to the windows that use them; only the entry (and tests) set
/// them, so no window depends on which window was made first.
struct StartValues {
    QString version; ///< program version (ProgramVersion())
    QString programFolder; ///< folder of the program file, ending in a path separator
    QString today; ///< today's Solar Hijri date (yyyy/mm/dd), fixed for the run
};

/// Fixes the start values (the program entry once at start; tests as they need).
void setStartValues(StartValues values);
/// The values fixed at start.
const StartValues& startValues();
