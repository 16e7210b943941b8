#pragma once
#include <optional>

/// The backup set's command-line modes, which run without a window (on a server host too):
///   Morvana --backup [--to DIR]                       a new generation in the set DIR (without --to:
///                                                     the folder of the setting "Backup/Folder")
///   Morvana --list-backups DIR                        the set's generations, newest first
///   Morvana --restore --from DIR [--generation NAME]  restores a generation (default: the newest)
/// Each works on the configured database (setting Database/Url or MORVANA_DATABASE_URL; otherwise the
/// embedded SQLite database). Progress goes to standard error; the exit code is 0 only when the
/// generation is complete and checked.
namespace BackupSetCommand {

/// The exit code when the arguments ask for one of these modes (it has run then), or nothing.
std::optional<int> RunIfAsked(int argc, char** argv);

} // namespace BackupSetCommand
