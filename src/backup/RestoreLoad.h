#pragma once

#include <QString>

class QSqlDatabase;
namespace RowMover {
class Source;
}

/// The restore: the rows of a checked backup file loaded into the live database's own tables.
namespace RestoreLoad {

/// How long the restore waits for another connection's lock on the tables before it gives up
/// (PostgreSQL; on SQLite the connection's busy time-out, 5 s in the program, plays that part).
inline constexpr int kLockWaitMs = 5000;

/// The largest id that both the program and the live database's id columns hold.
qint64 largestId(const QSqlDatabase& db);

/// Checks the backup file at `bakPath` (BackupContent::BackupFile), then, in one transaction on the
/// live connection: takes the write lock on the three tables (bounded wait), deletes their rows,
/// inserts the file's rows with their ids, and sets each id sequence to the file's last id, so new
/// ids continue after the restored ones. Nothing of the file's schema or text runs as SQL; every
/// value is a bound parameter. On any failure the transaction is rolled back and the database is as
/// it was. The backend's part (the lock, ids kept, the sequences) is DatabaseDriver's. Throws BackupError.
void load(const QSqlDatabase& db, const QString& bakPath);

/// The load of `load` from rows the caller has checked already (a BackupContent::BackupFile made
/// with largestId's range, or a source built on one): the same transaction, lock, bound parameters
/// and rollback on any failure. Throws BackupError.
void loadRows(const QSqlDatabase& db, const RowMover::Source& rows);

} // namespace RestoreLoad
