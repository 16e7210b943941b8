#pragma once

#include <QString>

class QSqlDatabase;

/// Backup and restore of the embedded SQLite database through SQLite's online backup API, working
/// on the program's open QSQLITE connection.
namespace SqliteBackup {

/// Writes a consistent copy of the live database as a standalone SQLite file at `bakPath` (created
/// or replaced; rollback journal, so the file is complete on its own). Throws BackupError.
void backupSqlite(const QSqlDatabase &db, const QString &bakPath);

/// Checks that `path` is a sound SQLite database of this program: it passes PRAGMA integrity_check
/// and holds the tables Customer, Image_info and Images with their columns. The file is opened
/// read-only and treated as untrusted. Throws BackupError with the reason when it is not.
void validateSqliteBackup(const QString &path);

/// Replaces the content of the live database with the backup at `bakPath` in one transaction, after
/// validating it: when validation or the copy fails, the database is left as it was. The connection
/// stays open; it must have no unfinished query (a read in progress blocks the replacement).
void restoreSqlite(const QSqlDatabase &db, const QString &bakPath);

} // namespace SqliteBackup
