#include "data/Transaction.h"

#include "data/ConnectionRecovery.h"
#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

Transaction::Transaction(const QString& connection)
    : m_connection(connection)
{
    ConnectionRecovery::BeforeStatement(m_connection);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.driverName() == QLatin1String("QSQLITE")) {
        // Every transaction of the program writes. Taking the write lock at the start means a
        // transaction never reads under one snapshot and then finds another process has written
        // meanwhile: it waits its turn (up to the busy timeout) and then sees everything.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DatabaseError(QStringLiteral("starting a transaction: ") + begin.lastError().text());
    } else if (!db.transaction()) {
        throw DatabaseError(QStringLiteral("starting a transaction: ") + db.lastError().text());
    }
    m_open = true;
    ConnectionRecovery::TransactionBegun(m_connection);
}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlDatabase::database(m_connection, false).rollback();
        ConnectionRecovery::TransactionEnded(m_connection);
    }
}

void Transaction::Commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.commit())
        throw DatabaseError(QStringLiteral("committing: ") + db.lastError().text());
    m_open = false;
    ConnectionRecovery::TransactionEnded(m_connection);
}
