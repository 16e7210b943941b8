/*
 * Backs up and restores the embedded SQLite database with SQLite's online backup API, working on
 * the sqlite3 handle behind the Qt connection. A backup copies the live database into a hidden
 * .partial file beside the target, switches that file to a rollback journal and renames it into
 * place. A restore first opens the backup read-only with SQLite's defensive settings, runs
 * integrity_check and checks each expected table and column, and only then copies it over the live
 * database. Connection and Statement release their handles on scope exit, so each throw releases
 * them.
 */
#include "SqliteBackup.h"

#include "BackupError.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>

namespace SqliteBackup {

namespace {

struct TableColumns
{
    const char *table;
    std::initializer_list<const char *> columns;
};

// These are the tables and columns checkBackup requires. A backup may hold further tables or
// columns.
const std::array<TableColumns, 3> kTables{{
    {"Customer", {"id", "name", "family", "nf", "phone", "mobail"}},
    {"Image_info", {"id", "Radif_customer", "DDate", "Description"}},
    {"Images", {"id", "radif_info", "fldfile"}},
}};

QString sqliteMessage(sqlite3 *db)
{
    // sqlite3_open_v2 leaves the handle null when it cannot allocate one at all.
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

/// The sqlite3 handle behind an open QSQLITE connection.
sqlite3 *liveHandle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        throw BackupError(QStringLiteral("the database is not open"));
    const QVariant handle = db.driver()->handle();
    // The QSQLITE driver hands out its handle as a QVariant of type "sqlite3*". Checking the type
    // name refuses other drivers before the cast below reads it as that pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw BackupError(QStringLiteral("the connection is not an SQLite connection"));
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
    if (!h)
        throw BackupError(QStringLiteral("the database is not open"));
    return h;
}

/// An sqlite3 connection of our own, closed on scope exit.
class Connection
{
public:
    Connection(const QString &path, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // The message is read before closing, because a failed open can still leave a handle
            // that carries the error and must be closed.
            const QString message = sqliteMessage(m_db);
            sqlite3_close(m_db);
            m_db = nullptr;
            throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, message));
        }
        sqlite3_extended_result_codes(m_db, 1);
    }
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *get() const { return m_db; }
    void close()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

/// A prepared statement, finalised on scope exit.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(db)));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

/// Copies all of `from` into `to` in one step (one transaction on the destination).
void copyDatabase(sqlite3 *to, sqlite3 *from)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw BackupError(QStringLiteral("cannot start the copy: %1").arg(sqliteMessage(to)));
    // A step of -1 copies every page at once, so the destination is written in one transaction and
    // ends with either its old content or the whole source. The finish call comes before the check
    // so the backup object is released on both paths.
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the copy failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "error");
        sqlite3_free(error);
        throw BackupError(message);
    }
}

void removeWithCompanions(const QString &path)
{
    // Removes the database file and any journal, WAL or shared-memory file SQLite may have left
    // beside it, so leftovers of an interrupted run cannot mix with a new copy.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

void backupSqlite(const QSqlDatabase &db, const QString &bakPath)
{
    sqlite3 *live = liveHandle(db);
    const QFileInfo info(bakPath);
    // For example, /home/u/db.bak gives /home/u/.db.bak.partial. Keeping it in the same folder
    // keeps the rename below on one file system.
    const QString partial = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                            + QStringLiteral(".partial");
    removeWithCompanions(partial);
    try {
        Connection target(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        copyDatabase(target.get(), live);
        // The live database runs in WAL mode and the copy inherits that; a rollback journal makes the
        // backup one self-contained file.
        exec(target.get(), "PRAGMA journal_mode=DELETE");
        // The target is closed explicitly before the rename, so no handle holds the file when it
        // moves; the destructor then does nothing.
        target.close();
    } catch (...) {
        removeWithCompanions(partial);
        throw;
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(bakPath).constData()) != 0) {
        removeWithCompanions(partial);
        throw BackupError(QStringLiteral("cannot write %1").arg(bakPath));
    }
}

namespace {

/// Opens a backup file read-only as untrusted input, after a look at its header.
std::unique_ptr<Connection> openUntrusted(const QString &path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        // Every SQLite file begins with this 16-byte header, NUL included. Checking it refuses a
        // file of another kind before SQLite opens it.
        if (file.read(16) != QByteArray("SQLite format 3\0", 16))
            throw BackupError(QStringLiteral("not an SQLite database"));
    }
    auto bak = std::make_unique<Connection>(path, SQLITE_OPEN_READONLY);
    // The file comes from outside: no schema-defined functions, no writes to the schema, and
    // page cells checked as they are read.
    sqlite3_db_config(bak->get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(bak->get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    exec(bak->get(), "PRAGMA cell_size_check=ON");
    return bak;
}

void checkBackup(sqlite3 *bak)
{
    {
        // A sound database gives a single row "ok". Otherwise the rows describe the problems, and
        // the first one goes into the error.
        Statement check(bak, "PRAGMA integrity_check");
        int rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW)
            throw BackupError(QStringLiteral("the backup cannot be checked: %1").arg(sqliteMessage(bak)));
        const QString first = QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)));
        // A second row after "ok" also counts as damage.
        if (first != QLatin1String("ok") || sqlite3_step(check.get()) != SQLITE_DONE)
            throw BackupError(QStringLiteral("the backup is damaged: %1").arg(first));
    }

    Statement table(bak,
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    Statement column(bak,
                     "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
    auto countOf = [&](sqlite3_stmt *stmt) {
        if (sqlite3_step(stmt) != SQLITE_ROW)
            throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(bak)));
        const int n = sqlite3_column_int(stmt, 0);
        // Resetting lets the same statement be bound and stepped again for the next table or
        // column.
        sqlite3_reset(stmt);
        return n;
    };
    for (const TableColumns &t : kTables) {
        sqlite3_bind_text(table.get(), 1, t.table, -1, SQLITE_STATIC);
        if (countOf(table.get()) != 1)
            throw BackupError(QStringLiteral("the backup has no table %1").arg(QLatin1String(t.table)));
        for (const char *c : t.columns) {
            sqlite3_bind_text(column.get(), 1, t.table, -1, SQLITE_STATIC);
            sqlite3_bind_text(column.get(), 2, c, -1, SQLITE_STATIC);
            if (countOf(column.get()) != 1)
                throw BackupError(QStringLiteral("the backup's table %1 has no column %2")
                                      .arg(QLatin1String(t.table), QLatin1String(c)));
        }
    }
}

} // namespace

void validateSqliteBackup(const QString &path)
{
    checkBackup(openUntrusted(path)->get());
}

void restoreSqlite(const QSqlDatabase &db, const QString &bakPath)
{
    sqlite3 *live = liveHandle(db);
    const auto bak = openUntrusted(bakPath);
    checkBackup(bak->get());
    // The copy runs only after every check has passed. As a single backup step, a failure leaves
    // the live database as it was.
    copyDatabase(live, bak->get());
}

} // namespace SqliteBackup
