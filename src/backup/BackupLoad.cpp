/*
 * Replaces the rows of the live database's three tables with the rows of a backup file.
 * restoreBackup first opens and checks the file through SqliteBackup::BackupFile, allowing only
 * ids the live id and reference columns can hold (largestId). Inside one LoadTransaction it then
 * empties every table, inserts each file row with its own id, and sets each table's id sequence
 * from the file. Any failed statement throws BackupError, and the transaction's destructor rolls
 * back, so the database keeps its old rows.
 */
#include "BackupLoad.h"

#include "BackupError.h"
#include "BackupSchema.h"
#include "SqliteBackup.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace BackupLoad {

namespace {

using BackupSchema::Column;
using BackupSchema::Table;

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// On failure the message starts with the statement's first two words, such as "DELETE FROM" or
// "SET LOCAL", rather than the whole SQL.
void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw BackupError(sql.section(QLatin1Char(' '), 0, 1) + QStringLiteral(": ") + query.lastError().text());
}

// Runs a prepared statement with its bound values; every failure gets the same row message.
void exec(QSqlQuery &prepared)
{
    if (!prepared.exec())
        throw BackupError(QStringLiteral("restoring a row: ") + prepared.lastError().text());
}

/// Rolls back unless committed.
class LoadTransaction
{
public:
    // Opens the transaction at once; m_open records whether a ROLLBACK is still owed. On
    // PostgreSQL the lock time-out and table lock must follow BEGIN, because SET LOCAL and LOCK
    // TABLE only act inside a transaction.
    explicit LoadTransaction(const QSqlDatabase &db) : m_db(db)
    {
        QSqlQuery begin(m_db);
        if (!isPostgres(m_db)) {
            // The write lock now, within the busy time-out, rather than halfway through.
            exec(begin, QStringLiteral("BEGIN IMMEDIATE"));
            m_open = true;
            return;
        }
        exec(begin, QStringLiteral("BEGIN"));
        m_open = true;
        try {
            // Another workstation's open transaction on the tables must not hold the restore forever.
            exec(begin, QStringLiteral("SET LOCAL lock_timeout = %1").arg(kLockWaitMs));
            // Readers go on; writers wait until the restored rows are committed.
            exec(begin, QStringLiteral("LOCK TABLE Customer, Image_info, Images IN EXCLUSIVE MODE"));
        } catch (...) {
            rollback();   // the destructor of an unfinished constructor does not run
            throw;
        }
    }
    ~LoadTransaction() { rollback(); }
    LoadTransaction(const LoadTransaction &) = delete;
    LoadTransaction &operator=(const LoadTransaction &) = delete;

    // If COMMIT throws, m_open stays true, so the destructor still sends ROLLBACK.
    void commit()
    {
        QSqlQuery commit(m_db);
        exec(commit, QStringLiteral("COMMIT"));
        m_open = false;
    }

private:
    // The result of ROLLBACK is ignored: it runs from the destructor or before an earlier error is
    // rethrown, and that error is the one reported.
    void rollback()
    {
        if (m_open)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_open = false;
    }

    QSqlDatabase m_db;
    bool m_open = false;
};

// Example: Images on PostgreSQL gives "INSERT INTO Images (id, radif_info, fldfile) OVERRIDING
// SYSTEM VALUE VALUES (?, ?, ?)", the clause letting an identity column take the given ids.
QString insertStatement(const Table &table, bool postgres)
{
    QStringList columns, placeholders;
    for (const Column &c : table.columns) {
        columns << QLatin1String(c.name);
        placeholders << QStringLiteral("?");
    }
    // The ids come from the backup, also where the column gives out its own.
    return QStringLiteral("INSERT INTO %1 (%2) %3VALUES (%4)")
        .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")),
             postgres ? QStringLiteral("OVERRIDING SYSTEM VALUE ") : QString(),
             placeholders.join(QStringLiteral(", ")));
}

