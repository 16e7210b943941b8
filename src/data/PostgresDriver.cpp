#include "data/PostgresDriver.h"

#include "data/ConnectionRecovery.h"
#include "data/DatabaseError.h"
#include "data/PgStatement.h"
#include "data/ProgramIdentity.h"
#include "data/SearchKeySql.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrlQuery>

#include <atomic>
#include <limits>

namespace {
/// A value for QPSQL's connect options, which joins them with blanks into a libpq connection
/// string: quoted, with backslashes and quotes escaped, so that no text can add an option. (The
/// options themselves are split at ';', which is therefore left out.)
QString connectOptionValue(const QString& value)
{
    QString quoted = value;
    quoted.remove(QLatin1Char(';'));
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

PostgresDriver::PostgresDriver(const QUrl& url)
    : m_host(url.host())
    , m_port(url.port(5432))
    , m_user(url.userName())
    , m_password(url.password())
    , m_database(url.path().mid(1))
{
    if (m_database.isEmpty())
        m_database = QStringLiteral("Morvana");
    // The connection's TLS, as libpq's own URLs give it (?sslmode=verify-full&sslrootcert=…);
    // no other parameter is taken from the URL.
    const QUrlQuery query(url);
    for (const char* name : {"sslmode", "sslrootcert", "sslcert", "sslkey", "sslcrl"}) {
        const QString key = QLatin1String(name);
        if (query.hasQueryItem(key))
            m_tlsOptions += QLatin1Char(';') + key + QLatin1Char('=')
                + connectOptionValue(query.queryItemValue(key, QUrl::FullyDecoded));
    }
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
    // The program's statements each read a few rows through an index. Workers started in
    // parallel for one of them cost more than the whole statement (tens of milliseconds on a busy
    // server), and parts of a UNION ALL run in parallel no longer come in their written order.
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=")
                         + connectOptionValue(ProgramIdentity::ApplicationName()) + QStringLiteral(";options=")
                         + connectOptionValue(QStringLiteral("-c max_parallel_workers_per_gather=0")) + m_tlsOptions);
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

bool PostgresDriver::ServerAnswers()
{
    try {
        return PgStatement::ServerAnswers(m_host, m_port, m_database);
    } catch (const DatabaseError&) {
        return true; // the client library itself is missing: not a server that is down
    }
}

bool PostgresDriver::ConnectCreated(const QString& connection)
{
    return connectTo(connection, m_database);
}

QString PostgresDriver::ColumnDefinition(const Schema::Column& column) const
{
    const QString name = QLatin1String(column.name);
    switch (column.kind) {
    case Schema::Kind::Id:
        return name + QStringLiteral(" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    case Schema::Kind::Reference:
        return name + QStringLiteral(" bigint NOT NULL");
    case Schema::Kind::Text:
        return QStringLiteral("%1 varchar(%2) NOT NULL").arg(name).arg(column.maxLength);
    case Schema::Kind::Blob:
        return name + QStringLiteral(" bytea NOT NULL");
    }
    return name;
}

QString PostgresDriver::IndexedColumn(const char* column, bool caseless) const
{
    // lower(column) with text_pattern_ops lets a LIKE prefix use the index in any collation.
    return caseless ? QStringLiteral("lower(%1) text_pattern_ops").arg(QLatin1String(column))
                    : QString::fromLatin1(column);
}

QStringList PostgresDriver::BlobStorageStatements() const
{
    // The server would otherwise try to compress every value over 2 kB before storing it out of
    // line. On a picture, compressed already, that attempt runs over most of its tens of
    // megabytes before it gives up, and takes most of the time of a save. EXTERNAL also lets a
    // part of a value be read without the rest (ReadBlob). Values stored before keep their form.
    QStringList statements;
    for (const Schema::Table& table : Schema::kTables) {
        for (const Schema::Column& column : table.columns) {
            if (column.kind == Schema::Kind::Blob)
                statements << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET STORAGE EXTERNAL")
                                  .arg(QLatin1String(table.name), QLatin1String(column.name));
        }
    }
    return statements;
}

QStringList PostgresDriver::PreviewTableStatements() const
{
    // A preview is a JPEG: the server's compression would only spend time on it.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Image_preview (radif_info bigint PRIMARY KEY,"
                       " width integer NOT NULL, height integer NOT NULL, whole_width integer NOT NULL,"
                       " whole_height integer NOT NULL, jpeg bytea NOT NULL)"),
        QStringLiteral("ALTER TABLE Image_preview ALTER COLUMN jpeg SET STORAGE EXTERNAL"),
        QStringLiteral("CREATE OR REPLACE FUNCTION morvana_forget_preview_of_picture() RETURNS trigger"
                       " LANGUAGE plpgsql AS $$ BEGIN"
                       " IF TG_OP <> 'INSERT' THEN DELETE FROM Image_preview WHERE radif_info = OLD.radif_info; END IF;"
                       " IF TG_OP <> 'DELETE' THEN DELETE FROM Image_preview WHERE radif_info = NEW.radif_info; END IF;"
                       " RETURN NULL; END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION morvana_forget_preview_of_record() RETURNS trigger"
                       " LANGUAGE plpgsql AS $$ BEGIN"
                       " DELETE FROM Image_preview WHERE radif_info = OLD.id; RETURN NULL; END $$"),
        QStringLiteral("DROP TRIGGER IF EXISTS images_preview ON Images"),
        QStringLiteral("CREATE TRIGGER images_preview AFTER INSERT OR DELETE OR UPDATE OF fldfile, radif_info ON Images"
                       " FOR EACH ROW EXECUTE FUNCTION morvana_forget_preview_of_picture()"),
        QStringLiteral("DROP TRIGGER IF EXISTS image_info_preview ON Image_info"),
        QStringLiteral("CREATE TRIGGER image_info_preview AFTER DELETE ON Image_info"
                       " FOR EACH ROW EXECUTE FUNCTION morvana_forget_preview_of_record()"),
    };
}

QStringList PostgresDriver::HashTableStatements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Image_hash (radif_image bigint PRIMARY KEY, sha256 text NOT NULL)"),
        QStringLiteral("CREATE OR REPLACE FUNCTION morvana_forget_hash_of_picture() RETURNS trigger"
                       " LANGUAGE plpgsql AS $$ BEGIN"
                       " IF TG_OP <> 'INSERT' THEN DELETE FROM Image_hash WHERE radif_image = OLD.id; END IF;"
                       " IF TG_OP <> 'DELETE' THEN DELETE FROM Image_hash WHERE radif_image = NEW.id; END IF;"
                       " RETURN NULL; END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION morvana_forget_all_hashes() RETURNS trigger"
                       " LANGUAGE plpgsql AS $$ BEGIN DELETE FROM Image_hash; RETURN NULL; END $$"),
        QStringLiteral("DROP TRIGGER IF EXISTS images_hash ON Images"),
        QStringLiteral("CREATE TRIGGER images_hash AFTER INSERT OR DELETE OR UPDATE OF fldfile, id ON Images"
                       " FOR EACH ROW EXECUTE FUNCTION morvana_forget_hash_of_picture()"),
        // A TRUNCATE fires no row trigger.
        QStringLiteral("DROP TRIGGER IF EXISTS images_hash_truncate ON Images"),
        QStringLiteral("CREATE TRIGGER images_hash_truncate AFTER TRUNCATE ON Images"
                       " FOR EACH STATEMENT EXECUTE FUNCTION morvana_forget_all_hashes()"),
    };
}

