/*
 * Makes, checks, reads and writes SQLite backup files of the program's tables. backupSqlite copies
 * the live connection into a hidden .partial file beside the target, strips the search-key columns
 * and indexes, and switches the copy to a rollback journal. It then renames the copy into place.
 * BackupFile refuses a file unless its header, integrity, objects, columns, values and id
 * sequences match Schema, then serves its rows and last ids. BackupWriter builds a backup row by
 * row in one transaction and renames it only in finish; destroyed before that, it deletes the
 * file.
 */
#include "data/SqliteBackup.h"

#include "data/BackupError.h"
#include "data/SqliteDriver.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace SqliteBackup {

namespace {

QString sqliteMessage(sqlite3* db)
{
    // A null handle means sqlite3_open_v2 could not even allocate a connection, so there is no
    // connection to ask for a message.
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

/// The sqlite3 handle behind an open QSQLITE connection.
sqlite3* liveHandle(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        throw BackupError(QStringLiteral("the database is not open"));
    const QVariant handle = db.driver()->handle();
    // QSQLITE hands out its handle as a QVariant of type sqlite3*; the type name is checked before
    // the cast below reads it as one.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw BackupError(QStringLiteral("the connection is not an SQLite connection"));
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    if (!h)
        throw BackupError(QStringLiteral("the database is not open"));
    return h;
}

/// An sqlite3 connection of our own, closed on scope exit.
class Connection
{
public:
    Connection(const QString& path, int flags)
    {
        // Even a failed open may hand back a handle, so its message is taken before sqlite3_close
        // frees it.
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = sqliteMessage(m_db);
            sqlite3_close(m_db);
            m_db = nullptr;
            throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, message));
        }
        // Later result codes, such as the one copyDatabase passes to sqlite3_errstr, are then the
        // extended ones.
        sqlite3_extended_result_codes(m_db, 1);
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return m_db; }
    // A second call, including the destructor's, does nothing because of the null check;
    // sqlite3_close_v2 defers the real close while statements are still unfinalised.
    void close()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
};

/// A prepared statement, finalised on scope exit.
class Statement
{
public:
    Statement(sqlite3* db, const QByteArray& sql)
    {
        // On failure the constructor throws, so no destructor runs for this object.
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(db)));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

/// Copies all of `from` into `to` in one step (one transaction on the destination).
void copyDatabase(sqlite3* to, sqlite3* from)
{
    // Errors of the copy are recorded on the destination connection, so its message is the one
    // reported.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw BackupError(QStringLiteral("cannot start the copy: %1").arg(sqliteMessage(to)));
    // A page count of -1 copies every page in one step; finish runs before the check, so the
    // backup object is released on failure too.
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the copy failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

void exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    // The error text is allocated by SQLite: it is copied into the message before sqlite3_free
    // releases it.
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "error");
        sqlite3_free(error);
        throw BackupError(message);
    }
}

void removeWithCompanions(const QString& path)
{
    // The empty suffix is the database file itself; removing a file that does not exist just fails
    // quietly.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool hasColumn(sqlite3* db, const char* table, const QByteArray& column)
{
    sqlite3_stmt* stmt = nullptr;
    // table_xinfo, unlike table_info, also lists generated and hidden columns. NOCASE matches
    // SQLite's case-insensitive names, and a failed step counts as no column.
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE name = ?2 COLLATE NOCASE", -1, &stmt,
                           nullptr)
        != SQLITE_OK)
        throw BackupError(QStringLiteral("cannot read the copy: %1").arg(sqliteMessage(db)));
    sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, column.constData(), int(column.size()), SQLITE_STATIC);
    const bool has = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    return has;
}

