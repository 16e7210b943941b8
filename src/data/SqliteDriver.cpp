#include "data/SqliteDriver.h"

#include "data/DatabaseError.h"
#include "data/SchemaUpgrade.h"
#include "data/SearchKeySql.h"
#include "data/StudioRecords.h"
#include "platform/FileChecks.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>

SqliteDriver::SqliteDriver(QString path)
    : m_path(std::move(path))
{ }

SqliteDriver::~SqliteDriver() = default;

QString SqliteDriver::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Morvana/Morvana.db");
}

std::optional<int> SqliteDriver::readVersionOnly() const
{
    // Nothing of the file may change (no journal mode, no header counter, no file mode, no file
    // beside it) until the version is known to be one this build may open. Without a log or a
    // journal beside it the file holds every commit, and its header the version (bytes 60–63).
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    if ((!log.exists() || log.size() == 0) && !QFileInfo::exists(m_path + QStringLiteral("-journal"))) {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray header = file.read(100);
        if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
            return std::nullopt;
        return qFromBigEndian<qint32>(header.constData() + 60);
    }
    // Otherwise SQLite reads it, through a read-only connection of its own.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("Morvana-version-%1").arg(counter++);
    std::optional<int> version;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        QUrl uri = QUrl::fromLocalFile(m_path);
        uri.setQuery(QStringLiteral("mode=ro"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
                version = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

QString SqliteDriver::readUpgradedByOnly() const
{
    // Read only, as the version: without a log beside the file SQLite is told the file cannot
    // change, so that it creates nothing beside it either.
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    const bool alone = (!log.exists() || log.size() == 0) && !QFileInfo::exists(m_path + QStringLiteral("-journal"));
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("Morvana-upgraded-by-%1").arg(counter++);
    QString version;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        QUrl uri = QUrl::fromLocalFile(m_path);
        uri.setQuery(alone ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open())
            version = StudioRecords::SchemaUpgradedBy(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

void SqliteDriver::RefuseNewerBeforeOpening()
{
    if (!QFileInfo::exists(m_path))
        return;
    if (const std::optional<int> version = readVersionOnly(); version && *version > SchemaUpgrade::CurrentVersion())
        throw SchemaUpgrade::NewerSchemaError(*version, SchemaUpgrade::CurrentVersion(), readUpgradedByOnly());
}

bool SqliteDriver::openFile(const QString& connection, bool create)
{
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase("QSQLITE", connection);
    db.close();
    // In URI mode, "mode=rw" opens an existing file only; "rwc" may create it.
    QUrl uri = QUrl::fromLocalFile(m_path);
    uri.setQuery(create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    tightenModes();
    if (!db.open())
        return false;
    QSqlQuery pragma(db);
    // A file that is not a database fails here rather than at the first statement.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        db.close();
        return false;
    }
    // A save the user saw succeed is on the disk: the log is synced at every commit, not only at
    // the checkpoint, so a power loss right after a save keeps it.
    pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // The log is copied into the database in the background, not at the end of a save.
    pragma.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    // The log files are made now, with the database file's mode; older ones may be wider.
    tightenModes();
    if (!m_checkpointer)
        m_checkpointer = std::make_unique<SqliteCheckpointer>(m_path);
    return true;
}

void SqliteDriver::tightenModes() const
{
    PrivateFiles::TightenFolder(QFileInfo(m_path).absolutePath());
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        PrivateFiles::TightenFile(m_path + suffix);
}

bool SqliteDriver::OpenNormal(const QString& connection)
{
    if (!QFileInfo::exists(m_path))
        return false;
    return openFile(connection, false);
}

bool SqliteDriver::ConnectMaster(const QString&)
{
    return PrivateFiles::MakeFolder(QFileInfo(m_path).absolutePath());
}

void SqliteDriver::CreateDatabase(const QString& connection)
{
    if (QFileInfo::exists(m_path))
        throw DatabaseError(QStringLiteral("the database exists already"));
    // Made empty and private first: SQLite would create it readable by everyone, and its log
    // files take the database file's mode.
    if (!PrivateFiles::CreatePrivateFile(m_path))
        throw DatabaseError(QStringLiteral("creating the database: ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!openFile(connection, true))
        throw DatabaseError(QStringLiteral("creating the database: ") + LastError(connection));
}

bool SqliteDriver::ProductDatabaseExists()
{
    // Only "no such file" means a new installation; any other failure to look counts as existing.
    return !FileChecks::NothingThere(m_path);
}

bool SqliteDriver::ConnectCreated(const QString& connection)
{
    return openFile(connection, false);
}

QString SqliteDriver::ColumnDefinition(const Schema::Column& column) const
{
    return ColumnSql(column);
}

QString SqliteDriver::IndexedColumn(const char* column, bool caseless) const
{
    // A NOCASE index lets SQLite answer a case-insensitive LIKE prefix from the index.
    return QLatin1String(column) + (caseless ? QStringLiteral(" COLLATE NOCASE") : QString());
}

QStringList SqliteDriver::BlobStorageStatements() const
{
    // SQLite stores every value as it comes.
    return {};
}

QString SqliteDriver::PrefixLike(const QString& column, const QString& param) const
{
    // SQLite's LIKE ignores the case of Latin letters by default.
    return column + QStringLiteral(" LIKE ") + param;
}

QString SqliteDriver::KeyPrefixLike(const QString& keyColumn, const QString& param) const
{
    // Keys hold small Latin letters only, so SQLite's LIKE, which ignores Latin case, compares
    // them exactly; it answers a prefix from the key's NOCASE index.
    return keyColumn + QStringLiteral(" LIKE ") + param;
}

QString SqliteDriver::KeyRange(const QString& keyColumn, const QString& fromParam, const QString& toParam) const
{
    // Compared as the key's NOCASE index orders it. Keys and their ends hold no capital Latin
    // letter, so NOCASE compares them as their bytes, and UTF-8's bytes sort as its code points.
    return QStringLiteral("%1 >= %2 COLLATE NOCASE AND %1 < %3 COLLATE NOCASE").arg(keyColumn, fromParam, toParam);
}

QString SqliteDriver::KeyOrder(const QString& keyColumn) const
{
    return keyColumn + QStringLiteral(" COLLATE NOCASE");
}

QString SqliteDriver::KeyEquals(const QString& keyColumn, const QString& param) const
{
    // Compared as the key's NOCASE index orders it, so the index answers it; keys hold small Latin
    // letters only, so the comparison is exact.
    return keyColumn + QStringLiteral(" = ") + param + QStringLiteral(" COLLATE NOCASE");
}

QString SqliteDriver::CreateKeyIndexStatement(const Schema::KeyIndex& index) const
{
    QStringList columns;
    for (const char* key : index.keys)
        columns << QLatin1String(key) + QStringLiteral(" COLLATE NOCASE");
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(QLatin1String(index.name), QLatin1String(index.table), columns.join(QStringLiteral(", ")));
}

QStringList SqliteDriver::SearchKeyStageColumns(const Schema::KeyColumn& key)
{
    const QString name = QLatin1String(key.name);
    QStringList columns;
    const qsizetype stages = SqliteSearchKeyStages().size();
    for (qsizetype i = 1; i < stages; ++i)
        columns << QStringLiteral("%1_%2").arg(name).arg(i);
    columns << name;
    return columns;
}

QStringList SqliteDriver::AddSearchKeyStatements() const
{
    // SQLite's parser cannot take the whole rule in one expression, so each key is a chain of
    // VIRTUAL generated columns, one per stage: computed when read, never stored, and only the
    // key itself is indexed (the index holds the computed keys).
    QStringList statements;
    const QStringList stages = SqliteSearchKeyStages();
    for (const Schema::Table& table : Schema::kTables) {
        for (const Schema::KeyColumn& key : table.keys) {
            const QStringList columns = SearchKeyStageColumns(key);
            QString input = QLatin1String(key.source);
            for (qsizetype i = 0; i < stages.size(); ++i) {
                // The stage's own text holds further "%1"s only as this place marker.
                QString expression = stages[i];
                expression.replace(QLatin1String("%1"), input);
                statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT GENERATED ALWAYS AS (%3) VIRTUAL")
                                  .arg(QLatin1String(table.name), columns[i], expression);
                input = columns[i];
            }
            if (key.indexed) {
                statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3 COLLATE NOCASE)")
                                  .arg(SearchKeyIndexName(table, key), QLatin1String(table.name), input);
                // The search compares the key now, not the text itself.
                statements << QStringLiteral("DROP INDEX IF EXISTS %1_%2")
                                  .arg(QLatin1String(table.name), QLatin1String(key.source));
            }
        }
    }
    return statements;
}

QStringList SqliteDriver::PreviewTableStatements() const
{
    // The record's id is the table's rowid, so a preview is found by one lookup.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Image_preview (radif_info INTEGER PRIMARY KEY,"
                       " width INTEGER NOT NULL, height INTEGER NOT NULL, whole_width INTEGER NOT NULL,"
                       " whole_height INTEGER NOT NULL, jpeg BLOB NOT NULL)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Images_preview_insert AFTER INSERT ON Images"
                       " BEGIN DELETE FROM Image_preview WHERE radif_info = NEW.radif_info; END"),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS Images_preview_update AFTER UPDATE OF fldfile, radif_info ON Images"
            " BEGIN DELETE FROM Image_preview WHERE radif_info IN (OLD.radif_info, NEW.radif_info); END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Images_preview_delete AFTER DELETE ON Images"
                       " BEGIN DELETE FROM Image_preview WHERE radif_info = OLD.radif_info; END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Image_info_preview_delete AFTER DELETE ON Image_info"
                       " BEGIN DELETE FROM Image_preview WHERE radif_info = OLD.id; END"),
    };
}

QStringList SqliteDriver::HashTableStatements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Image_hash (radif_image INTEGER PRIMARY KEY, sha256 TEXT NOT NULL)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Images_hash_insert AFTER INSERT ON Images"
                       " BEGIN DELETE FROM Image_hash WHERE radif_image = NEW.id; END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Images_hash_update AFTER UPDATE OF fldfile, id ON Images"
                       " BEGIN DELETE FROM Image_hash WHERE radif_image IN (OLD.id, NEW.id); END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Images_hash_delete AFTER DELETE ON Images"
                       " BEGIN DELETE FROM Image_hash WHERE radif_image = OLD.id; END"),
    };
}

