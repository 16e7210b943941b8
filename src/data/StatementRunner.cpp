#include "data/StatementRunner.h"

#include "data/PgStatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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
        Rows result;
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
        PgStatement::Result result;
        try {
            result = PgStatement::Run(db, sql, params);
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