/// Takes the search key columns and their indexes out of a copy of the live database: a backup
/// holds the tables' data columns only, as it always has, and the database the rows are restored
/// into computes their keys itself. The keys are virtual columns, so nothing of a row changes;
/// the index pages freed are zeroed, so they cost nothing once compressed.
void dropSearchKeys(sqlite3* copy)
{
    // Freed pages are overwritten with zeros, which is what lets the dropped index pages compress
    // to nothing.
    exec(copy, "PRAGMA secure_delete=ON");
    exec(copy, "BEGIN");
    try {
        // The indexes go first because SQLite refuses to drop a column that an index still uses.
        for (const Schema::KeyIndex& index : Schema::kKeyIndexes)
            exec(copy, QByteArray("DROP INDEX IF EXISTS ") + index.name);
        for (const Schema::Table& table : Schema::kTables) {
            for (const Schema::KeyColumn& key : table.keys) {
                exec(copy, ("DROP INDEX IF EXISTS " + DatabaseDriver::SearchKeyIndexName(table, key)).toUtf8());
                QStringList columns = SqliteDriver::SearchKeyStageColumns(key);
                // Each stage is computed from the one before it: the last goes first.
                std::reverse(columns.begin(), columns.end());
                for (const QString& column : columns) {
                    // A stage column the copy lacks is skipped, so a copy without search keys
                    // passes through unchanged.
                    if (hasColumn(copy, table.name, column.toUtf8()))
                        exec(copy,
                             QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                                 .arg(QLatin1String(table.name), column)
                                 .toUtf8());
                }
            }
        }
        exec(copy, "COMMIT");
    } catch (...) {
        // The rollback's own result is ignored so that the first error is the one rethrown.
        sqlite3_exec(copy, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

void backupSqlite(const QSqlDatabase& db, const QString& bakPath)
{
    // The live connection is checked before any file is touched.
    sqlite3* live = liveHandle(db);
    const QFileInfo info(bakPath);
    // For /backups/shop.bak this is /backups/.shop.bak.partial: hidden, and in the same directory
    // as the target.
    const QString partial = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial");
    // Clears what an earlier interrupted run left behind.
    removeWithCompanions(partial);
    try {
        Connection target(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        copyDatabase(target.get(), live);
        dropSearchKeys(target.get());
        // The live database runs in WAL mode and the copy inherits that; a rollback journal makes the
        // backup one self-contained file.
        exec(target.get(), "PRAGMA journal_mode=DELETE");
        // Closed before the rename so the handle no longer holds the file when it moves.
        target.close();
    } catch (...) {
        // Any failure removes the partial file and its companions, and bakPath is left untouched.
        removeWithCompanions(partial);
        throw;
    }
    // The backup appears under bakPath only through this rename, so a failure before it leaves
    // whatever was at that name as it was.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(bakPath).constData()) != 0) {
        removeWithCompanions(partial);
        throw BackupError(QStringLiteral("cannot write %1").arg(bakPath));
    }
}

namespace {

using Schema::Column;
using Schema::Kind;
using Schema::Table;

QByteArray quotedName(const char* name)
{
    // Double quotes make the name an identifier; the names quoted here are those of Schema's
    // tables and columns.
    return '"' + QByteArray(name) + '"';
}

/// The type a column of `kind` is declared with in a backup file.
const char* declaredType(Kind kind)
{
    // Compared with the declared type in upper case, so a column declared INT, though of integer
    // affinity, does not match.
    switch (kind) {
    case Kind::Id:
    case Kind::Reference:
        return "INTEGER";
    case Kind::Text:
        return "TEXT";
    case Kind::Blob:
        return "BLOB";
    }
    return "";
}

QString textOf(sqlite3_stmt* stmt, int column)
{
    // A NULL yields a null pointer, read as empty text. sqlite3_column_text is called before
    // sqlite3_column_bytes so that the byte count is that of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text ? text : "", sqlite3_column_bytes(stmt, column));
}

/// Steps a statement that yields one row; throws when it yields none.
void stepToRow(sqlite3* db, sqlite3_stmt* stmt)
{
    // SQLITE_DONE without a row is as much a failure as an error code.
    if (sqlite3_step(stmt) != SQLITE_ROW)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(db)));
}

void checkIntegrity(sqlite3* bak)
{
    // integrity_check answers one row reading ok for a sound file, or one row per problem. The
    // first row must be ok and no second may follow, and the message quotes the first row.
    Statement check(bak, "PRAGMA integrity_check");
    stepToRow(bak, check.get());
    const QString first = textOf(check.get(), 0);
    if (first != QLatin1String("ok") || sqlite3_step(check.get()) != SQLITE_DONE)
        throw BackupError(QStringLiteral("the backup is damaged: %1").arg(first));
}

/// The program's table of this name, or null.
const Table* programTable(const QString& name)
{
    for (const Table& t : Schema::kTables) {
        // Case-insensitive, as SQLite's own names are.
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

void checkColumns(sqlite3* bak, const Table& table)
{
    // Each program column must appear exactly once; a count of 0 means it is missing.
    for (const Column& c : table.columns) {
        Statement has(bak, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE name = ?2 COLLATE NOCASE");
        sqlite3_bind_text(has.get(), 1, table.name, -1, SQLITE_STATIC);
        sqlite3_bind_text(has.get(), 2, c.name, -1, SQLITE_STATIC);
        stepToRow(bak, has.get());
        if (sqlite3_column_int(has.get(), 0) != 1)
            throw BackupError(QStringLiteral("the backup's table %1 has no column %2")
                                  .arg(QLatin1String(table.name), QLatin1String(c.name)));
    }
    // This pass goes the other way: every column of the file must be a program column with the
    // right declared type.
    Statement columns(bak, "SELECT name, upper(type), pk, hidden FROM pragma_table_xinfo(?1)");
    sqlite3_bind_text(columns.get(), 1, table.name, -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const QString name = textOf(columns.get(), 0);
        const Column* column = nullptr;
        for (const Column& c : table.columns) {
            if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
                column = &c;
        }
        // Generated and hidden columns count as extra: their values come from expressions.
        if (!column || sqlite3_column_int(columns.get(), 3) != 0)
            throw BackupError(
                QStringLiteral("the backup's table %1 has an extra column %2").arg(QLatin1String(table.name), name));
        // The Id column must be part of the primary key, and no other column may be.
        const bool primaryKey = sqlite3_column_int(columns.get(), 2) != 0;
        if (textOf(columns.get(), 1) != QLatin1String(declaredType(column->kind))
            || primaryKey != (column->kind == Kind::Id))
            throw BackupError(
                QStringLiteral("the backup's column %1.%2 has the wrong type").arg(QLatin1String(table.name), name));
    }
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(bak)));
}

/// An index the program could have made: on one of its tables, plain columns (any collation of
/// BINARY and NOCASE), no expression, no WHERE, not unique. It changes no row and is never copied.
void checkIndex(sqlite3* bak, const QString& name, const QString& table)
{
    // Each call throws, so a refusal leaves checkIndex at once.
    const auto refuse = [&] {
        throw BackupError(QStringLiteral("the backup holds an index that is not the program's: %1").arg(name));
    };
    if (!programTable(table))
        refuse();
    const QByteArray tableUtf8 = table.toUtf8();
    const QByteArray nameUtf8 = name.toUtf8();
    // No row means the index is not on that table. unique must be 0, origin c means CREATE INDEX
    // rather than a constraint, and partial 0 means no WHERE clause.
    Statement list(bak, "SELECT \"unique\", origin, partial FROM pragma_index_list(?1) WHERE name = ?2");
    sqlite3_bind_text(list.get(), 1, tableUtf8.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(list.get(), 2, nameUtf8.constData(), -1, SQLITE_STATIC);
    if (sqlite3_step(list.get()) != SQLITE_ROW || sqlite3_column_int(list.get(), 0) != 0
        || textOf(list.get(), 1) != QLatin1String("c") || sqlite3_column_int(list.get(), 2) != 0)
        refuse();
    // Among the key columns, cid is negative for an expression or the rowid, and coll names the
    // collation. The sum counts the columns that break the rule, so an index passes with at least
    // one key column and a sum of 0.
    Statement keys(bak,
                   "SELECT count(*), sum(cid < 0 OR upper(coll) NOT IN ('BINARY', 'NOCASE'))"
                   " FROM pragma_index_xinfo(?1) WHERE key = 1");
    sqlite3_bind_text(keys.get(), 1, nameUtf8.constData(), -1, SQLITE_STATIC);
    stepToRow(bak, keys.get());
    if (sqlite3_column_int(keys.get(), 0) == 0 || sqlite3_column_int(keys.get(), 1) != 0)
        refuse();
}

/// Exactly the program's tables, sqlite_sequence and the program's kind of indexes.
void checkObjects(sqlite3* bak)
{
    for (const Table& t : Schema::kTables) {
        // Matched without regard to case; the sql text is read below to tell a plain table from a
        // virtual one.
        Statement table(bak, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
        sqlite3_bind_text(table.get(), 1, t.name, -1, SQLITE_STATIC);
        if (sqlite3_step(table.get()) != SQLITE_ROW)
            throw BackupError(QStringLiteral("the backup has no table %1").arg(QLatin1String(t.name)));
        // A virtual table's rows come from a module, not from the file.
        if (!textOf(table.get(), 0).startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive))
            throw BackupError(QStringLiteral("the backup's %1 is not a plain table").arg(QLatin1String(t.name)));
    }
    // Columns are checked only once every program table is known to exist as a plain table.
    for (const Table& t : Schema::kTables)
        checkColumns(bak, t);

    // sql IS NULL marks the indexes SQLite makes for a UNIQUE or PRIMARY KEY constraint; they fall
    // to the refusal below.
    Statement objects(bak, "SELECT type, name, tbl_name, sql IS NULL FROM sqlite_schema");
    int rc;
    while ((rc = sqlite3_step(objects.get())) == SQLITE_ROW) {
        const QString type = textOf(objects.get(), 0);
        const QString name = textOf(objects.get(), 1);
        if (type == QLatin1String("table")) {
            // sqlite_sequence is the one extra table allowed.
            if (!programTable(name) && name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0)
                throw BackupError(QStringLiteral("the backup holds an extra table %1").arg(name));
        } else if (type == QLatin1String("index") && sqlite3_column_int(objects.get(), 3) == 0) {
            checkIndex(bak, name, textOf(objects.get(), 2));
        } else {
            // Triggers, views, and indexes SQLite made for a UNIQUE or PRIMARY KEY constraint that
            // the program's tables do not have.
            throw BackupError(QStringLiteral("the backup holds a %1 %2").arg(type, name));
        }
    }
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(bak)));
}

/// The condition every value of `column` must meet (?1 is the largest id).
QByteArray valueRule(const Column& column)
{
    // For a text column n with maxLength 40 this gives typeof("n") = 'text' AND length("n") <= 40;
    // a NULL has type null and fails every rule.
    const QByteArray name = quotedName(column.name);
    switch (column.kind) {
    case Kind::Id:
    case Kind::Reference:
        return "typeof(" + name + ") = 'integer' AND " + name + " BETWEEN 1 AND ?1";
    case Kind::Text:
        return "typeof(" + name + ") = 'text' AND length(" + name + ") <= " + QByteArray::number(column.maxLength);
    case Kind::Blob:
        return "typeof(" + name + ") = 'blob'";
    }
    // Outside the listed kinds the rule is false, so every row counts against the column.
    return "0";
}

void checkValues(sqlite3* bak, const Table& table, qint64 maxId)
{
    // One pass over the table counts the rows that break each column's rule.
    QByteArray sql = "SELECT ";
    // With two columns the query reads SELECT coalesce(sum(NOT (rule1)), 0), coalesce(sum(NOT
    // (rule2)), 0) FROM the table; coalesce turns the NULL sum of an empty table into 0.
    for (const Column& c : table.columns)
        sql += "coalesce(sum(NOT (" + valueRule(c) + ")), 0), ";
    sql.chop(2);
    sql += " FROM " + quotedName(table.name);
    Statement count(bak, sql);
    // The one ?1 is shared by every id rule, bounding all ids by maxId.
    sqlite3_bind_int64(count.get(), 1, maxId);
    stepToRow(bak, count.get());
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (sqlite3_column_int64(count.get(), int(i)) != 0)
            throw BackupError(
                QStringLiteral("the backup's column %1.%2 holds a value out of range or of the wrong type")
                    .arg(QLatin1String(table.name), QLatin1String(table.columns[i].name)));
    }
}

bool hasSequenceTable(sqlite3* bak)
{
    Statement has(bak, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_sequence'");
    stepToRow(bak, has.get());
    return sqlite3_column_int(has.get(), 0) != 0;
}

void checkSequences(sqlite3* bak, qint64 maxId)
{
    // Without sqlite_sequence there are no sequences to check.
    if (!hasSequenceTable(bak))
        return;
    Statement sequences(bak, "SELECT name, typeof(seq) = 'integer' AND seq BETWEEN 0 AND ?1 FROM sqlite_sequence");
    sqlite3_bind_int64(sequences.get(), 1, maxId);
    int rc;
    while ((rc = sqlite3_step(sequences.get())) == SQLITE_ROW) {
        const QString name = textOf(sequences.get(), 0);
        // A NULL or non-integer seq fails the typeof test, and a sequence named for a table that
        // is not the program's is refused too.
        if (!programTable(name) || sqlite3_column_int(sequences.get(), 1) == 0)
            throw BackupError(QStringLiteral("the backup's id sequence of %1 is out of range").arg(name));
    }
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(bak)));
}

} // namespace

