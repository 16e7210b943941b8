/*
 * Copies the backup tables from a PostgreSQL connection into an SQLite backup writer inside one
 * read-only repeatable-read transaction, so all tables come from the same snapshot. For each
 * table, copyRows pages through the rows by id, and lastId records how far the id sequence has
 * reached. The writer is finished only after COMMIT succeeds; any error rolls back and rethrows.
 */
#include "PgBackup.h"

#include "BackupError.h"
#include "BackupSchema.h"
#include "SqliteBackup.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace PgBackup {

namespace {

using BackupSchema::Column;
using BackupSchema::Table;

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw BackupError(QStringLiteral("reading the database: ") + query.lastError().text());
}

void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw BackupError(QStringLiteral("reading the database: ") + query.lastError().text());
}

/// Rows per statement: pictures are large, the other rows small.
int pageSize(const Table &table)
{
    for (const Column &c : table.columns) {
        if (c.kind == BackupSchema::Kind::Blob)
            return 16;
    }
    return 2000;
}

/// Copies the rows of `table` in id order, one page of rows per statement.
void copyRows(const QSqlDatabase &db, const Table &table, SqliteBackup::BackupWriter &writer)
{
    QStringList columns;
    for (const Column &c : table.columns)
        columns << QLatin1String(c.name);
    QSqlQuery page(db);
    page.setForwardOnly(true);
    // Each page asks for the rows after the last id seen instead of using OFFSET, so a later page
    // costs no more than the first. Table and column names come from BackupSchema; only the id is
    // bound.
    if (!page.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id > ? ORDER BY id LIMIT %3")
                          .arg(columns.join(QStringLiteral(", ")), QLatin1String(table.name))
                          .arg(pageSize(table))))
        throw BackupError(QStringLiteral("reading the database: ") + page.lastError().text());
    qint64 after = 0;   // ids start at 1
    for (;;) {
        // The same prepared statement is re-run with a new bound id for each page, after the
        // previous page has been read to its end.
        page.addBindValue(after);
        exec(page);
        int rows = 0;
        QVariantList values;
        while (page.next()) {
            values.clear();
            for (qsizetype i = 0; i < columns.size(); ++i)
                values << page.value(int(i));
            writer.addRow(table, values);
            // The first selected column is read back as the id that starts the next page.
            after = values.first().toLongLong();
            ++rows;
        }
        // A short page means the table is done. With 2000 rows per page and 4500 rows, the pages
        // hold 2000, 2000 and 500 rows, and the third one ends the loop. With exactly 4000 rows,
        // one extra empty page ends it.
        if (rows < pageSize(table))
            return;
    }
}

/// The last id the table's identity gave out, or its largest id when that is larger.
qint64 lastId(const QSqlDatabase &db, const Table &table)
{
    QSqlQuery query(db);
    // pg_sequence_last_value is NULL for a sequence never used, which is coalesced to 0. max(id)
    // covers rows inserted with explicit ids beyond the sequence. The table name is bound for
    // pg_get_serial_sequence and placed into the subquery text.
    query.prepare(QStringLiteral("SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence(?, 'id')::regclass), 0),"
                                 " (SELECT coalesce(max(id), 0) FROM %1)").arg(QLatin1String(table.name)));
    query.addBindValue(QLatin1String(table.name));
    exec(query);
    if (!query.next())
        throw BackupError(QStringLiteral("reading the database: no sequence of %1").arg(QLatin1String(table.name)));
    return qMax(query.value(0).toLongLong(), query.value(1).toLongLong());
}

} // namespace

void backupPostgres(const QSqlDatabase &db, const QString &bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    SqliteBackup::BackupWriter writer(bakPath);
    QSqlQuery transaction(db);
    // One snapshot for all three tables, while other workstations go on writing.
    exec(transaction, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    try {
        for (const Table &t : BackupSchema::kTables) {
            copyRows(db, t, writer);
            writer.setLastId(t, lastId(db, t));
        }
        exec(transaction, QStringLiteral("COMMIT"));
    } catch (...) {
        // A fresh query sends ROLLBACK and its result is ignored, so the exception that is
        // rethrown is the original one.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // This is reached only after COMMIT, so a failed read never produces a finished backup file.
    writer.finish();
}

} // namespace PgBackup
