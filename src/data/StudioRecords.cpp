/*
 * Reads and writes the studio's records with plain QSqlQuery statements and positional "?" values,
 * each run through `run` so that a failure throws DatabaseError naming the step. The password
 * functions share the one-row lookup `value`, keyed by name. The writers use ON CONFLICT, so two
 * workstations acting at once settle the clash inside a single statement. LookUpPassword and
 * SchemaUpgradedBy never throw: they turn failures into a state or an empty string. PeekPassword
 * wraps LookUpPassword in a short-lived connection of its own.
 */
#include "data/StudioRecords.h"

#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/ProgramIdentity.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>

namespace StudioRecords {

namespace {
const QString kPassword = QStringLiteral("password");
const QString kSchemaUpgradedBy = QStringLiteral("schema_upgraded_by");

// Runs a query already prepared and bound; the message reads "what: driver text", for example
// "reading the studio's records: " followed by the driver's reason.
void run(QSqlQuery& query, const char* what)
{
    if (!query.exec())
        throw DatabaseError(QStringLiteral("%1: %2").arg(QLatin1String(what), query.lastError().text()));
}

// Name is the primary key, so at most one row comes back; nullopt means no row has that name.
std::optional<QString> value(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM morvana_studio WHERE name = ?"));
    query.addBindValue(name);
    run(query, "reading the studio's records");
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

/// A time read back from either backend: a date-time from the server, text ("YYYY-MM-DD
/// HH:MM:SS", UTC) from SQLite.
QDateTime utcTime(const QVariant& stored)
{
    // A driver date-time keeps its own zone and toUTC converts it. Text is parsed as plain fields
    // and then labelled UTC without shifting, so a time part of 08:30:00 stays 08:30 UTC.
    QDateTime time = stored.metaType().id() == QMetaType::QDateTime
        ? stored.toDateTime()
        : QDateTime::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (stored.metaType().id() != QMetaType::QDateTime)
        time.setTimeZone(QTimeZone::utc());
    return time.toUTC();
}
} // namespace

QStringList CreateTableStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS morvana_studio (name varchar(40) PRIMARY KEY, value text NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS morvana_workstations (host text NOT NULL, user_name text NOT NULL,"
                       " version text NOT NULL, last_login timestamptz NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                       " PRIMARY KEY (host, user_name))"),
    };
}

std::optional<QString> PasswordHash(const QSqlDatabase& db)
{
    return value(db, kPassword);
}

QString AdoptPasswordHash(const QSqlDatabase& db, const QString& hash)
{
    // Insert-if-absent is one statement on both backends: of two workstations storing their
    // first password at once, the second inserts nothing and reads the first one's below.
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO morvana_studio (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING"));
    insert.addBindValue(kPassword);
    insert.addBindValue(hash);
    run(insert, "storing the studio's password");
    // Reads the row back instead of returning `hash`: whether this insert stored a row or was
    // skipped, the value read is the one that won.
    const std::optional<QString> stored = PasswordHash(db);
    if (!stored)
        throw DatabaseError(QStringLiteral("storing the studio's password: it is not there after"));
    return *stored;
}

bool ReplacePasswordHash(const QSqlDatabase& db, const QString& expected, const QString& hash)
{
    // One statement that changes the password only if it is still the one this workstation
    // knows: of two changes at once, the later finds another one and changes nothing.
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE morvana_studio SET value = ? WHERE name = ? AND value = ?"));
    update.addBindValue(hash);
    update.addBindValue(kPassword);
    update.addBindValue(expected);
    run(update, "changing the studio's password");
    // 1 only when the row still held `expected`; 0 when it holds another value or there is no
    // password row.
    return update.numRowsAffected() == 1;
}

PasswordLookup LookUpPassword(const QSqlDatabase& db)
{
    PasswordLookup lookup;
    // A closed connection leaves the state Unknown and the hash empty.
    if (!db.isOpen())
        return lookup;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM morvana_studio WHERE name = ?"));
    query.addBindValue(kPassword);
    // A failure here is not thrown; the probe below tells a missing table from a silent server.
    if (!query.exec()) {
        // A database of a build before the table (its next open makes it), when the connection
        // itself still answers.
        QSqlQuery probe(db);
        // If the probe fails too, the state stays Unknown: the server itself did not answer.
        if (probe.exec(QStringLiteral("SELECT 1")) && probe.next())
            lookup.state = PasswordState::NoTable;
        return lookup;
    }
    if (query.next()) {
        lookup.state = PasswordState::Stored;
        lookup.hash = query.value(0).toString();
    } else {
        lookup.state = PasswordState::NoPassword;
    }
    return lookup;
}

PasswordLookup PeekPassword(DatabaseDriver& driver)
{
    // Each call gets a distinct connection name, Morvana-password-0, then -1 and so on, so
    // overlapping peeks never share a connection.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("Morvana-password-%1").arg(counter++);
    PasswordLookup lookup;
    {
        // When OpenNormal returns false, the lookup stays Unknown.
        if (driver.OpenNormal(name))
            lookup = LookUpPassword(QSqlDatabase::database(name, false));
        QSqlDatabase::database(name, false).close();
    }
    // Only temporary handles were taken, and they are gone by now, so Qt can remove the connection
    // without it still being in use.
    QSqlDatabase::removeDatabase(name);
    return lookup;
}

void RecordLogin(const QSqlDatabase& db)
{
    QSqlQuery upsert(db);
    // `excluded` is the proposed row, so an existing row gets this version and the database's
    // CURRENT_TIMESTAMP.
    upsert.prepare(QStringLiteral(
        "INSERT INTO morvana_workstations (host, user_name, version, last_login) VALUES (?, ?, ?, CURRENT_TIMESTAMP)"
        " ON CONFLICT (host, user_name) DO UPDATE SET version = excluded.version, last_login = excluded.last_login"));
    upsert.addBindValue(ProgramIdentity::Host());
    upsert.addBindValue(ProgramIdentity::UserName());
    upsert.addBindValue(ProgramIdentity::Version());
    run(upsert, "noting the workstation's login");
}

std::vector<Workstation> Workstations(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT host, user_name, version, last_login FROM morvana_workstations ORDER BY last_login DESC, host, user_name"));
    run(query, "reading the workstations");
    std::vector<Workstation> rows;
    while (query.next())
        rows.push_back(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(), utcTime(query.value(3))});
    return rows;
}

void RecordSchemaUpgrade(const QSqlDatabase& db)
{
    const QString version = ProgramIdentity::Version();
    // Without a version nothing is written, and any earlier value stays.
    if (version.isEmpty())
        return;
    QSqlQuery upsert(db);
    // Unlike the password insert, this overwrites the value already stored.
    upsert.prepare(QStringLiteral("INSERT INTO morvana_studio (name, value) VALUES (?, ?)"
                                  " ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
    upsert.addBindValue(kSchemaUpgradedBy);
    upsert.addBindValue(version);
    run(upsert, "noting the version that upgraded the schema");
}

QString SchemaUpgradedBy(const QSqlDatabase& db)
{
    // A database of a build before the table has none: the statement fails, and says so.
    try {
        // A missing row gives an empty string, and so does any DatabaseError from `value`,
        // including a missing table.
        return value(db, kSchemaUpgradedBy).value_or(QString());
    } catch (const DatabaseError&) {
        return {};
    }
}

} // namespace StudioRecords
