#include "data/ConnectionRecovery.h"

#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/PgStatement.h"
#include "platform/EventLog.h"

#include <QHash>
#include <QSqlDatabase>

namespace ConnectionRecovery {

namespace {
struct Entry {
    std::function<bool()> reopen;
    int transactions = 0;
    bool down = false; ///< lost and not yet opened again (logged once per outage)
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

/// The server and database of `connection`, for the log (never its password).
QString serverOf(const QString& connection)
{
    const QSqlDatabase db = QSqlDatabase::database(connection, false);
    return QStringLiteral("%1@%2:%3/%4").arg(db.userName(), db.hostName()).arg(db.port()).arg(db.databaseName());
}

/// Opens `connection` again when it is lost and may be; true when it was opened again.
bool reopenIfLost(const QString& connection)
{
    const auto found = entries().find(connection);
    if (found == entries().end() || found->transactions > 0 || !found->reopen || !lost(connection))
        return false;
    if (!found->down) {
        EventLog::write(QStringLiteral("connection"), QStringLiteral("lost: ") + serverOf(connection));
        found->down = true;
    }
    if (!found->reopen())
        throw DatabaseError(QStringLiteral("the database server does not answer: ")
                            + DatabaseDriver::LastError(connection).trimmed());
    // The entry may have moved while the connection was opened again.
    const auto again = entries().find(connection);
    if (again != entries().end())
        again->down = false;
    EventLog::write(QStringLiteral("connection"), QStringLiteral("regained: ") + serverOf(connection));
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
