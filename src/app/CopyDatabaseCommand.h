#pragma once
#include <optional>

/// The program's command-line modes that run without a window:
///   Morvana --copy-database --to URL   copies the configured database into the one URL names
///   Morvana --help                     lists the modes
/// Called first thing in main, before any application object exists.
namespace CopyDatabaseCommand {

/// The exit code when the arguments ask for one of these modes (it has run then), or nothing when
/// the program should start as usual.
std::optional<int> RunIfAsked(int argc, char** argv);

} // namespace CopyDatabaseCommand