struct BackupFile::Private {
    // Open for the object's whole life, so forEachRow and lastId read the very file the
    // constructor checked.
    std::unique_ptr<Connection> connection;
    sqlite3* db() const { return connection->get(); }
};

BackupFile::BackupFile(const QString& path, qint64 maxId)
    : d(std::make_unique<Private>())
{
    {
        // A scope of its own closes the QFile before SQLite opens the path.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        // Every SQLite 3 file begins with these 16 bytes, the closing NUL included; anything else
        // is refused before SQLite reads the file.
        if (file.read(16) != QByteArray("SQLite format 3\0", 16))
            throw BackupError(QStringLiteral("not an SQLite database"));
    }
    // A journal or log beside the working copy would be taken as part of it.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    d->connection = std::make_unique<Connection>(path, SQLITE_OPEN_READWRITE);
    sqlite3* bak = d->db();
    // The file comes from outside: no schema-defined functions, no writes to the schema, and
    // page cells checked as they are read.
    sqlite3_db_config(bak, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(bak, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(bak, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(bak, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    exec(bak, "PRAGMA cell_size_check=ON");

    // The file is checked for soundness first, then its objects and column types, because
    // checkValues builds its SQL from the program's columns and expects them there.
    checkIntegrity(bak);
    checkObjects(bak);
    for (const Table& t : Schema::kTables)
        checkValues(bak, t, maxId);
    // Sequences come last, bounded by the same maxId as the ids.
    checkSequences(bak, maxId);
}

BackupFile::~BackupFile() = default;

// Rows come in ascending id, and values in the order of table.columns. The list is cleared for
// every row, so a callback that keeps it must copy it. Reading by kind relies on checkValues
// having refused NULLs and wrong types.
void BackupFile::forEachRow(const Table& table, const std::function<void(const QVariantList&)>& row) const
{
    QByteArray sql = "SELECT ";
    for (const Column& c : table.columns)
        sql += quotedName(c.name) + ", ";
    sql.chop(2);
    sql += " FROM " + quotedName(table.name) + " ORDER BY \"id\"";
    Statement select(d->db(), sql);
    QVariantList values;
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        values.clear();
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const int col = int(i);
            switch (table.columns[i].kind) {
            case Kind::Id:
            case Kind::Reference:
                values << QVariant(qint64(sqlite3_column_int64(select.get(), col)));
                break;
            case Kind::Text:
                values << QVariant(textOf(select.get(), col));
                break;
            case Kind::Blob: {
                // sqlite3_column_blob returns null for an empty blob, hence the size test below.
                const int size = sqlite3_column_bytes(select.get(), col);
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select.get(), col));
                // An empty picture stays an empty value, never a NULL.
                values << QVariant(size ? QByteArray(bytes, size) : QByteArray(""));
                break;
            }
            }
        }
        row(values);
    }
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(d->db())));
}

