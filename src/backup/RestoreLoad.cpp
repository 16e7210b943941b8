/*
 * Restores the live tables from backup rows in one transaction. The driver takes an exclusive load
 * lock with a bounded wait, every table in Schema::kTables is emptied, and RowMover copies the
 * source's rows into a DatabaseSink before the commit. load builds the source from a backup file,
 * while loadRows takes a source the caller has prepared. Both turn DatabaseError into BackupError.
 */
#include "backup/RestoreLoad.h"

#include "backup/BackupError.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/RowMover.h"
#include "data/Schema.h"
#include "backup/BackupContent.h"
#include "data/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

namespace RestoreLoad {

namespace {

using Schema::Table;

void loadChecked(const DatabaseDriver& driver, const QSqlDatabase& db, const RowMover::Source& file)
{
    // The lock is taken first, and the Transaction object then adopts the transaction it began, so
    // the lock and the later commit belong to one transaction.
    driver.BeginExclusiveLoad(db, kLockWaitMs);
    Transaction transaction(db, Transaction::Adopt);
    QSqlQuery query(db);
    // Every table is emptied before any row is inserted, so no old row survives next to the
    // restored ones. The table names come from the schema, not from the file.
    for (const Table& t : Schema::kTables) {
        if (!query.exec(QStringLiteral("DELETE FROM ") + QLatin1String(t.name)))
            throw BackupError(QStringLiteral("DELETE FROM: ") + query.lastError().text());
    }
    RowMover::DatabaseSink tables(driver, db);
    RowMover::moveAll(file, tables);
    transaction.Commit(QStringLiteral("COMMIT"));
}

void loadRows(const DatabaseDriver& driver, const QSqlDatabase& db, const QString& bakPath)
{
    // The driver's largest id is handed to the file, so the file is checked against the ids the
    // database can hold before any lock is taken.
    const BackupContent::BackupFile file(bakPath, driver.LargestId(db));
    loadChecked(driver, db, file);
}

} // namespace

qint64 largestId(const QSqlDatabase& db)
{
    try {
        return DatabaseDriver::ForConnection(db)->LargestId(db);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
}

void load(const QSqlDatabase& db, const QString& bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    try {
        loadRows(*DatabaseDriver::ForConnection(db), db, bakPath);
    } catch (const DatabaseError& error) {
        // The window shows the general error for every failure of the restore.
        throw BackupError(QString::fromStdString(error.what()));
    }
}

void loadRows(const QSqlDatabase& db, const RowMover::Source& rows)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    try {
        loadChecked(*DatabaseDriver::ForConnection(db), db, rows);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
}

} // namespace RestoreLoad
