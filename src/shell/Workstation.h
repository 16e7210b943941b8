#pragma once

/// The workstation preparation that runs while the login window is created. Each step raises an
/// error where the start-up must stop (see the login window's creation).
namespace Workstation {
/// Step 1: the AM/PM designators, written on every start.
void RegionalSettings();
/// Step 2: the font entry and the font loading, on the first start for a user only.
void RegisterFont();
/// Step 3: the compatibility value keyed by the program's full path.
void CompatibilityFlag();
/// Step 4: the font file copied into the user's font folder when missing.
void CopyFontFile();
/// Step 5: the support libraries copied into the system folder when missing.
void CopySupportLibraries();
} // namespace Workstation