std::optional<QByteArray> PostgresDriver::ReadBlob(const QSqlDatabase& db, const Schema::Table& table, const char* blob,
                                                   const char* key, qint64 value) const
{
    // A picture is often the first thing read after a while (the gallery moves within its list).
    ConnectionRecovery::BeforeStatement(db.connectionName());
    // One statement, so one snapshot, whose rows are the pieces of the blob: the server reads
    // each piece's chunks only, the program copies each piece into place as it arrives. A value
    // the server did compress (stored before its column was EXTERNAL) would be decompressed from
    // its start for every piece, so it comes in one piece.
    const QString sql
        = QStringLiteral(
              "SELECT octet_length(b.v), pieces.first_byte, substring(b.v FROM pieces.first_byte FOR b.step)"
              " FROM (SELECT %1 AS v, CASE WHEN pg_column_compression(%1) IS NULL THEN %4"
              " ELSE greatest(octet_length(%1), 1) END AS step"
              " FROM %2 WHERE %3 = :value ORDER BY id LIMIT 1) AS b"
              " CROSS JOIN LATERAL generate_series(1, greatest(octet_length(b.v), 1), b.step) AS pieces(first_byte)")
              .arg(QLatin1String(blob), QLatin1String(table.name), QLatin1String(key))
              .arg(kBlobPieceBytes);
    return PgStatement::ReadPieces(db, sql, {{QStringLiteral(":value"), QVariant::fromValue(value)}});
}

QString PostgresDriver::PrefixLike(const QString& column, const QString& param) const
{
    // Without ESCAPE '' a backslash would escape the next character here but not on SQLite.
    return QStringLiteral("lower(%1) LIKE lower(%2) ESCAPE ''").arg(column, param);
}

