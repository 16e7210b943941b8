#pragma once
#include <QString>

/// Where the program's file dialogs start: in the folder the user chose a file from last time,
/// remembered per user and per kind of dialog in the settings ("Dialogs/<kind>Folder"); the first
/// time, or when that folder is gone, in the user's Pictures folder (the home folder when there is
/// none).
namespace DialogFolders {

/// The folder a dialog of `kind` ("Open", "Save") starts in.
QString Start(const QString& kind);
/// Remembers the folder of `chosenFile` for the next dialog of `kind`.
void Remember(const QString& kind, const QString& chosenFile);

} // namespace DialogFolders
