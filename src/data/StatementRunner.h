#pragma once
#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

/// Runs the datasets' statements on one backend's connection, each in one round trip: on SQLite
/// through Qt's driver, on PostgreSQL straight through libpq (PgStatement, binary values). The
/// only place that picks the way by the connection; callers never ask which backend they run on.
/// Placeholders are named (":name", keys with the colon); byte arrays are bound as blobs.
/// Failures throw DatabaseError whose text begins with the step that failed ("preparing the
/// statement: …", "running the statement: …").
class StatementRunner
{
public:
    virtual ~StatementRunner() = default;

    /// The rows of a SELECT, in the order the statement gives.
    struct Rows {
        QStringList fieldNames;
        QVector<QVector<QVariant>> rows;
    };

    /// A statement the database refused as written, before any row was read, which left the
    /// connection as it was: another statement may run in its place.
    class Refused : public DatabaseError
    {
    public:
        using DatabaseError::DatabaseError;
    };

    /// The runner of `db`'s backend.
    static const StatementRunner& For(const QSqlDatabase& db);

    /// Runs a statement that returns rows.
    virtual Rows Select(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const = 0;
    /// As Select, for a statement run again and again with other values (the search's at every
    /// keystroke): where it pays, the statement's preparation is kept with the connection and
    /// reused, its values bound anew each time.
    virtual Rows SelectKept(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const
    {
        return Select(db, sql, params);
    }
    /// Runs a statement that changes rows; returns how many it changed.
    virtual qint64 Execute(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const = 0;
    /// Runs `INSERT INTO … VALUES …` of one row and returns the id the database gave it, taken
    /// from the insert itself (never from a later statement, while another workstation may add
    /// rows meanwhile). Failures read "preparing the new row: …" or "storing the new row: …".
    virtual qint64 Insert(const QSqlDatabase& db, const QString& sql, const QVariantHash& params) const = 0;
    /// Begins a transaction that writes. Failures read "starting a transaction: …".
    virtual void BeginWriting(QSqlDatabase& db) const = 0;
};
