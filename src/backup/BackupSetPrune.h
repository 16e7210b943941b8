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

/// What a backup knows of the generation it has just written.
struct Written {
    QString name;
    QSet<QString> references; ///< the pictures its rows refer to
};

/// Keeps the `keep` newest generations of the set in `setFolder` and removes the rest, then removes
/// the pictures none of the kept ones refers to. When a kept rows file cannot be read, no picture
/// is removed (what it refers to is unknown). When no rows file goes and the newest generation is
/// `written`, which refers to every picture the set holds, no rows file is read: nothing can go.
/// Returns the number of pictures removed.
int prune(const QString& setFolder, int keep, BackupSetPictures::Store& store, const BackupSet::Progress& progress,
          const Written* written = nullptr);

} // namespace BackupSetPrune
