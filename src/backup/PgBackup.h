#pragma once

#include <QString>

class QSqlDatabase;

/// Backup and restore of the PostgreSQL database with the server's own tools (`pg_dump` and
/// `pg_restore` of Debian's postgresql-client), run without a shell and without a time limit.
/// The password never appears on a command line: libpq takes it from PGPASSWORD or ~/.pgpass.
namespace PgBackup {

/// Where the tools connect: the same server, role and database as the program's connection.
struct ConnectionParams
{
    QString host;
    int port = -1;
    QString user;
    QString database;
    QString password;   ///< handed to the tools only through their environment (PGPASSWORD)

    /// The values of an open QPSQL connection.
    static ConnectionParams of(const QSqlDatabase &db);
    /// A libpq connection string with every value quoted, so no value can add a parameter.
    QString connectionString() const;
};

/// Dumps the database into `bakPath` in pg_dump's custom format (created or replaced; nothing is
/// left there on failure). Throws BackupError with the tool's message.
void backupPostgres(const ConnectionParams &params, const QString &bakPath);
void backupPostgres(const QSqlDatabase &db, const QString &bakPath);

/// Checks that `bakPath` is a custom-format archive (`pg_restore --list`) holding the tables
/// Customer, Image_info and Images. Throws BackupError when it is not.
void validatePostgresBackup(const QString &bakPath);

/// Validates the archive, then restores it with `pg_restore --clean --if-exists --single-transaction`:
/// the database gets the archive's content in one transaction, or stays as it was.
void restorePostgres(const ConnectionParams &params, const QString &bakPath);
void restorePostgres(const QSqlDatabase &db, const QString &bakPath);

} // namespace PgBackup
