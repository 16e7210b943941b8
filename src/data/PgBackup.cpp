#include "data/PgBackup.h"

#include "data/BackupError.h"
#include "data/Schema.h"
#include "data/SqliteBackup.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace PgBackup {

namespace {

using Schema::Column;
using Schema::Table;

void exec(QSqlQuery& query)
{
    if (!query.exec())
        throw BackupError(QStringLiteral("reading the database: ") + query.lastError().text());
}

void exec(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql))
        throw BackupError(QStringLiteral("reading the database: ") + query.lastError().text());
}

/// Rows per statement: pictures are large, the other rows small.
int pageSize(const Table& table)
{
    for (const Column& c : table.columns) {
        if (c.kind == Schema::Kind::Blob)
            return 16;
    }
    return 2000;
}

/// Copies the rows of `table` in id order, one page of rows per statement.
void copyRows(const QSqlDatabase& db, const Table& table, SqliteBackup::BackupWriter& writer)
{
    QStringList columns;
    for (const Column& c : table.columns)
        columns << QLatin1String(c.name);
    QSqlQuery page(db);
    page.setForwardOnly(true);
    if (!page.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id > ? ORDER BY id LIMIT %3")
                          .arg(columns.join(QStringLiteral(", ")), QLatin1String(table.name))
                          .arg(pageSize(table))))
        throw BackupError(QStringLiteral("reading the database: ") + page.lastError().text());
    qint64 after = 0; // ids start at 1
    for (;;) {
        page.addBindValue(after);
        exec(page);
        int rows = 0;
        QVariantList values;
        while (page.next()) {
            values.clear();
            for (qsizetype i = 0; i < columns.size(); ++i)
                values << page.value(int(i));
            writer.addRow(table, values);
            after = values.first().toLongLong();
            ++rows;
        }
        if (rows < pageSize(table))
            return;
    }
}

} // namespace

void backupPostgres(const QSqlDatabase& db, const QString& bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    SqliteBackup::BackupWriter writer(bakPath);
    QSqlQuery transaction(db);
    const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::ForConnection(db);
    try {
        driver->BeginSnapshot(db);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    try {
        for (const Table& t : Schema::kTables) {
            copyRows(db, t, writer);
            writer.setLastId(t, driver->LastId(db, t));
        }
        exec(transaction, QStringLiteral("COMMIT"));
    } catch (const DatabaseError& error) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw BackupError(QString::fromStdString(error.what()));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    writer.finish();
}

} // namespace PgBackup
