#pragma once

#include "backup/BackupError.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class QSqlDatabase;

/// A backup set: a folder of the program's own on a drive that keeps many backups (generations) of
/// the database at the cost of one copy of every distinct picture. Each picture is stored once, in
/// a file named by the SHA-256 of its bytes; each generation is one rows file holding the three
/// tables' rows with every picture replaced by its SHA-256. A backup copies only the pictures the
/// set does not hold yet, then writes its rows file last; older generations beyond the number kept
/// go, then the pictures no generation refers to. docs/backup-set.md describes the layout.
namespace BackupSet {

/// One complete generation of a set.
struct Generation {
    QString name; ///< the rows file's name without its suffix: Solar Hijri date and time, "1403-07-05_14-30-00"
    QDateTime when; ///< the local time the name stands for
    qint64 customers = 0;
    qint64 pictures = 0;
};

/// Name of the set's folder in the root of a drive.
inline constexpr char kFolderName[] = "Morvana-Backups";

/// The set's folder for a drive (a folder of ours in the drive's root).
QString folderOnDrive(const QString& driveRoot);

/// True when `folder` holds a backup set.
bool isSet(const QString& folder);

/// The complete generations of the set, newest first. Throws BackupError when unreadable.
std::vector<Generation> listGenerations(const QString& folder);

/// Called with a short phase text (Persian, for the user), done and total units.
using Progress = std::function<void(const QString& phase, qint64 done, qint64 total)>;

/// The number of pictures backUp has read from a database in this process, for tests and the bench:
/// a picture whose hash the database keeps and which the set holds already is not read.
qint64 picturesReadFromDatabase();

/// The number of generations kept (setting "Backup/Generations", default 30: a month of daily backups).
int generationsToKeep();

/// Writes a new generation of the live database into `folder` (created when missing), then prunes.
/// Returns the new generation. Throws BackupError / DriveSpaceError.
Generation backUp(const QSqlDatabase& db, const QString& folder, const Progress& progress = {});

/// Checks generation `name` (every picture's hash) and loads it through the restore's untrusted
/// path. The live database is unchanged on any failure. Throws BackupError.
void restore(const QSqlDatabase& db, const QString& folder, const QString& name, const Progress& progress = {});

} // namespace BackupSet
