#pragma once
#include <QString>

/// Makes the statements run while it lives stand or fall together: `Commit` keeps them; leaving
/// the scope without it (an error was thrown) rolls them back. On SQLite the transaction holds
/// the database's write lock from its start, so two transactions never interleave.
class Transaction
{
public:
    explicit Transaction(const QString& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    QString m_connection;
    bool m_open = false;
};
