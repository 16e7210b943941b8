#pragma once

#include <QString>

class QSqlDatabase;

/// The working files of a backup or restore and the backend-independent entry points.
namespace BackupRun {

/// Name of the database's uncompressed backup in the working folder.
inline constexpr char kWorkingBackupName[] = "Backup_Morvana.bak";
/// Name of the compressed working copy (the same name as the file kept on the drive).
inline constexpr char kWorkingZipName[] = "Backup_Morvana.Zip";

/// The working folder "BackUp", created if missing and readable by the user only (0700): in the program's folder, or, where that is not
/// writable (a system-wide installation), in the user's data folder ($XDG_DATA_HOME/Morvana/BackUp).
/// Throws BackupError when neither can be created.
QString prepareWorkingFolder();
/// The same choice for an explicit program folder and data folder (for tests).
QString prepareWorkingFolder(const QString& programFolder, const QString& dataFolder);

/// Deletes both working files in `folder` if present, and unfinished ones an interrupted run left;
/// throws BackupError when one cannot be removed.
void removeWorkingFiles(const QString& folder);

/// The backup of the database into `bakPath`: the same file of the three tables' rows whichever
/// backend the connection is on (BackupContent::copySqliteDatabase on SQLite,
/// PostgresBackupContent::write on PostgreSQL).
void backupDatabase(const QSqlDatabase& db, const QString& bakPath);
/// backupDatabase in two steps, so that the check can run while the file is packed: the file, and
/// the largest id its check allows (this database's)...
qint64 writeBackupFile(const QSqlDatabase& db, const QString& bakPath);
/// ...and the check (BackupContent::validate); throws BackupError.
void checkBackupFile(const QString& bakPath, qint64 largestId);
/// Validates `bakPath` and loads its rows into the database of the connection (RestoreLoad).
void restoreDatabase(const QSqlDatabase& db, const QString& bakPath);

} // namespace BackupRun