int SqliteDriver::SchemaVersion(const QSqlDatabase& db) const
{
    // Kept in the file's header: the backup copies it along, and no table of ours is added.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        throw DatabaseError(QStringLiteral("reading the schema version: ") + query.lastError().text());
    return query.value(0).toInt();
}

bool SqliteDriver::BeginSchemaChange(const QSqlDatabase& db, int lockWaitMs) const
{
    // The write lock at once, waiting at most `lockWaitMs` for it; the connection's own busy
    // time-out comes back after.
    QSqlQuery query(db);
    int busyTimeout = 5000;
    if (query.exec(QStringLiteral("PRAGMA busy_timeout")) && query.next())
        busyTimeout = query.value(0).toInt();
    query.finish();
    Run(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(lockWaitMs));
    const bool begun = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    const QSqlError error = query.lastError();
    query.finish();
    Run(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeout));
    if (begun)
        return true;
    // SQLITE_BUSY, with or without its extended code: another connection writes.
    if ((error.nativeErrorCode().toInt() & 0xff) == 5)
        return false;
    throw DatabaseError(QStringLiteral("BEGIN IMMEDIATE: ") + error.text());
}

void SqliteDriver::SetSchemaVersion(const QSqlDatabase& db, int version) const
{
    Run(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteDriver::BeginSnapshot(const QSqlDatabase& db) const
{
    Run(db, QStringLiteral("BEGIN"));
    // A deferred transaction takes its snapshot at the first read.
    Run(db, QStringLiteral("SELECT count(*) FROM sqlite_schema"));
}

void SqliteDriver::BeginExclusiveLoad(const QSqlDatabase& db, int) const
{
    // The write lock now, within the busy time-out (5 s in the program), rather than halfway through.
    Run(db, QStringLiteral("BEGIN IMMEDIATE"));
}

QString SqliteDriver::InsertKeepingIdStatement(const Schema::Table& table) const
{
    QStringList columns, placeholders;
    for (const Schema::Column& c : table.columns) {
        columns << QLatin1String(c.name);
        placeholders << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

namespace {
bool hasSequenceTable(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(
               QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
        && query.next() && query.value(0).toInt() != 0;
}
} // namespace

qint64 SqliteDriver::LastId(const QSqlDatabase& db, const Schema::Table& table) const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM ") + QLatin1String(table.name)) || !query.next())
        throw DatabaseError(QStringLiteral("reading the last id: ") + query.lastError().text());
    qint64 last = query.value(0).toLongLong();
    if (hasSequenceTable(db)) {
        query.prepare(
            QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
        query.addBindValue(QLatin1String(table.name));
        Run(query);
        if (query.next())
            last = qMax(last, query.value(0).toLongLong());
    }
    return last;
}

void SqliteDriver::SetLastId(const QSqlDatabase& db, const Schema::Table& table, qint64 lastId) const
{
    if (!hasSequenceTable(db))
        return; // the tables give out ids without AUTOINCREMENT
    const QString name = QLatin1String(table.name);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"));
    query.addBindValue(name);
    Run(query);
    // SQLite finds a table's sequence by its name exactly as the table was created.
    query.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT name, ? FROM sqlite_master"
                                 " WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    query.addBindValue(lastId);
    query.addBindValue(name);
    Run(query);
}

qint64 SqliteDriver::LargestId(const QSqlDatabase&) const
{
    return Schema::kProgramIdMax; // SQLite's INTEGER holds 64 bits
}
