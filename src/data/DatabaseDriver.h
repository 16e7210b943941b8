#pragma once
#include "data/Schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

/// Everything that differs between the two database backends, chosen once at start: how the
/// product database is opened and created, the schema's text and version, the few expressions whose
/// spelling differs, and the backend's part of a backup, a restore and a copy between databases.
/// The rest of the program never asks which backend it runs on.
class DatabaseDriver
{
public:
    virtual ~DatabaseDriver() = default;

    /// The backend chosen by the environment variable MORVANA_DATABASE_URL or the setting
    /// "Database/Url" (a postgresql:// URL); otherwise the embedded SQLite database.
    static std::unique_ptr<DatabaseDriver> FromConfiguration();
    /// The backend a URL names: postgresql:// (or postgres://) or sqlite:PATH; null for anything else.
    static std::unique_ptr<DatabaseDriver> FromUrl(const QString& url);
    /// The backend of an open connection (QSQLITE or QPSQL), for its backup, restore and copy
    /// operations; throws DatabaseError for another driver.
    static std::unique_ptr<DatabaseDriver> ForConnection(const QSqlDatabase& db);

    /// "sqlite" or "postgresql".
    virtual QString Kind() const = 0;
    /// A description for messages, without credentials.
    virtual QString Description() const = 0;

    /// Normal open: connects `connection` to the existing product database; never creates it.
    virtual bool OpenNormal(const QString& connection) = 0;
    /// The first step of creation: reach the database server (SQLite: its folder).
    virtual bool ConnectMaster(const QString& connection) = 0;
    /// Creates the product database; throws DatabaseError on failure (callers ignore it).
    virtual void CreateDatabase(const QString& connection) = 0;
    /// Connects to the freshly created product database.
    virtual bool ConnectCreated(const QString& connection) = 0;
    /// Whether the product database exists, asked without creating or changing anything and on a
    /// connection of its own. When the backend cannot tell (the server is unreachable), the answer
    /// is true: only a certainly new installation counts as new.
    virtual bool ProductDatabaseExists() = 0;

    /// The CREATE TABLE statements of Schema's tables in their order: Images, Image_info, Customer.
    QStringList CreateTableStatements() const;
    /// One column of a CREATE TABLE statement in this backend's types.
    virtual QString ColumnDefinition(const Schema::Column& column) const = 0;
    /// Indexes that make the program's own statements fast; they change no result.
    virtual QStringList CreateIndexStatements() const = 0;
    /// How the blob columns are kept: as they come, never compressed by the database itself (the
    /// program's blobs are compressed already). Empty where the backend does not compress.
    virtual QStringList BlobStorageStatements() const = 0;

    /// `column LIKE :param`, matching Latin letters without regard to case; user-typed `%` and
    /// `_` keep their wildcard meaning and every other character (backslash included) stands for
    /// itself.
    virtual QString PrefixLike(const QString& column, const QString& param) const = 0;

    // ---- schema version (SchemaUpgrade runs the steps)

    /// The schema version the database records; 0 when it records none (a database of the first
    /// schema, made before versions were recorded). Throws DatabaseError.
    virtual int SchemaVersion(const QSqlDatabase& db) const = 0;
    /// Begins the transaction of a schema upgrade, which one workstation at a time runs; waits at
    /// most `lockWaitMs` for other connections' locks. Throws DatabaseError.
    virtual void BeginSchemaChange(const QSqlDatabase& db, int lockWaitMs) const = 0;
    /// Records `version`, within the upgrade's transaction. Throws DatabaseError.
    virtual void SetSchemaVersion(const QSqlDatabase& db, int version) const = 0;

    // ---- rows with their ids: backup, restore and copy

    /// Writes the backup file (SqliteBackup's format) of the database at `bakPath`, one consistent
    /// snapshot of the three tables. Throws BackupError.
    virtual void WriteBackup(const QSqlDatabase& db, const QString& bakPath) const = 0;
    /// Begins a read-only transaction that sees one snapshot of all tables. Throws DatabaseError.
    virtual void BeginSnapshot(const QSqlDatabase& db) const = 0;
    /// Begins a transaction that holds the write lock on the three tables (readers go on), waiting
    /// at most `lockWaitMs` for another connection's lock. Throws DatabaseError.
    virtual void BeginExclusiveLoad(const QSqlDatabase& db, int lockWaitMs) const = 0;
    /// INSERT of a whole row of `table` with positional parameters, its id taken as given.
    virtual QString InsertKeepingIdStatement(const Schema::Table& table) const = 0;
    /// Calls `row` with every row of `table` in id order, its values in the order of the table's
    /// columns, reading at most `pageSize` rows per statement (so pictures are held a page at a
    /// time, never the whole table). Throws DatabaseError.
    virtual void ForEachRow(const QSqlDatabase& db, const Schema::Table& table, int pageSize,
                            const std::function<void(const QVariantList&)>& row) const;
    /// Writes whole rows of one table with their ids as given (InsertKeepingIdStatement's effect).
    /// Rows may be held back to go several to a statement: they are all written once Finish has
    /// returned. Throws DatabaseError.
    class RowInserter
    {
    public:
        virtual ~RowInserter() = default;
        virtual void Add(const QVariantList& values) = 0;
        virtual void Finish() = 0;
    };
    virtual std::unique_ptr<RowInserter> InsertKeepingIds(const QSqlDatabase& db, const Schema::Table& table) const;
    /// Calls `blob` with the id and the SHA-256 of the first byte column of every row of `table`,
    /// in id order: the database's own reckoning where it has one, so the bytes need not travel.
    /// Throws DatabaseError.
    virtual void ForEachBlobChecksum(const QSqlDatabase& db, const Schema::Table& table,
                                     const std::function<void(qint64 id, const QByteArray& sha256)>& blob) const;
    /// The number of rows of `table`. Throws DatabaseError.
    virtual qint64 RowCount(const QSqlDatabase& db, const Schema::Table& table) const;
    /// The last id the table gave out (its sequence, or its largest id when that is larger).
    virtual qint64 LastId(const QSqlDatabase& db, const Schema::Table& table) const = 0;
    /// Makes new ids of `table` continue after `lastId` (an empty table that never had rows: 0).
    virtual void SetLastId(const QSqlDatabase& db, const Schema::Table& table, qint64 lastId) const = 0;
    /// The largest id that both the program and the database's id columns hold.
    virtual qint64 LargestId(const QSqlDatabase& db) const = 0;
    /// How a SELECT of one row ends so that the row stays locked until the transaction ends:
    /// `Exclusive` against every other lock (the row is about to be deleted), `KeyShare` against
    /// its deletion only (a row of another table is about to refer to it). Empty where a
    /// transaction already excludes every other writer.
    enum class RowLock { Exclusive, KeyShare };
    virtual QString LockClause(RowLock lock) const = 0;

    /// The bytes of `blob` in the first row (by id) of `table` whose `key` column holds `value`, or
    /// none when no row does. Throws DatabaseError.
    virtual std::optional<QByteArray> ReadBlob(const QSqlDatabase& db, const Schema::Table& table, const char* blob,
                                               const char* key, qint64 value) const;

    /// The last error of the connection, for messages.
    static QString LastError(const QString& connection);

protected:
    /// Runs `sql` on `db`; throws DatabaseError naming its first words.
    static void Run(const QSqlDatabase& db, const QString& sql);
    /// Runs a prepared query; throws DatabaseError.
    static void Run(QSqlQuery& query);
    /// The index of the first byte column of `table`; throws DatabaseError when it has none.
    static qsizetype BlobColumn(const Schema::Table& table);
};
