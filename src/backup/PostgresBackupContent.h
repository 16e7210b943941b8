#pragma once

#include <QString>

class QSqlDatabase;

/// The backup of the PostgreSQL database: the program reads the rows of its three tables over its
/// own connection and writes them into a backup file (an SQLite database, BackupContent::BackupWriter),
/// the same content a backup on SQLite has. The restore is RestoreLoad's, as on SQLite.
namespace PostgresBackupContent {

/// Writes the rows of Customer, Image_info and Images, as one consistent snapshot, and each table's
/// last given id into a new backup file at `bakPath` (created or replaced; nothing is left there on
/// failure). Pictures are read a few at a time. Throws BackupError.
void write(const QSqlDatabase& db, const QString& bakPath);

} // namespace PostgresBackupContent
