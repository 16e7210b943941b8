#pragma once

/// The windowed form of the data module's notices, questions and busy notice (message boxes and
/// BusyNotice), and its end of the program (ProgramEnd::Now).
namespace DataModuleDialogs {

/// Installs the windowed form for every data module (the program does it at start).
void Install();

} // namespace DataModuleDialogs
