#pragma once
#include <QString>
#include <cstdint>

// Process-wide values shared by the windows. They live for the whole run.

extern QString ver;         ///< program version, set at start
extern QString PathProgram; ///< folder of the program file, ending in a path separator
extern QString DDate;       ///< today's Solar Hijri date (yyyy/mm/dd), fixed for the run
extern QString computer;    ///< workstation name of the connection; nothing assigns it
extern int32_t Flag;        ///< customer editor mode: 1 add, 2 edit
extern QString old_mobail;  ///< the customer's mobile number before an edit
extern int64_t ID_Customer; ///< Customer.id whose pictures are open
extern int32_t Flag2;       ///< picture editor mode: 1 add, 2 edit
extern int64_t ID_info;     ///< Image_info.id last loaded or acted on

/// The file name of the password file, opened relative to the current directory.
inline constexpr char kPasswordFileName[] = "account.psw";
