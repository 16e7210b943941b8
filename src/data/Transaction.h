#pragma once
#include <QSqlDatabase>
#include <QString>

/// Makes the statements run while it lives stand or fall together: `Commit` keeps them; leaving
/// the scope without it (an error was thrown) rolls them back. The one guard of the program's
/// transactions: the datasets' writes begin theirs here; a backup's snapshot, a restore's load,
/// a copy and a schema upgrade, whose transactions begin in the backend's own way
/// (DatabaseDriver), hand theirs over with `Adopt`. On SQLite a writing transaction holds the
/// database's write lock from its start, so two transactions never interleave.
class Transaction
{
public:
    /// Begins a transaction that writes on `connection`. Throws DatabaseError.
    explicit Transaction(const QString& connection);
    /// Takes charge of the transaction just begun on `db`.
    enum AdoptTag { Adopt };
    Transaction(const QSqlDatabase& db, AdoptTag);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Keeps the statements; throws DatabaseError "`failure`: reason" when the database refuses.
    void Commit(const QString& failure = QStringLiteral("committing"));

private:
    QString m_connection;
    bool m_open = false;
};
