#pragma once

#include <memory>

class MorvanaApplication;
class DataModule;

/// The application object as the program uses it: its name, no end when the last window closes
/// (the login window ends the program), Qt's own texts in Persian, the program's font.
void PrepareApplication(MorvanaApplication& app);

/// Fixes the start values before any window is made: the version, the program's folder and
/// today's date (shell/StartValues.h), and how errors that escape an event handler are handled:
/// silently, unless the marker file "veltrana.txt" lies beside the program.
void FixStartValues(MorvanaApplication& app);

/// Creates the data module and every window once, in the program's order, the login window first
/// (so that it is the main window), and lets a successful login show the main window. The data
/// module (not yet opened: the login opens it) is the caller's, to keep while the windows live.
std::unique_ptr<DataModule> CreateWindows();
/// As CreateWindows(), the windows working on the data module given.
void CreateWindows(DataModule& database);