QString PostgresDriver::KeyPrefixLike(const QString& keyColumn, const QString& param) const
{
    // A case-sensitive LIKE, answered from the key's text_pattern_ops index.
    return QStringLiteral("%1 LIKE %2 ESCAPE ''").arg(keyColumn, param);
}

QString PostgresDriver::KeyRange(const QString& keyColumn, const QString& fromParam, const QString& toParam) const
{
    // The operators of text_pattern_ops, which the keys' indexes are built with: they compare
    // bytes, and UTF-8's bytes sort as its code points.
    return QStringLiteral("%1 ~>=~ %2 AND %1 ~<~ %3").arg(keyColumn, fromParam, toParam);
}

QString PostgresDriver::KeyOrder(const QString& keyColumn) const
{
    return QStringLiteral("%1 USING ~<~").arg(keyColumn);
}

QString PostgresDriver::KeyEquals(const QString& keyColumn, const QString& param) const
{
    return QStringLiteral("%1 = %2").arg(keyColumn, param);
}

QString PostgresDriver::CreateKeyIndexStatement(const Schema::KeyIndex& index) const
{
    // text_pattern_ops answers both "=" and a LIKE prefix, as the keys' own indexes do.
    QStringList columns;
    for (const char* key : index.keys)
        columns << QLatin1String(key) + QStringLiteral(" text_pattern_ops");
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(QLatin1String(index.name), QLatin1String(index.table), columns.join(QStringLiteral(", ")));
}

QStringList PostgresDriver::AddSearchKeyStatements() const
{
    // STORED generated columns: the server computes the key whenever a row is written. All keys
    // of a table come in one ALTER TABLE, which rewrites the table once.
    QStringList statements;
    for (const Schema::Table& table : Schema::kTables) {
        if (table.keys.empty())
            continue;
        QStringList columns;
        for (const Schema::KeyColumn& key : table.keys)
            columns << QStringLiteral("ADD COLUMN %1 text GENERATED ALWAYS AS (%2) STORED")
                           .arg(QLatin1String(key.name), PostgresSearchKeyExpression(QLatin1String(key.source)));
        statements << QStringLiteral("ALTER TABLE %1 ").arg(QLatin1String(table.name))
                + columns.join(QStringLiteral(", "));
        for (const Schema::KeyColumn& key : table.keys) {
            if (!key.indexed)
                continue;
            statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3 text_pattern_ops)")
                              .arg(SearchKeyIndexName(table, key), QLatin1String(table.name), QLatin1String(key.name));
            statements << QStringLiteral("DROP INDEX IF EXISTS %1_%2")
                              .arg(QLatin1String(table.name), QLatin1String(key.source));
        }
    }
    return statements;
}

// The schema version lives in a one-row table of its own; the backup copies only the program's
// three tables, so it never reaches a backup file.
int PostgresDriver::SchemaVersion(const QSqlDatabase& db) const
{
    QSqlQuery query(db);
    // Asked of the catalogue with the statement's own snapshot: a name lookup (to_regclass) may
    // answer from the session's cache, which within a transaction still says "no such table" after
    // another workstation's upgrade made it and committed.
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
                                   " WHERE schemaname = current_schema() AND tablename = 'morvana_schema')"))
        || !query.next())
        throw DatabaseError(QStringLiteral("reading the schema version: ") + query.lastError().text());
    if (!query.value(0).toBool())
        return 0;
    if (!query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM morvana_schema")) || !query.next())
        throw DatabaseError(QStringLiteral("reading the schema version: ") + query.lastError().text());
    return query.value(0).toInt();
}

