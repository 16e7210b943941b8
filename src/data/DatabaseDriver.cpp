/*
 * Holds the parts of the database backends that do not differ. It picks the SQLite or PostgreSQL
 * driver from the configuration, a URL or an open connection, and builds CREATE statements from
 * Schema's tables with each backend's column spelling. It also moves rows generically for backup,
 * restore and copy: ForEachRow pages through a table by id, ForEachBlobChecksum rests on it, and
 * PreparedInserter writes one row per prepared statement. Failures throw DatabaseError with the
 * database's own message.
 */
#include "data/DatabaseDriver.h"

#include "data/DatabaseError.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSqlError>

namespace {
// Either spelling of the scheme selects PostgreSQL; only the exact lower-case prefix matches.
bool isPostgresUrl(const QString& url)
{
    return url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"));
}
} // namespace

std::unique_ptr<DatabaseDriver> DatabaseDriver::FromConfiguration()
{
    // The environment variable wins over the stored setting. Anything that is not a PostgreSQL
    // URL, an empty value included, falls back to the SQLite file at its default path.
    QString url = qEnvironmentVariable("MORVANA_DATABASE_URL");
    if (url.isEmpty())
        url = Settings::Value(QStringLiteral("Database/Url")).toString();
    if (isPostgresUrl(url))
        return std::make_unique<PostgresDriver>(QUrl(url));
    return std::make_unique<SqliteDriver>(SqliteDriver::DefaultPath());
}

std::unique_ptr<DatabaseDriver> DatabaseDriver::FromUrl(const QString& url)
{
    if (isPostgresUrl(url))
        return std::make_unique<PostgresDriver>(QUrl(url));
    if (!url.startsWith(QLatin1String("sqlite:")))
        return nullptr;
    // "sqlite:PATH", or the URL form "sqlite:///absolute/path".
    QString path = url.mid(7);
    if (path.startsWith(QLatin1String("//")))
        path = QUrl(url).path();
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<SqliteDriver>(QFileInfo(path).absoluteFilePath());
}

std::unique_ptr<DatabaseDriver> DatabaseDriver::ForConnection(const QSqlDatabase& db)
{
    if (db.driverName() == QLatin1String("QSQLITE"))
        return std::make_unique<SqliteDriver>(db.databaseName());
    if (db.driverName() == QLatin1String("QPSQL")) {
        // The URL is rebuilt from the connection's host, port, user and database name; no password
        // is set on it.
        QUrl url;
        url.setScheme(QStringLiteral("postgresql"));
        url.setHost(db.hostName());
        url.setPort(db.port());
        url.setUserName(db.userName());
        url.setPath(QLatin1Char('/') + db.databaseName());
        return std::make_unique<PostgresDriver>(url);
    }
    throw DatabaseError(QStringLiteral("no backend for the driver %1").arg(db.driverName()));
}

QStringList DatabaseDriver::CreateIndexStatements() const
{
    // In the order the tables are created (CreateTableStatements): a new database file is laid out
    // page for page as before.
    QStringList statements;
    for (const Schema::Table& table : {Schema::kImages, Schema::kImageInfo, Schema::kCustomer}) {
        for (const Schema::Index& index : table.indexes) {
            QStringList columns;
            for (const char* column : index.columns)
                columns << IndexedColumn(column, index.caseless);
            // IF NOT EXISTS lets these statements run again over a database that already has some
            // of the indexes.
            statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(QLatin1String(index.name), QLatin1String(table.name),
                                   columns.join(QStringLiteral(", ")));
        }
    }
    return statements;
}

QStringList DatabaseDriver::CreateTableStatements() const
{
    // Created in the order pictures, picture records, customers.
    QStringList statements;
    for (const Schema::Table& table : {Schema::kImages, Schema::kImageInfo, Schema::kCustomer}) {
        QStringList columns;
        for (const Schema::Column& column : table.columns)
            columns << ColumnDefinition(column);
        // Without IF NOT EXISTS, a table that is already there makes its statement fail;
        // PrepareTarget relies on that to tell which tables it created.
        statements << QStringLiteral("CREATE TABLE %1 (%2)")
                          .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")));
    }
    return statements;
}

