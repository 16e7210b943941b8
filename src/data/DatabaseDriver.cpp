#include "data/DatabaseDriver.h"

#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "platform/Settings.h"

#include <QSqlError>

std::unique_ptr<DatabaseDriver> DatabaseDriver::FromConfiguration()
{
    QString url = qEnvironmentVariable("MORVANA_DATABASE_URL");
    if (url.isEmpty())
        url = Settings::Value(QStringLiteral("Database/Url")).toString();
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://")))
        return std::make_unique<PostgresDriver>(QUrl(url));
    return std::make_unique<SqliteDriver>(SqliteDriver::DefaultPath());
}

QString DatabaseDriver::LastError(const QString& connection)
{
    return QSqlDatabase::database(connection, false).lastError().text();
}
