#include "data/PostgresDriver.h"

#include "data/DatabaseError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

PostgresDriver::PostgresDriver(const QUrl& url)
    : m_host(url.host())
    , m_port(url.port(5432))
    , m_user(url.userName())
    , m_password(url.password())
    , m_database(url.path().mid(1))
{
    if (m_database.isEmpty())
        m_database = QStringLiteral("Morvana");
}

QString PostgresDriver::Description() const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(m_user, m_host).arg(m_port).arg(m_database);
}

bool PostgresDriver::connectTo(const QString& connection, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase("QPSQL", connection);
    db.close();
    db.setHostName(m_host);
    db.setPort(m_port);
    db.setUserName(m_user);
    db.setPassword(m_password);
    db.setDatabaseName(database);
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=Morvana"));
    return db.open();
}

bool PostgresDriver::OpenNormal(const QString& connection)
{
    return connectTo(connection, m_database);
}

bool PostgresDriver::ConnectMaster(const QString& connection)
{
    return connectTo(connection, QStringLiteral("postgres"));
}

void PostgresDriver::CreateDatabase(const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    const QString name = db.driver()->escapeIdentifier(m_database, QSqlDriver::TableName);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE DATABASE ") + name))
        throw DatabaseError(QStringLiteral("creating the database: ") + query.lastError().text());
}

bool PostgresDriver::ProductDatabaseExists()
{
    static std::atomic<int> counter{0};
    const QString connection = QStringLiteral("Morvana-exists-%1").arg(counter++);
    bool exists = true;
    {
        if (!connectTo(connection, m_database)) {
            // The product database may be missing, or the server unreachable: the catalogue of
            // the maintenance database tells which.
            if (connectTo(connection, QStringLiteral("postgres"))) {
                QSqlQuery query(QSqlDatabase::database(connection, false));
                query.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :name"));
                query.bindValue(QStringLiteral(":name"), m_database);
                if (query.exec())
                    exists = query.next();
            }
        }
        QSqlDatabase::database(connection, false).close();
    }
    QSqlDatabase::removeDatabase(connection);
    return exists;
}

bool PostgresDriver::ConnectCreated(const QString& connection)
{
    return connectTo(connection, m_database);
}

QStringList PostgresDriver::CreateTableStatements() const
{
    return {
        QStringLiteral("CREATE TABLE Images (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                       "radif_info bigint NOT NULL, fldfile bytea NOT NULL)"),
        QStringLiteral("CREATE TABLE Image_info (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                       "Radif_customer bigint NOT NULL, DDate varchar(10) NOT NULL, "
                       "Description varchar(50) NOT NULL)"),
        QStringLiteral("CREATE TABLE Customer (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                       "name varchar(60) NOT NULL, family varchar(60) NOT NULL, nf varchar(120) NOT NULL, "
                       "phone varchar(11) NOT NULL, mobail varchar(11) NOT NULL)"),
    };
}

QStringList PostgresDriver::CreateIndexStatements() const
{
    // lower(column) with text_pattern_ops lets a LIKE prefix use the index in any collation.
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS Images_radif_info ON Images (radif_info)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Image_info_customer ON Image_info (Radif_customer, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_name ON Customer (lower(name) text_pattern_ops)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_family ON Customer (lower(family) text_pattern_ops)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_phone ON Customer (lower(phone) text_pattern_ops)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_mobail ON Customer (lower(mobail) text_pattern_ops)"),
        // The mobile number is the customer's key: the duplicate check and the update find it.
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_mobail_key ON Customer (mobail)"),
    };
}

QString PostgresDriver::PrefixLike(const QString& column, const QString& param) const
{
    // Without ESCAPE '' a backslash would escape the next character here but not on SQLite.
    return QStringLiteral("lower(%1) LIKE lower(%2) ESCAPE ''").arg(column, param);
}

QString PostgresDriver::LockClause(RowLock lock) const
{
    return lock == RowLock::Exclusive ? QStringLiteral(" FOR UPDATE") : QStringLiteral(" FOR KEY SHARE");
}
