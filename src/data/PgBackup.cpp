/*
 * Writes every table in the schema list from an open PostgreSQL connection into a backup file,
 * reading all rows inside the snapshot the driver begins. For each table, rows are passed page by
 * page to the writer, followed by the table's last id. Any DatabaseError comes out as BackupError.
 */
#include "data/PgBackup.h"

#include "data/BackupError.h"
#include "data/Schema.h"
#include "data/SqliteBackup.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/Transaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace PgBackup {

namespace {

using Schema::Column;
using Schema::Table;

/// Rows per statement: pictures are large, the other rows small.
int pageSize(const Table& table)
{
    // Any blob column makes the page 16 rows; other tables use 2000.
    for (const Column& c : table.columns) {
        if (c.kind == Schema::Kind::Blob)
            return 16;
    }
    return 2000;
}

} // namespace

void backupPostgres(const QSqlDatabase& db, const QString& bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    SqliteBackup::BackupWriter writer(bakPath);
    const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::ForConnection(db);
    try {
        driver->BeginSnapshot(db);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    try {
        Transaction snapshot(db, Transaction::Adopt);
        for (const Table& t : Schema::kTables) {
            driver->ForEachRow(db, t, pageSize(t),
                               [&writer, &t](const QVariantList& values) { writer.addRow(t, values); });
            // Stored after all the table's rows are written.
            writer.setLastId(t, driver->LastId(db, t));
        }
        snapshot.Commit(QStringLiteral("reading the database"));
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    // Reached only after the snapshot committed; any earlier throw skips it.
    writer.finish();
}

} // namespace PgBackup