qint64 BackupFile::lastId(const Table& table) const
{
    // The larger of the greatest id and the recorded sequence: ids up to 40 with a sequence of 57
    // give 57, and an empty table without a sequence gives 0.
    qint64 last = 0;
    {
        Statement max(d->db(), "SELECT coalesce(max(\"id\"), 0) FROM " + quotedName(table.name));
        stepToRow(d->db(), max.get());
        last = sqlite3_column_int64(max.get(), 0);
    }
    if (hasSequenceTable(d->db())) {
        Statement seq(d->db(), "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE");
        sqlite3_bind_text(seq.get(), 1, table.name, -1, SQLITE_STATIC);
        stepToRow(d->db(), seq.get());
        last = qMax(last, qint64(sqlite3_column_int64(seq.get(), 0)));
    }
    return last;
}

void validateSqliteBackup(const QString& path, qint64 maxId)
{
    // The constructor runs every check; the object goes out of scope at once, closing the file.
    BackupFile file(path, maxId);
}

// ---- writing a backup file row by row

struct BackupWriter::Private {
    // Where finish renames the file to.
    QString path;
    // The hidden file written meanwhile, named as in backupSqlite.
    QString partial;
    std::unique_ptr<Connection> connection;
    // Set only after a successful rename; until then the destructor deletes the partial file.
    bool finished = false;
    // Rows arrive table by table: one prepared insert, for the table of the last row.
    const Table* insertTable = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3* db() const { return connection->get(); }

