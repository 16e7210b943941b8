#pragma once
#include "data/DatabaseDriver.h"

#include <QUrl>

/// The server backend: a PostgreSQL database named by a URL
/// (postgresql://user@host:port/Morvana). The login password is never kept by the program:
/// libpq's own conventions (PGPASSWORD, ~/.pgpass) supply it.
class PostgresDriver : public DatabaseDriver
{
public:
    explicit PostgresDriver(const QUrl& url);

    QString Kind() const override { return QStringLiteral("postgresql"); }
    QString Description() const override;
    bool OpenNormal(const QString& connection) override;
    bool ConnectMaster(const QString& connection) override;
    void CreateDatabase(const QString& connection) override;
    bool ConnectCreated(const QString& connection) override;
    bool ProductDatabaseExists() override;
    QStringList CreateTableStatements() const override;
    QStringList CreateIndexStatements() const override;
    QString PrefixLike(const QString& column, const QString& param) const override;
    QString LockClause(RowLock lock) const override;

    QString Host() const { return m_host; }
    int Port() const { return m_port; }
    QString User() const { return m_user; }
    QString DatabaseName() const { return m_database; }

private:
    bool connectTo(const QString& connection, const QString& database);
    QString m_host;
    int m_port = 5432;
    QString m_user;
    QString m_password; // only when the URL itself carries one; never shown or stored
    QString m_database;
};