void setLastId(const QSqlDatabase &db, const Table &table, qint64 lastId)
{
    const QString name = QLatin1String(table.name);
    QSqlQuery query(db);
    if (isPostgres(db)) {
        // An empty table starts again at 1; otherwise the next id is lastId + 1.
        query.prepare(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'id'), ?, ?)"));
        query.addBindValue(name);
        // lastId 0 binds (1, false), so the next id is 1; lastId 57 binds (57, true), so the next
        // id is 58.
        query.addBindValue(qMax<qint64>(lastId, 1));
        query.addBindValue(lastId > 0);
        exec(query);
        return;
    }
    exec(query, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"));
    if (!query.next() || query.value(0).toInt() == 0)
        return;   // the live tables give out ids without AUTOINCREMENT
    // Any existing sequence row for the table is removed, whatever its letter case, so the insert
    // below leaves exactly one.
    query.prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
    query.addBindValue(name);
    exec(query);
    // SQLite finds a table's sequence by its name exactly as the table was created.
    query.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT name, ? FROM sqlite_master"
                                 " WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    query.addBindValue(lastId);
    query.addBindValue(name);
    exec(query);
}

// Any type other than smallint or integer, bigint for example, counts as 64 bits.
qint64 largestOfType(const QString &dataType)
{
    if (dataType == QLatin1String("smallint"))
        return std::numeric_limits<qint16>::max();
    if (dataType == QLatin1String("integer"))
        return std::numeric_limits<qint32>::max();
    return std::numeric_limits<qint64>::max();
}

} // namespace

// The smallest limit among the id and reference columns. For example, if every column is integer,
// the result is 2147483647. Names are lowercased to match how PostgreSQL folds unquoted
// identifiers.
qint64 largestId(const QSqlDatabase &db)
{
    qint64 largest = BackupSchema::kProgramIdMax;
    if (!isPostgres(db))
        return largest;   // SQLite's INTEGER holds 64 bits
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT data_type FROM information_schema.columns"
                                 " WHERE table_schema = current_schema() AND table_name = ? AND column_name = ?"));
    for (const Table &t : BackupSchema::kTables) {
        for (const Column &c : t.columns) {
            if (c.kind == BackupSchema::Kind::Blob || c.kind == BackupSchema::Kind::Text)
                continue;
            query.addBindValue(QString::fromLatin1(t.name).toLower());
            query.addBindValue(QString::fromLatin1(c.name).toLower());
            exec(query);
            if (!query.next())
                throw BackupError(QStringLiteral("the database has no column %1.%2")
                                      .arg(QLatin1String(t.name), QLatin1String(c.name)));
            largest = qMin(largest, largestOfType(query.value(0).toString()));
        }
    }
    return largest;
}

void restoreBackup(const QSqlDatabase &db, const QString &bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    const bool postgres = isPostgres(db);
    if (!postgres && db.driverName() != QLatin1String("QSQLITE"))
        throw BackupError(QStringLiteral("no restore for the driver %1").arg(db.driverName()));

    // The file is checked before the transaction begins, so a refused file takes no lock and
    // changes nothing.
    const SqliteBackup::BackupFile file(bakPath, largestId(db));

    LoadTransaction transaction(db);
    QSqlQuery query(db);
    // All three tables are emptied before any row goes in, all within the same transaction.
    for (const Table &t : BackupSchema::kTables)
        exec(query, QStringLiteral("DELETE FROM ") + QLatin1String(t.name));
    for (const Table &t : BackupSchema::kTables) {
        QSqlQuery insert(db);
        if (!insert.prepare(insertStatement(t, postgres)))
            throw BackupError(QStringLiteral("restoring %1: %2").arg(QLatin1String(t.name), insert.lastError().text()));
        // The values arrive in the table's column order, which is also the order of the
        // statement's placeholders.
        file.forEachRow(t, [&](const QVariantList &values) {
            for (qsizetype i = 0; i < values.size(); ++i)
                insert.bindValue(int(i), values[i]);
            exec(insert);
        });
        // Set after the rows, from the file's value, which can be higher than the largest restored
        // id.
        setLastId(db, t, file.lastId(t));
    }
    transaction.commit();
}

} // namespace BackupLoad