    // Finalising a null statement does nothing, so this may run whether or not an insert is
    // prepared.
    void dropInsert()
    {
        sqlite3_finalize(insert);
        insert = nullptr;
        insertTable = nullptr;
    }
};

namespace {

/// The table as the program creates it on SQLite, length checks included.
QByteArray createStatement(const Table& table)
{
    // One clause per column, from SqliteDriver::ColumnSql, in the order of table.columns, which
    // addRow's inserts also follow.
    QStringList columns;
    for (const Column& c : table.columns)
        columns << SqliteDriver::ColumnSql(c);
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")))
        .toUtf8();
}

} // namespace

BackupWriter::BackupWriter(const QString& bakPath)
    : d(std::make_unique<Private>())
{
    const QFileInfo info(bakPath);
    d->path = bakPath;
    d->partial = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial");
    removeWithCompanions(d->partial);
    d->connection = std::make_unique<Connection>(d->partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // An interrupted file is thrown away whole, so it needs no journal.
    exec(d->db(), "PRAGMA journal_mode=OFF");
    exec(d->db(), "PRAGMA synchronous=OFF");
    // All tables and rows go into this one transaction, which finish commits.
    exec(d->db(), "BEGIN");
    for (const Table& t : Schema::kTables)
        exec(d->db(), createStatement(t).constData());
}

BackupWriter::~BackupWriter()
{
    // The statement is finalised before the connection closes, and the connection closes before
    // its files are removed.
    d->dropInsert();
    if (!d->finished) {
        d->connection.reset();
        removeWithCompanions(d->partial);
    }
}

void BackupWriter::addRow(const Table& table, const QVariantList& values)
{
    // A value count that differs from the column count is refused before anything is bound.
    if (values.size() != qsizetype(table.columns.size()))
        throw BackupError(
            QStringLiteral("a row of %1 has %2 values").arg(QLatin1String(table.name)).arg(values.size()));
    // Tables are compared by address: rows for the same Table object reuse the prepared insert,
    // while another table finalises it and prepares its own.
    if (d->insertTable != &table) {
        d->dropInsert();
        QByteArray sql = "INSERT INTO " + quotedName(table.name) + " (";
        QByteArray placeholders;
        for (const Column& c : table.columns) {
            sql += quotedName(c.name) + ", ";
            placeholders += "?, ";
        }
        sql.chop(2);
        placeholders.chop(2);
        sql += ") VALUES (" + placeholders + ')';
        if (sqlite3_prepare_v2(d->db(), sql.constData(), int(sql.size()), &d->insert, nullptr) != SQLITE_OK)
            throw BackupError(QStringLiteral("cannot write the backup: %1").arg(sqliteMessage(d->db())));
        d->insertTable = &table;
    }
    sqlite3_stmt* stmt = d->insert;
    // SQLITE_STATIC bindings are not copied by SQLite, so keep holds every UTF-8 text and blob
    // until after the step.
    QList<QByteArray> keep;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const int param = int(i) + 1;
        const QVariant& value = values[qsizetype(i)];
        switch (table.columns[i].kind) {
        case Kind::Id:
        case Kind::Reference:
            // A value that does not convert to a number binds as 0.
            sqlite3_bind_int64(stmt, param, value.toLongLong());
            break;
        case Kind::Text:
            keep << value.toString().toUtf8();
            sqlite3_bind_text64(stmt, param, keep.last().constData(), sqlite3_uint64(keep.last().size()), SQLITE_STATIC,
                                SQLITE_UTF8);
            break;
        case Kind::Blob:
            keep << value.toByteArray();
            sqlite3_bind_blob64(stmt, param, keep.last().constData(), sqlite3_uint64(keep.last().size()),
                                SQLITE_STATIC);
            break;
        }
    }
    const int rc = sqlite3_step(stmt);
    // Bindings are cleared and the statement reset even after a failed step, so the next row
    // starts clean and no binding outlives keep.
    sqlite3_clear_bindings(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("cannot write a row of %1 to the backup: %2")
                              .arg(QLatin1String(table.name), sqliteMessage(d->db())));
}

