#pragma once
#include <QString>
#include <cstdint>

// Process-wide start-up values. They are set once at start and live for the whole run.

extern QString ver;         ///< program version, set at start
extern QString PathProgram; ///< folder of the program file, ending in a path separator
extern QString DDate;       ///< today's Solar Hijri date (yyyy/mm/dd), fixed for the run
extern QString computer;    ///< workstation name of the connection; nothing assigns it

/// The file name of the password file, opened relative to the current directory.
inline constexpr char kPasswordFileName[] = "account.psw";
