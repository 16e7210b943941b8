#pragma once
#include <QString>
#include <cstdint>

// Process-wide values shared by the windows. They live for the whole run. The values fixed at
// start are in shell/StartValues.h.

extern int32_t Flag;        ///< customer editor mode: 1 add, 2 edit
extern QString old_mobail;  ///< the customer's mobile number before an edit
extern int64_t ID_Customer; ///< Customer.id whose pictures are open
extern int32_t Flag2;       ///< picture editor mode: 1 add, 2 edit
extern int64_t ID_info;     ///< Image_info.id last loaded or acted on

/// The file name of the password file, opened relative to the current directory.
inline constexpr char kPasswordFileName[] = "account.psw";
