#pragma once
#include <QString>
#include <QStringList>

/// The workstation preparation that runs while the login window is created. Steps 1 and 2 raise
/// RegistryError when the registry store cannot be written, which ends the creation there; the
/// other steps never raise. Nothing is ever shown.
namespace Workstation {
/// Step 1: the AM/PM designators ("صبح", "عصر"), written on every start.
void RegionalSettings();
/// Step 2: the font entry and the loading of "fonts/SRA.ttf" (below the current folder), on the
/// first start for a user only: later starts find the entry and do neither.
void RegisterFont();
/// Step 3: the compatibility value keyed by the program's full path. Errors are ignored.
void CompatibilityFlag();
/// Step 4: `programFolder` + "Fonts/SRA.ttf" copied into FontFolder() when missing there.
void CopyFontFile(const QString& programFolder);
/// Step 5: the SupportLibraries() copied from `programFolder` + "Dll/" into SystemFolder() when
/// missing there; a missing source is skipped silently.
void CopySupportLibraries(const QString& programFolder);

/// The user's font folder ($XDG_DATA_HOME/fonts).
QString FontFolder();
/// The folder standing in for the system folder ($XDG_DATA_HOME/Morvana/system).
QString SystemFolder();
/// The support libraries, in copy order, with the letter case of their file names.
const QStringList& SupportLibraries();
} // namespace Workstation
