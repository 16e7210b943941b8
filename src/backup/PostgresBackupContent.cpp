/*
 * Writes the backup file from the program's own connection. The driver opens a snapshot
 * transaction, RowMover copies every table's rows into the BackupContent writer, and the snapshot
 * is committed before the writer is finished. A DatabaseError from the driver, the mover or the
 * commit becomes a BackupError.
 */
#include "backup/PostgresBackupContent.h"

#include "backup/BackupError.h"
#include "data/RowMover.h"
#include "backup/BackupContent.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/Transaction.h"

#include <QSqlDatabase>

namespace PostgresBackupContent {

namespace {

/// Rows per statement: pictures are large, the other rows small.
constexpr int kPicturesPerStatement = 16;
constexpr int kRowsPerStatement = 2000;

} // namespace

void write(const QSqlDatabase& db, const QString& bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    BackupContent::BackupWriter writer(bakPath);
    const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::ForConnection(db);
    try {
        // The driver begins the transaction itself, and the Transaction below adopts it instead of
        // beginning its own.
        driver->BeginSnapshot(db);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    try {
        Transaction snapshot(db, Transaction::Adopt);
        RowMover::moveAll(RowMover::DatabaseSource(*driver, db, kPicturesPerStatement, kRowsPerStatement), writer);
        snapshot.Commit(QStringLiteral("reading the database"));
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    // This is reached only after the snapshot committed, so a failed read leaves no finished
    // backup.
    writer.finish();
}

} // namespace PostgresBackupContent