bool PostgresDriver::BeginSchemaChange(const QSqlDatabase& db, int lockWaitMs) const
{
    Run(db, QStringLiteral("BEGIN"));
    try {
        Run(db, QStringLiteral("SET LOCAL lock_timeout = %1").arg(lockWaitMs));
        // Workstations that open the database at the same moment upgrade it one after the other.
        QSqlQuery lock(db);
        if (lock.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('Morvana schema'))")))
            return true;
        const QSqlError error = lock.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        // lock_not_available: the lock wait ran out, another workstation is upgrading.
        if (error.nativeErrorCode() == QLatin1String("55P03"))
            return false;
        throw DatabaseError(QStringLiteral("taking the schema lock: ") + error.text());
    } catch (const DatabaseError&) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void PostgresDriver::SetSchemaVersion(const QSqlDatabase& db, int version) const
{
    Run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS morvana_schema (version integer NOT NULL)"));
    Run(db, QStringLiteral("DELETE FROM morvana_schema"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO morvana_schema (version) VALUES (?)"));
    insert.addBindValue(version);
    Run(insert);
}

void PostgresDriver::BeginSnapshot(const QSqlDatabase& db) const
{
    // One snapshot for all three tables, while other workstations go on writing.
    Run(db, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
}

void PostgresDriver::BeginExclusiveLoad(const QSqlDatabase& db, int lockWaitMs) const
{
    Run(db, QStringLiteral("BEGIN"));
    try {
        // Another workstation's open transaction on the tables must not hold the load forever.
        Run(db, QStringLiteral("SET LOCAL lock_timeout = %1").arg(lockWaitMs));
        // Readers go on; writers wait until the loaded rows are committed.
        Run(db, QStringLiteral("LOCK TABLE Customer, Image_info, Images IN EXCLUSIVE MODE"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QString PostgresDriver::InsertKeepingIdStatement(const Schema::Table& table) const
{
    QStringList columns, placeholders;
    for (const Schema::Column& c : table.columns) {
        columns << QLatin1String(c.name);
        placeholders << QStringLiteral("?");
    }
    // The ids are given, also where the column gives out its own.
    return QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES (%3)")
        .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

// Rows of the backup, the restore and the copy go through libpq with binary values: Qt's driver
// would send and fetch every picture as hex text, twice its size, encoded and decoded on both sides.

namespace {
constexpr int kChecksumPage = 1000;

/// Several rows per INSERT: one statement (and one round trip) for a page of small rows or a few
/// small pictures; a large picture goes alone (measured: several to a statement is slower there).
class BatchInserter : public DatabaseDriver::RowInserter
{
public:
    BatchInserter(const QSqlDatabase& db, const Schema::Table& table)
        : m_db(db)
        , m_table(table)
        , m_head(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES ")
                     .arg(QLatin1String(table.name), Schema::ColumnList(table)))
    { }
    void Add(const QVariantList& values) override
    {
        if (values.size() != qsizetype(m_table.columns.size()))
            throw DatabaseError(
                QStringLiteral("a row of %1 has %2 values").arg(QLatin1String(m_table.name)).arg(values.size()));
        for (const QVariant& value : values) {
            if (value.typeId() == QMetaType::QByteArray)
                m_bytes += value.toByteArray().size();
        }
        m_rows.append(values);
        if (m_rows.size() >= kMaxRows || m_bytes >= kMaxBytes)
            Finish();
    }
    void Finish() override
    {
        if (m_rows.isEmpty())
            return;
        QString sql = m_head;
        QVariantHash params;
        params.reserve(m_rows.size() * m_table.columns.size());
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            sql += r ? QStringLiteral(", (") : QStringLiteral("(");
            for (qsizetype c = 0; c < m_rows[r].size(); ++c) {
                const QString name = QStringLiteral(":r%1c%2").arg(r).arg(c);
                sql += c ? QStringLiteral(", ") + name : name;
                params.insert(name, m_rows[r][c]);
            }
            sql += QLatin1Char(')');
        }
        m_rows.clear();
        m_bytes = 0;
        try {
            PgStatement::Run(m_db, sql, params);
        } catch (const DatabaseError& error) {
            throw DatabaseError(
                QStringLiteral("writing %1: %2").arg(QLatin1String(m_table.name), QString::fromUtf8(error.what())));
        }
    }

private:
    static constexpr qsizetype kMaxRows = 100;
    static constexpr qint64 kMaxBytes = 256 * 1024;
    QSqlDatabase m_db;
    Schema::Table m_table;
    QString m_head;
    QList<QVariantList> m_rows;
    qint64 m_bytes = 0;
};

/// Runs `sql` (ordered by id, `WHERE id > :after`, LIMIT `pageSize`) page after page, the rows
/// of `table` handed to `row` in id order; the first value of each row is its id.
void forEachPageRow(const QSqlDatabase& db, const Schema::Table& table, const QString& sql, int pageSize,
                    const std::function<void(QVector<QVariant>&)>& row)
{
    qint64 after = 0; // ids start at 1
    for (;;) {
        PgStatement::Result page;
        try {
            page = PgStatement::Run(db, sql, {{QStringLiteral(":after"), after}});
        } catch (const DatabaseError& error) {
            throw DatabaseError(
                QStringLiteral("reading %1: %2").arg(QLatin1String(table.name), QString::fromUtf8(error.what())));
        }
        for (QVector<QVariant>& values : page.rows) {
            after = values.first().toLongLong();
            row(values);
        }
        if (page.rows.size() < pageSize)
            return;
    }
}
} // namespace

void PostgresDriver::ForEachRow(const QSqlDatabase& db, const Schema::Table& table, int pageSize,
                                const std::function<void(const QVariantList&)>& row) const
{
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE id > :after ORDER BY id LIMIT %3")
                            .arg(Schema::ColumnList(table), QLatin1String(table.name))
                            .arg(pageSize);
    forEachPageRow(db, table, sql, pageSize, [&row](QVector<QVariant>& values) {
        row(values);
        values = {}; // a picture's memory goes as soon as it has been handed on
    });
}

std::unique_ptr<DatabaseDriver::RowInserter> PostgresDriver::InsertKeepingIds(const QSqlDatabase& db,
                                                                              const Schema::Table& table) const
{
    return std::make_unique<BatchInserter>(db, table);
}

void PostgresDriver::ForEachBlobChecksum(const QSqlDatabase& db, const Schema::Table& table,
                                         const std::function<void(qint64 id, const QByteArray& sha256)>& blob) const
{
    // The server reckons the checksums from what it stored: 32 bytes travel per picture, not the
    // picture.
    const QString sql
        = QStringLiteral("SELECT id, sha256(%1) FROM %2 WHERE id > :after ORDER BY id LIMIT %3")
              .arg(QLatin1String(table.columns[size_t(BlobColumn(table))].name), QLatin1String(table.name))
              .arg(kChecksumPage);
    forEachPageRow(db, table, sql, kChecksumPage,
                   [&blob](QVector<QVariant>& values) { blob(values[0].toLongLong(), values[1].toByteArray()); });
}

qint64 PostgresDriver::RowCount(const QSqlDatabase& db, const Schema::Table& table) const
{
    const PgStatement::Result count
        = PgStatement::Run(db, QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table.name), {});
    return count.rows.value(0).value(0).toLongLong();
}

qint64 PostgresDriver::LastId(const QSqlDatabase& db, const Schema::Table& table) const
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence(?, 'id')::regclass), 0),"
                       " (SELECT coalesce(max(id), 0) FROM %1)")
            .arg(QLatin1String(table.name)));
    query.addBindValue(QLatin1String(table.name));
    Run(query);
    if (!query.next())
        throw DatabaseError(QStringLiteral("no sequence of %1").arg(QLatin1String(table.name)));
    return qMax(query.value(0).toLongLong(), query.value(1).toLongLong());
}

void PostgresDriver::SetLastId(const QSqlDatabase& db, const Schema::Table& table, qint64 lastId) const
{
    // An empty table starts again at 1; otherwise the next id is lastId + 1.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'id'), ?, ?)"));
    query.addBindValue(QLatin1String(table.name));
    query.addBindValue(qMax<qint64>(lastId, 1));
    query.addBindValue(lastId > 0);
    Run(query);
}

namespace {
qint64 largestOfType(const QString& dataType)
{
    if (dataType == QLatin1String("smallint"))
        return std::numeric_limits<qint16>::max();
    if (dataType == QLatin1String("integer"))
        return std::numeric_limits<qint32>::max();
    return std::numeric_limits<qint64>::max();
}
} // namespace

qint64 PostgresDriver::LargestId(const QSqlDatabase& db) const
{
    qint64 largest = Schema::kProgramIdMax;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT data_type FROM information_schema.columns"
                                 " WHERE table_schema = current_schema() AND table_name = ? AND column_name = ?"));
    for (const Schema::Table& t : Schema::kTables) {
        for (const Schema::Column& c : t.columns) {
            if (c.kind == Schema::Kind::Blob || c.kind == Schema::Kind::Text)
                continue;
            query.addBindValue(QString::fromLatin1(t.name).toLower());
            query.addBindValue(QString::fromLatin1(c.name).toLower());
            Run(query);
            if (!query.next())
                throw DatabaseError(QStringLiteral("the database has no column %1.%2")
                                        .arg(QLatin1String(t.name), QLatin1String(c.name)));
            largest = qMin(largest, largestOfType(query.value(0).toString()));
        }
    }
    return largest;
}

QString PostgresDriver::LockClause(RowLock lock) const
{
    return lock == RowLock::Exclusive ? QStringLiteral(" FOR UPDATE") : QStringLiteral(" FOR KEY SHARE");
}

QString PostgresDriver::ExcludeWritersStatement(const Schema::Table& table) const
{
    // The one table mode that excludes itself and every INSERT, UPDATE and DELETE of the table,
    // but neither plain reads nor the row locks taken by rows of other tables referring to it.
    return QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(QLatin1String(table.name));
}
