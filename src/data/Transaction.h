#pragma once
#include <QString>

/// Makes the statements run while it lives stand or fall together: `Commit` keeps them; leaving
/// the scope without it (an error was thrown) rolls them back.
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