// Updates the table's row in sqlite_sequence, or inserts one when the update changed nothing;
// setting 57 on a table without a row adds that name with 57.
void BackupWriter::setLastId(const Table& table, qint64 lastId)
{
    Statement update(d->db(), "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1");
    sqlite3_bind_text(update.get(), 1, table.name, -1, SQLITE_STATIC);
    sqlite3_bind_int64(update.get(), 2, lastId);
    if (sqlite3_step(update.get()) != SQLITE_DONE)
        throw BackupError(QStringLiteral("cannot write the backup: %1").arg(sqliteMessage(d->db())));
    if (sqlite3_changes(d->db()) == 0) {
        Statement insert(d->db(), "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
        sqlite3_bind_text(insert.get(), 1, table.name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert.get(), 2, lastId);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            throw BackupError(QStringLiteral("cannot write the backup: %1").arg(sqliteMessage(d->db())));
    }
}

// Commits, closes and renames, in that order. finished is set only after the rename, so if COMMIT
// fails the destructor deletes the partial file.
void BackupWriter::finish()
{
    d->dropInsert();
    exec(d->db(), "COMMIT");
    d->connection.reset();
    if (std::rename(QFile::encodeName(d->partial).constData(), QFile::encodeName(d->path).constData()) != 0) {
        removeWithCompanions(d->partial);
        throw BackupError(QStringLiteral("cannot write %1").arg(d->path));
    }
    d->finished = true;
}

} // namespace SqliteBackup
