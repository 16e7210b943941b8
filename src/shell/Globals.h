#pragma once

// Values the windows of the program share. The values fixed at start are in shell/StartValues.h;
// window state belongs to the window that owns it.

/// The file name of the password file, opened relative to the current directory.
inline constexpr char kPasswordFileName[] = "account.psw";