std::optional<QByteArray> DatabaseDriver::ReadBlob(const QSqlDatabase& db, const Schema::Table& table, const char* blob,
                                                   const char* key, qint64 value) const
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // When several rows hold `value`, ORDER BY id with LIMIT 1 takes the one with the lowest id;
    // no matching row gives an empty optional.
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY id LIMIT 1")
                      .arg(QLatin1String(blob), QLatin1String(table.name), QLatin1String(key)));
    query.addBindValue(value);
    Run(query);
    if (!query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

QString DatabaseDriver::LastError(const QString& connection)
{
    return QSqlDatabase::database(connection, false).lastError().text();
}

void DatabaseDriver::Run(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    // The message names the statement by its first two words, for example "CREATE TABLE: "
    // followed by the database's error text.
    if (!query.exec(sql))
        throw DatabaseError(sql.section(QLatin1Char(' '), 0, 1) + QStringLiteral(": ") + query.lastError().text());
}

void DatabaseDriver::Run(QSqlQuery& query)
{
    if (!query.exec())
        throw DatabaseError(query.lastQuery().section(QLatin1Char(' '), 0, 1) + QStringLiteral(": ")
                            + query.lastError().text());
}

void DatabaseDriver::ForEachRow(const QSqlDatabase& db, const Schema::Table& table, int pageSize,
                                const std::function<void(const QVariantList&)>& row) const
{
    QSqlQuery page(db);
    page.setForwardOnly(true);
    if (!page.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id > ? ORDER BY id LIMIT %3")
                          .arg(Schema::ColumnList(table), QLatin1String(table.name))
                          .arg(pageSize)))
        throw DatabaseError(QStringLiteral("reading %1: %2").arg(QLatin1String(table.name), page.lastError().text()));
    qint64 after = 0; // ids start at 1
    QVariantList values;
    for (;;) {
        // Each page asks only for ids above the last id seen, so the paging does not depend on the
        // position of rows in the table.
        page.addBindValue(after);
        Run(page);
        int rows = 0;
        while (page.next()) {
            values.clear();
            for (size_t i = 0; i < table.columns.size(); ++i)
                values << page.value(int(i));
            // The first value is taken as the id and becomes the lower bound of the next page.
            after = values.first().toLongLong();
            ++rows;
            row(values);
        }
        // finish releases the page's result before the same prepared query runs again.
        page.finish();
        // A short page is the last. With pageSize 2 and ids 1, 2, 3 the pages are {1, 2} then {3};
        // with only ids 1 and 2, a second, empty page ends the loop.
        if (rows < pageSize)
            return;
    }
}

namespace {
/// One prepared INSERT per row.
class PreparedInserter : public DatabaseDriver::RowInserter
{
public:
    PreparedInserter(const QSqlDatabase& db, const Schema::Table& table, const QString& sql)
        : m_insert(db)
        , m_table(table)
    {
        if (!m_insert.prepare(sql))
            throw DatabaseError(
                QStringLiteral("writing %1: %2").arg(QLatin1String(table.name), m_insert.lastError().text()));
    }
    // Values are bound by position in the order given, which has to be the column order of
    // InsertKeepingIdStatement.
    void Add(const QVariantList& values) override
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_insert.bindValue(int(i), values[i]);
        if (!m_insert.exec())
            throw DatabaseError(
                QStringLiteral("writing %1: %2").arg(QLatin1String(m_table.name), m_insert.lastError().text()));
    }
    // Each row is written as it is added, so nothing remains to write here.
    void Finish() override { }

private:
    QSqlQuery m_insert;
    Schema::Table m_table;
};
} // namespace

std::unique_ptr<DatabaseDriver::RowInserter> DatabaseDriver::InsertKeepingIds(const QSqlDatabase& db,
                                                                              const Schema::Table& table) const
{
    return std::make_unique<PreparedInserter>(db, table, InsertKeepingIdStatement(table));
}

void DatabaseDriver::ForEachBlobChecksum(const QSqlDatabase& db, const Schema::Table& table,
                                         const std::function<void(qint64 id, const QByteArray& sha256)>& blob) const
{
    // Looked up before reading, so a table without a byte column throws before any row is read.
    const qsizetype column = BlobColumn(table);
    // One row at a time: a page of pictures would be held whole.
    ForEachRow(db, table, 1, [&](const QVariantList& values) {
        blob(values.first().toLongLong(),
             QCryptographicHash::hash(values[column].toByteArray(), QCryptographicHash::Sha256));
    });
}

qsizetype DatabaseDriver::BlobColumn(const Schema::Table& table)
{
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].kind == Schema::Kind::Blob)
            return qsizetype(i);
    }
    throw DatabaseError(QStringLiteral("%1 has no column of bytes").arg(QLatin1String(table.name)));
}

qint64 DatabaseDriver::RowCount(const QSqlDatabase& db, const Schema::Table& table) const
{
    QSqlQuery query(db);
    // A failed count and a count without a row both throw, naming the table.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table.name)) || !query.next())
        throw DatabaseError(
            QStringLiteral("counting the rows of %1: %2").arg(QLatin1String(table.name), query.lastError().text()));
    return query.value(0).toLongLong();
}
