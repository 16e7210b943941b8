#pragma once
#include <QString>
#include <functional>

/// A connection to a database server comes back by itself: once its server has gone (stopped,
/// restarted, cut off), the next action of the program opens it again, without a restart, as soon
/// as the server answers. Only connections registered here are opened again (the data module's),
/// and never while a transaction of the program is open on them: the statements of a transaction
/// stand or fall together, so they fail, the transaction is rolled back, and the next action starts
/// afresh. SQLite connections never lose their server and are left alone.
namespace ConnectionRecovery {

/// How `connection` is opened again; true when that worked.
void Register(const QString& connection, std::function<bool()> reopen);
/// `connection` is closed on purpose; nothing opens it again.
void Unregister(const QString& connection);

/// Before an action's first statement: when `connection` has lost its server, opens it again.
/// Throws DatabaseError with the reason when the server does not answer yet.
void BeforeStatement(const QString& connection);

/// After a failed read outside a transaction: whether the failure was the lost server and the
/// connection has been opened again, so the read may run once more. Reads only: a write whose
/// answer was lost may have been stored.
bool ReopenedAfterFailure(const QString& connection);

/// Bookkeeping of the program's transactions (Transaction).
void TransactionBegun(const QString& connection);
void TransactionEnded(const QString& connection);

} // namespace ConnectionRecovery
