#include "data/StatementRunner.h"

#include "data/PgStatement.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>
#include <memory>

namespace {

[[noreturn]] void fail(const QString& what, const QSqlError& error)
{
    throw DatabaseError(what + QStringLiteral(": ") + error.text());
}

void bindAll(QSqlQuery& query, const QVariantHash& params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query.bindValue(it.key(), it.value(),
                        it.value().typeId() == QMetaType::QByteArray ? QSql::In | QSql::Binary : QSql::In);
}

/// Every row of a statement that has run; the statement is reset afterwards.
StatementRunner::Rows readAll(QSqlQuery& query)
{
    StatementRunner::Rows result;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        result.fieldNames << record.fieldName(i);
    const int columns = int(result.fieldNames.size());
    while (query.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query.value(c);
        result.rows.append(std::move(row));
    }
    // A statement that fails while its rows are read is as much an error as one that fails at once.
    if (query.lastError().isValid())
        fail(QStringLiteral("reading the rows"), query.lastError());
    query.finish();
    return result;
}

/// The statements kept for one connection of this thread (Qt's connections belong to the thread
/// that made them), and the connection they were prepared on.
struct KeptStatements {
    const QSqlDriver* driver = nullptr;
    const void* handle = nullptr;
    std::map<QString, std::unique_ptr<QSqlQuery>> queries;
};
constexpr std::size_t kKeptPerConnection = 64;

std::map<QString, KeptStatements>& keptStatements()
{
    thread_local std::map<QString, KeptStatements> kept;
    return kept;
}

/// The database library's own handle of the connection, which a new connection does not share.
const void* handleOf(QSqlDriver* driver)
{
    const QVariant handle = driver->handle();
    return handle.isValid() && handle.constData() ? *static_cast<void* const*>(handle.constData()) : nullptr;
}

/// Qt's driver: SQLite.
class QtSqlRunner final : public StatementRunner
{
public:
    Rows Select(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw Refused(QStringLiteral("preparing the statement: ") + query.lastError().text());
        bindAll(query, params);
        if (!query.exec())
            fail(QStringLiteral("running the statement"), query.lastError());
        return readAll(query);
    }

    Rows SelectKept(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        // SQLite compiles a statement in about as long as a search's index reads take; kept,
        // the compiled statement is only reset and bound anew. It holds no snapshot between
        // runs: every run reads to the end and resets it.
        QSqlDriver* driver = db.driver();
        if (!db.isOpen() || !driver)
            return Select(db, sql, params);
        KeptStatements& kept = keptStatements()[db.connectionName()];
        const void* handle = handleOf(driver);
        if (kept.driver != driver || kept.handle != handle) {
            // Another connection under the same name (or the same one opened again): its
            // statements went with it.
            kept.queries.clear();
            kept.driver = driver;
            kept.handle = handle;
        }
        auto found = kept.queries.find(sql);
        if (found != kept.queries.end()) {
            QSqlQuery& query = *found->second;
            bindAll(query, params);
            if (query.exec())
                return readAll(query);
            // Closed beneath us, or failed: dropped, and run as a statement of its own.
            kept.queries.erase(found);
        }
        if (kept.queries.size() >= kKeptPerConnection)
            kept.queries.clear();
        auto query = std::make_unique<QSqlQuery>(db);
        query->setForwardOnly(true);
        if (!query->prepare(sql))
            throw Refused(QStringLiteral("preparing the statement: ") + query->lastError().text());
        bindAll(*query, params);
        if (!query->exec())
            fail(QStringLiteral("running the statement"), query->lastError());
        Rows rows = readAll(*query);
        kept.queries.emplace(sql, std::move(query));
        return rows;
    }

    qint64 Execute(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        QSqlQuery query(db);
        if (!query.prepare(sql))
            fail(QStringLiteral("preparing the statement"), query.lastError());
        bindAll(query, params);
        if (!query.exec())
            fail(QStringLiteral("running the statement"), query.lastError());
        return query.numRowsAffected();
    }

    qint64 Insert(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        QSqlQuery query(db);
        if (!query.prepare(sql))
            fail(QStringLiteral("preparing the new row"), query.lastError());
        bindAll(query, params);
        if (!query.exec())
            fail(QStringLiteral("storing the new row"), query.lastError());
        // SQLite's last insert id belongs to this connection: rows other processes add do not change it.
        return query.lastInsertId().toLongLong();
    }

    void BeginWriting(QSqlDatabase& db) const override
    {
        // Every transaction of the program writes. Taking the write lock at the start means a
        // transaction never reads under one snapshot and then finds another process has written
        // meanwhile: it waits its turn (up to the busy timeout) and then sees everything.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(QStringLiteral("starting a transaction"), begin.lastError());
    }
};

/// libpq on the connection Qt's driver holds: PostgreSQL.
class PgRunner final : public StatementRunner
{
public:
    Rows Select(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        return rowsOf(db, [&] { return PgStatement::Run(db, sql, params); });
    }

    Rows SelectKept(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        // Planned with its values, a search's statement costs more to plan than to run; kept,
        // it is parsed once per session and soon runs on a plan kept for any values.
        return rowsOf(db, [&] { return PgStatement::RunKept(db, sql, params); });
    }

    qint64 Execute(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        try {
            return PgStatement::Run(db, sql, params).affected;
        } catch (const DatabaseError& error) {
            throw DatabaseError(QStringLiteral("running the statement: ") + QString::fromUtf8(error.what()));
        }
    }

    qint64 Insert(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const override
    {
        PgStatement::Result result;
        try {
            result = PgStatement::Run(db, sql + QStringLiteral(" RETURNING id"), params);
        } catch (const DatabaseError& error) {
            throw DatabaseError(QStringLiteral("storing the new row: ") + QString::fromUtf8(error.what()));
        }
        return result.rows.isEmpty() ? 0 : result.rows.first().value(0).toLongLong();
    }

    void BeginWriting(QSqlDatabase& db) const override
    {
        if (!db.transaction())
            fail(QStringLiteral("starting a transaction"), db.lastError());
    }

private:
    template <typename Run> static Rows rowsOf(const QSqlDatabase& db, Run run)
    {
        PgStatement::Result result;
        try {
            result = run();
        } catch (const DatabaseError& error) {
            const QString reason = QStringLiteral("running the statement: ") + QString::fromUtf8(error.what());
            // Outside a transaction a failed statement spoils nothing else; inside one it
            // aborts the transaction.
            if (!PgStatement::InTransaction(db))
                throw Refused(reason);
            throw DatabaseError(reason);
        }
        return {std::move(result.fieldNames), std::move(result.rows)};
    }
};

} // namespace

const StatementRunner& StatementRunner::For(const QSqlDatabase& db)
{
    static const QtSqlRunner qtSql;
    static const PgRunner pg;
    if (PgStatement::Applies(db))
        return pg;
    return qtSql;
}
