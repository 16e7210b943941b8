#pragma once
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class DatabaseDriver;

/// The studio's own records in its database, beside the three tables of the archive: the studio's
/// password (on a server, where every workstation logs in against it), the workstations that log
/// in and the program version that last upgraded the schema. Two tables, made by a schema step:
///
///   morvana_studio (name PRIMARY KEY, value)          "password" and "schema_upgraded_by"
///   morvana_workstations (host, user_name, version, last_login), PRIMARY KEY (host, user_name)
///
/// Neither is part of a backup, a restore or a copy of the archive. Every function throws
/// DatabaseError when a statement fails, except where it says otherwise.
namespace StudioRecords {

/// The statements that make the two tables where they are missing (the same text on both backends).
QStringList CreateTableStatements();

/// The stored password line (an Argon2id hash string), or none when the database holds none.
std::optional<QString> PasswordHash(const QSqlDatabase& db);
/// Stores `hash` as the studio's password unless one is stored already (another workstation may
/// be doing the same at this moment: only the first wins). Returns the password stored after.
QString AdoptPasswordHash(const QSqlDatabase& db, const QString& hash);
/// Replaces the stored password `expected` (the one this workstation logged in against) by
/// `hash`, in one statement. Returns false, changing nothing, when the stored one is another by
/// now (changed meanwhile from another workstation) or none is stored.
bool ReplacePasswordHash(const QSqlDatabase& db, const QString& expected, const QString& hash);

/// Whether the database is reached and has the table of the password: told apart from a server
/// that could not be asked.
enum class PasswordState { Unknown, NoTable, NoPassword, Stored };
struct PasswordLookup {
    PasswordState state = PasswordState::Unknown;
    QString hash; ///< Stored only
};
/// Looks at the stored password on `db` without ever throwing: NoTable for a database of a
/// build before the table, Unknown when the database could not be asked.
PasswordLookup LookUpPassword(const QSqlDatabase& db);

/// The same on a connection of its own to `driver`'s database, which it neither creates nor
/// upgrades; Unknown when it cannot connect. For a backend that KeepsStudioPassword (a server,
/// where connecting writes nothing).
PasswordLookup PeekPassword(DatabaseDriver& driver);

/// One workstation that logged in.
struct Workstation {
    QString host;
    QString user;
    QString version;
    QDateTime lastLogin; ///< UTC
};
/// Notes a login of this workstation (ProgramIdentity: host, user, version) at the database's
/// clock: one row per host and user, its version and time brought up to date.
void RecordLogin(const QSqlDatabase& db);
/// Every workstation, the latest login first.
std::vector<Workstation> Workstations(const QSqlDatabase& db);

/// Notes, within a schema upgrade, the program version that ran it (ProgramIdentity::Version).
void RecordSchemaUpgrade(const QSqlDatabase& db);
/// The program version that last upgraded the schema; empty when unknown (no table, nothing
/// recorded, or the statement failed). Never throws.
QString SchemaUpgradedBy(const QSqlDatabase& db);

} // namespace StudioRecords
