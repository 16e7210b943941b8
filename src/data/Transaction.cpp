/*
 * Pairs every transaction with ConnectionRecovery: TransactionBegun once it is open, and
 * TransactionEnded once it is committed or rolled back. m_open records whether that end is still
 * owed.
 */
#include "data/Transaction.h"

#include "data/ConnectionRecovery.h"
#include "data/DatabaseError.h"
#include "data/StatementRunner.h"

#include <QSqlError>

Transaction::Transaction(const QString& connection)
    : m_connection(connection)
{
    // A lost connection is reopened before the begin. If BeginWriting throws, the constructor
    // fails and the destructor never runs.
    ConnectionRecovery::BeforeStatement(m_connection);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    StatementRunner::For(db).BeginWriting(db);
    m_open = true;
    ConnectionRecovery::TransactionBegun(m_connection);
}

Transaction::Transaction(const QSqlDatabase& db, AdoptTag)
    : m_connection(db.connectionName())
    , m_open(true)
{
    ConnectionRecovery::TransactionBegun(m_connection);
}

Transaction::~Transaction()
{
    if (m_open) {
        // The rollback's result is ignored, so the destructor never throws.
        QSqlDatabase::database(m_connection, false).rollback();
        ConnectionRecovery::TransactionEnded(m_connection);
    }
}

void Transaction::Commit(const QString& failure)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // After a refused commit m_open stays true, so the destructor still rolls back and reports the
    // end.
    if (!db.commit())
        throw DatabaseError(failure + QStringLiteral(": ") + db.lastError().text());
    m_open = false;
    ConnectionRecovery::TransactionEnded(m_connection);
}
