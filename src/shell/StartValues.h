#pragma once
#include <QString>

/// The values the program entry fixes at start, before any window is made, and keeps for the
/// whole run. The windows read them; only the entry (and tests) set them, so no window depends on
/// which window was made first.
struct StartValues {
    QString ver; ///< program version (ProgramVersion())
    QString PathProgram; ///< folder of the program file, ending in a path separator
    QString DDate; ///< today's Solar Hijri date (yyyy/mm/dd), fixed for the run
    QString computer; ///< workstation name of the connection; nothing assigns it
};

/// Fixes the start values (the program entry once at start; tests as they need).
void SetStartValues(StartValues values);
/// The values fixed at start.
const StartValues& Start();

// The start values by the names the windows know them by, read-only.
extern const QString& ver;
extern const QString& PathProgram;
extern const QString& DDate;
extern const QString& computer;
