#pragma once

#include "backup/BackupSet.h"

#include <QSet>
#include <QString>

namespace BackupSetPictures {
class Store;
}

/// Removing what a backup set no longer needs, in an order that keeps every listed generation
/// restorable at any moment: rows files first (a generation is gone once its rows file is), then
/// the pictures no remaining rows file refers to.
namespace BackupSetPrune {

/// The SHA-256 of every picture the rows file at `rowsPath` refers to. The file is checked as a
/// restore checks it. Throws BackupError naming the file.
QSet<QString> referencesOf(const QString& rowsPath);

/// Keeps the `keep` newest generations of the set in `setFolder` and removes the rest, then removes
/// the pictures none of the kept ones refers to. When a kept rows file cannot be read, no picture
/// is removed (what it refers to is unknown). Returns the number of pictures removed.
int prune(const QString& setFolder, int keep, BackupSetPictures::Store& store, const BackupSet::Progress& progress);

} // namespace BackupSetPrune
