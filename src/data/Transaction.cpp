#include "data/Transaction.h"

#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlError>

Transaction::Transaction(const QString& connection)
    : m_connection(connection)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        throw DatabaseError(QStringLiteral("starting a transaction: ") + db.lastError().text());
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open)
        QSqlDatabase::database(m_connection, false).rollback();
}

void Transaction::Commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.commit())
        throw DatabaseError(QStringLiteral("committing: ") + db.lastError().text());
    m_open = false;
}
