#include "backup/PostgresBackupContent.h"

#include "backup/BackupError.h"
#include "data/Schema.h"
#include "backup/BackupContent.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/Transaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace PostgresBackupContent {

namespace {

using Schema::Column;
using Schema::Table;

/// Rows per statement: pictures are large, the other rows small.
int pageSize(const Table& table)
{
    for (const Column& c : table.columns) {
        if (c.kind == Schema::Kind::Blob)
            return 16;
    }
    return 2000;
}

} // namespace

void write(const QSqlDatabase& db, const QString& bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    BackupContent::BackupWriter writer(bakPath);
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
            writer.setLastId(t, driver->LastId(db, t));
        }
        snapshot.Commit(QStringLiteral("reading the database"));
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    writer.finish();
}

} // namespace PostgresBackupContent
