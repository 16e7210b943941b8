#include "data/ConnectionRecovery.h"

#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/PgStatement.h"

#include <QHash>
#include <QSqlDatabase>

namespace ConnectionRecovery {

namespace {
struct Entry {
    std::function<bool()> reopen;
    int transactions = 0;
};

// The program's connections are used from the user-interface thread only.
QHash<QString, Entry>& entries()
{
    static QHash<QString, Entry> registered;
    return registered;
}

bool lost(const QString& connection)
{
    return QSqlDatabase::contains(connection) && PgStatement::ConnectionLost(QSqlDatabase::database(connection, false));
}

/// Opens `connection` again when it is lost and may be; true when it was opened again.
bool reopenIfLost(const QString& connection)
{
    const auto found = entries().find(connection);
    if (found == entries().end() || found->transactions > 0 || !found->reopen || !lost(connection))
        return false;
    if (!found->reopen())
        throw DatabaseError(QStringLiteral("the database server does not answer: ")
                            + DatabaseDriver::LastError(connection).trimmed());
    return true;
}
} // namespace

void Register(const QString& connection, std::function<bool()> reopen)
{
    entries()[connection].reopen = std::move(reopen);
}

void Unregister(const QString& connection)
{
    entries().remove(connection);
}

void BeforeStatement(const QString& connection)
{
    reopenIfLost(connection);
}

bool ReopenedAfterFailure(const QString& connection)
{
    return reopenIfLost(connection);
}

void TransactionBegun(const QString& connection)
{
    const auto found = entries().find(connection);
    if (found != entries().end())
        ++found->transactions;
}

void TransactionEnded(const QString& connection)
{
    const auto found = entries().find(connection);
    if (found != entries().end() && found->transactions > 0)
        --found->transactions;
}

} // namespace ConnectionRecovery
