#include "PgBackup.h"

#include "BackupError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStandardPaths>

#include <cstdio>

namespace PgBackup {

namespace {

QString quoted(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString tool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw BackupError(QStringLiteral("%1 is not installed (package postgresql-client)").arg(name));
    return path;
}

/// Runs a PostgreSQL tool to the end and returns its standard output; throws with its error text.
QByteArray run(const QString &program, const QStringList &arguments, const ConnectionParams *params)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (params && !params->password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), params->password);
    // Messages come back in English whatever the desktop's language, for the log.
    environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool(program), arguments);
    if (!process.waitForStarted(-1))
        throw BackupError(QStringLiteral("%1 cannot be started: %2").arg(program, process.errorString()));
    process.waitForFinished(-1);   // a large database takes as long as it takes
    const QByteArray output = process.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw BackupError(QStringLiteral("%1 failed: %2").arg(program, errors.isEmpty()
                                                                           ? process.errorString()
                                                                           : errors));
    return output;
}

} // namespace

ConnectionParams ConnectionParams::of(const QSqlDatabase &db)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    ConnectionParams params;
    params.host = db.hostName();
    params.port = db.port();
    params.user = db.userName();
    params.database = db.databaseName();
    params.password = db.password();
    return params;
}

QString ConnectionParams::connectionString() const
{
    QStringList parts;
    if (!host.isEmpty())
        parts << QStringLiteral("host=") + quoted(host);
    if (port > 0)
        parts << QStringLiteral("port=") + quoted(QString::number(port));
    if (!user.isEmpty())
        parts << QStringLiteral("user=") + quoted(user);
    parts << QStringLiteral("dbname=") + quoted(database);
    return parts.join(QLatin1Char(' '));
}

void backupPostgres(const ConnectionParams &params, const QString &bakPath)
{
    const QFileInfo info(bakPath);
    const QString partial = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                            + QStringLiteral(".partial");
    QFile::remove(partial);
    try {
        run(QStringLiteral("pg_dump"),
            {QStringLiteral("--format=custom"), QStringLiteral("--compress=0"), QStringLiteral("--no-password"),
             QStringLiteral("--file=") + partial, QStringLiteral("--dbname=") + params.connectionString()},
            &params);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(bakPath).constData()) != 0) {
        QFile::remove(partial);
        throw BackupError(QStringLiteral("cannot write %1").arg(bakPath));
    }
}

void backupPostgres(const QSqlDatabase &db, const QString &bakPath)
{
    backupPostgres(ConnectionParams::of(db), bakPath);
}

void validatePostgresBackup(const QString &bakPath)
{
    if (!QFileInfo::exists(bakPath))
        throw BackupError(QStringLiteral("%1 does not exist").arg(bakPath));
    const QString list = QString::fromUtf8(
        run(QStringLiteral("pg_restore"),
            {QStringLiteral("--list"), QStringLiteral("--"), QFileInfo(bakPath).absoluteFilePath()},
            nullptr));
    // Table of contents lines: "<id>; <class oid> <oid> TABLE <schema> <name> <owner>".
    static const QRegularExpression tableLine(
        QStringLiteral("^\\d+; \\d+ \\d+ TABLE (\\S+) (\\S+) "), QRegularExpression::MultilineOption);
    QStringList tables;
    for (auto it = tableLine.globalMatch(list); it.hasNext();)
        tables << it.next().captured(2).toLower();
    for (const char *required : {"customer", "image_info", "images"}) {
        if (!tables.contains(QLatin1String(required)))
            throw BackupError(QStringLiteral("the backup has no table %1").arg(QLatin1String(required)));
    }
}

void restorePostgres(const ConnectionParams &params, const QString &bakPath)
{
    validatePostgresBackup(bakPath);
    run(QStringLiteral("pg_restore"),
        {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--single-transaction"),
         QStringLiteral("--no-password"), QStringLiteral("--dbname=") + params.connectionString(),
         QStringLiteral("--"), QFileInfo(bakPath).absoluteFilePath()},
        &params);
}

void restorePostgres(const QSqlDatabase &db, const QString &bakPath)
{
    restorePostgres(ConnectionParams::of(db), bakPath);
}

} // namespace PgBackup
