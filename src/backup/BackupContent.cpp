#include "backup/BackupContent.h"

#include "backup/BackupError.h"
#include "data/SqliteDriver.h"
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace BackupContent {

namespace {

QString sqliteMessage(sqlite3* db)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

/// The sqlite3 handle behind an open QSQLITE connection.
sqlite3* liveHandle(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        throw BackupError(QStringLiteral("the database is not open"));
    const QVariant handle = db.driver()->handle();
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
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = sqliteMessage(m_db);
            sqlite3_close(m_db);
            m_db = nullptr;
            throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, message));
        }
        sqlite3_extended_result_codes(m_db, 1);
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return m_db; }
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

/// Maps as much of a database file into memory as SQLite allows.
constexpr char kMapWholeFile[] = "PRAGMA mmap_size=1099511627776";

/// The live database read through a memory mapping while it is copied (a picture archive is read
/// page by page: a system call a page otherwise); the connection's own setting comes back after.
class MappedReads
{
public:
    explicit MappedReads(sqlite3* db)
        : m_db(db)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA mmap_size", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            m_before = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        if (m_before >= 0)
            sqlite3_exec(db, kMapWholeFile, nullptr, nullptr, nullptr);
    }
    ~MappedReads()
    {
        if (m_before >= 0)
            sqlite3_exec(m_db, QByteArray("PRAGMA mmap_size=" + QByteArray::number(m_before)).constData(), nullptr,
                         nullptr, nullptr);
    }
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;

private:
    sqlite3* m_db;
    qint64 m_before = -1;
};

/// Copies all of `from` into `to` in one step (one transaction on the destination).
void copyDatabase(sqlite3* to, sqlite3* from)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw BackupError(QStringLiteral("cannot start the copy: %1").arg(sqliteMessage(to)));
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the copy failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

void exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "error");
        sqlite3_free(error);
        throw BackupError(message);
    }
}

void removeWithCompanions(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool hasColumn(sqlite3* db, const char* table, const QByteArray& column)
{
    sqlite3_stmt* stmt = nullptr;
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
    exec(copy, "PRAGMA secure_delete=ON");
    exec(copy, "BEGIN");
    try {
        for (const Schema::KeyIndex& index : Schema::kKeyIndexes)
            exec(copy, QByteArray("DROP INDEX IF EXISTS ") + index.name);
        for (const Schema::Table& table : Schema::kTables) {
            for (const Schema::KeyColumn& key : table.keys) {
                exec(copy, ("DROP INDEX IF EXISTS " + DatabaseDriver::SearchKeyIndexName(table, key)).toUtf8());
                QStringList columns = SqliteDriver::SearchKeyStageColumns(key);
                // Each stage is computed from the one before it: the last goes first.
                std::reverse(columns.begin(), columns.end());
                for (const QString& column : columns) {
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
        sqlite3_exec(copy, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

namespace {

using Schema::Column;
using Schema::Kind;
using Schema::Table;

QByteArray quotedName(const char* name)
{
    return '"' + QByteArray(name) + '"';
}

/// The type a column of `kind` is declared with in a backup file.
const char* declaredType(Kind kind)
{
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
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text ? text : "", sqlite3_column_bytes(stmt, column));
}

/// Steps a statement that yields one row; throws when it yields none.
void stepToRow(sqlite3* db, sqlite3_stmt* stmt)
{
    if (sqlite3_step(stmt) != SQLITE_ROW)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(db)));
}

void checkIntegrity(sqlite3* bak)
{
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
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

void checkColumns(sqlite3* bak, const Table& table)
{
    for (const Column& c : table.columns) {
        Statement has(bak, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE name = ?2 COLLATE NOCASE");
        sqlite3_bind_text(has.get(), 1, table.name, -1, SQLITE_STATIC);
        sqlite3_bind_text(has.get(), 2, c.name, -1, SQLITE_STATIC);
        stepToRow(bak, has.get());
        if (sqlite3_column_int(has.get(), 0) != 1)
            throw BackupError(QStringLiteral("the backup's table %1 has no column %2")
                                  .arg(QLatin1String(table.name), QLatin1String(c.name)));
    }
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
    const auto refuse = [&] {
        throw BackupError(QStringLiteral("the backup holds an index that is not the program's: %1").arg(name));
    };
    if (!programTable(table))
        refuse();
    const QByteArray tableUtf8 = table.toUtf8();
    const QByteArray nameUtf8 = name.toUtf8();
    Statement list(bak, "SELECT \"unique\", origin, partial FROM pragma_index_list(?1) WHERE name = ?2");
    sqlite3_bind_text(list.get(), 1, tableUtf8.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(list.get(), 2, nameUtf8.constData(), -1, SQLITE_STATIC);
    if (sqlite3_step(list.get()) != SQLITE_ROW || sqlite3_column_int(list.get(), 0) != 0
        || textOf(list.get(), 1) != QLatin1String("c") || sqlite3_column_int(list.get(), 2) != 0)
        refuse();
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
        Statement table(bak, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
        sqlite3_bind_text(table.get(), 1, t.name, -1, SQLITE_STATIC);
        if (sqlite3_step(table.get()) != SQLITE_ROW)
            throw BackupError(QStringLiteral("the backup has no table %1").arg(QLatin1String(t.name)));
        // A virtual table's rows come from a module, not from the file.
        if (!textOf(table.get(), 0).startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive))
            throw BackupError(QStringLiteral("the backup's %1 is not a plain table").arg(QLatin1String(t.name)));
    }
    for (const Table& t : Schema::kTables)
        checkColumns(bak, t);

    Statement objects(bak, "SELECT type, name, tbl_name, sql IS NULL FROM sqlite_schema");
    int rc;
    while ((rc = sqlite3_step(objects.get())) == SQLITE_ROW) {
        const QString type = textOf(objects.get(), 0);
        const QString name = textOf(objects.get(), 1);
        if (type == QLatin1String("table")) {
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
    const QByteArray name = quotedName(column.name);
    switch (column.kind) {
    case Kind::Id:
    case Kind::Reference:
        return "typeof(" + name + ") = 'integer' AND " + name + " BETWEEN 1 AND ?1";
    case Kind::Text:
        // length() counts characters up to the first NUL only: the NUL is refused and the bytes are
        // bounded too (four a character at most in UTF-8).
        return "typeof(" + name + ") = 'text' AND length(" + name + ") <= " + QByteArray::number(column.maxLength)
            + " AND length(CAST(" + name + " AS BLOB)) <= " + QByteArray::number(4 * qint64(column.maxLength))
            + " AND instr(CAST(" + name + " AS BLOB), x'00') = 0";
    case Kind::Blob:
        return "typeof(" + name + ") = 'blob'";
    }
    return "0";
}

void checkValues(sqlite3* bak, const Table& table, qint64 maxId)
{
    // One pass over the table counts the rows that break each column's rule.
    QByteArray sql = "SELECT ";
    for (const Column& c : table.columns)
        sql += "coalesce(sum(NOT (" + valueRule(c) + ")), 0), ";
    sql.chop(2);
    sql += " FROM " + quotedName(table.name);
    Statement count(bak, sql);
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
    if (!hasSequenceTable(bak))
        return;
    Statement sequences(bak, "SELECT name, typeof(seq) = 'integer' AND seq BETWEEN 0 AND ?1 FROM sqlite_sequence");
    sqlite3_bind_int64(sequences.get(), 1, maxId);
    int rc;
    while ((rc = sqlite3_step(sequences.get())) == SQLITE_ROW) {
        const QString name = textOf(sequences.get(), 0);
        if (!programTable(name) || sqlite3_column_int(sequences.get(), 1) == 0)
            throw BackupError(QStringLiteral("the backup's id sequence of %1 is out of range").arg(name));
    }
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(bak)));
}

// ---- the pictures' framing, checked without decoding them

/// Little-endian fields of a picture blob, read with bounds.
class FieldReader
{
public:
    FieldReader(const unsigned char* data, qint64 size, qint64 at = 0)
        : m_data(data)
        , m_size(size)
        , m_at(at)
    { }
    bool ok() const { return m_ok; }
    qint64 at() const { return m_at; }
    qint64 left() const { return m_ok ? m_size - m_at : 0; }
    bool skip(qint64 n)
    {
        if (!m_ok || n < 0 || n > m_size - m_at)
            return m_ok = false;
        m_at += n;
        return true;
    }
    quint8 u8() { return skip(1) ? m_data[m_at - 1] : 0; }
    qint32 i32()
    {
        if (!skip(4))
            return 0;
        const unsigned char* p = m_data + m_at - 4;
        return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24));
    }
    bool bytesAre(const char* expected, qint64 n)
    {
        return skip(n) && std::memcmp(m_data + m_at - n, expected, size_t(n)) == 0;
    }

private:
    const unsigned char* m_data;
    qint64 m_size;
    qint64 m_at;
    bool m_ok = true;
};

constexpr qint32 kRasterStorage = -1;
constexpr qint32 kKeptFileStorage = 0x464F564D;
constexpr qint64 kLargestSide = 1 << 16;
constexpr qint64 kMostPixels = qint64(1) << 28;
constexpr qint64 kRasterHeadSize = 75;
/// The largest value of a picture column that is not framed as a picture.
constexpr qint64 kLargestOtherValue = 1024;
/// What a kept picture file may carry beyond its pixels (embedded previews, colour profiles).
constexpr qint64 kKeptFileExtra = qint64(64) << 20;

/// The largest zlib stream a raster of `width` × `height` can need: its raw size stored in blocks.
qint64 largestRasterStream(qint64 width, qint64 height)
{
    const qint64 raw = kRasterHeadSize + height * ((width * 3 + 3) / 4 * 4) + 1 + height * ((width + 3) / 4 * 4) + 1;
    return raw + (raw / 16383 + 1) * 5 + 6 + 1024;
}

/// Whether `blob` is framed as the program frames a picture: header, first layer record running
/// exactly to its declared end, a picture stream whose length fits the declared size, and the
/// vector section where the header says. The pixels themselves are not decoded.
bool pictureFramingHolds(const unsigned char* data, qint64 size)
{
    // A short value that is no picture at all (a file name another program left, an empty value)
    // reads as a damaged picture and can take no room; a picture is held to its framing.
    if (size < 17 || std::memcmp(data + 4, "IMAGEENLAYERS", 13) != 0)
        return size <= kLargestOtherValue;
    FieldReader r(data, size);
    const qint32 vectorOffset = r.i32();
    if (!r.bytesAre("IMAGEENLAYERS", 13))
        return false;
    const qint32 version = r.i32();
    const qint32 storage = r.i32();
    const qint32 layers = r.i32();
    const qint64 width = r.i32();
    const qint64 height = r.i32();
    const qint32 descriptionLength = r.i32();
    r.skip(qint64(descriptionLength) * 2);
    r.u8(); // first-layer flag
    const quint8 thumbnail = r.u8();
    if (!r.ok() || version <= 0 || (storage != kRasterStorage && storage != kKeptFileStorage) || layers < 1 || width < 0
        || height < 0 || width > kLargestSide || height > kLargestSide || width * height > kMostPixels
        || thumbnail != 0)
        return false;

    // The first layer.
    const qint64 start = r.at();
    const qint32 recordLength = r.i32();
    if (!r.ok() || recordLength < 4 || recordLength - 4 > r.left())
        return false;
    FieldReader layer(data, start + recordLength, r.at());
    const qint32 layerVersion = layer.i32();
    const qint32 kind = layer.i32();
    layer.skip(16); // id
    layer.skip(8); // left, top
    const qint64 layerWidth = layer.i32();
    const qint64 layerHeight = layer.i32();
    layer.skip(1 + 4 + 8); // visible, opacity, rotation
    const qint32 nameLength = layer.i32();
    layer.skip(qint64(nameLength) * 2);
    layer.skip(13 + 9 + 24 + 2); // shadow, glow, magnification, resampling
    const quint8 pixels = layer.u8();
    const qint32 layerStorage = layer.i32();
    if (!layer.ok() || layerVersion <= 0 || kind != 0 || layerStorage != storage || pixels > 1
        || (storage == kKeptFileStorage && pixels != 1) || layerWidth < 0 || layerHeight < 0 || layerWidth > width
        || layerHeight > height)
        return false;
    if (pixels == 1) {
        const qint64 streamLength = layer.i32();
        if (!layer.ok() || streamLength <= 0 || streamLength != layer.left() || layerWidth < 1 || layerHeight < 1)
            return false;
        // The declared size bounds the stored bytes: nothing larger than such a picture can be.
        const qint64 largest = storage == kRasterStorage ? largestRasterStream(layerWidth, layerHeight)
                                                         : layerWidth * layerHeight * 8 + kKeptFileExtra;
        if (streamLength > largest)
            return false;
        layer.skip(streamLength);
    } else if (layerWidth > 1) {
        return false;
    }
    if (layer.at() != start + recordLength)
        return false;
    r.skip(recordLength - 4);
    for (qint32 i = 1; i < layers; ++i) {
        const qint32 length = r.i32();
        if (!r.ok() || length < 4 || !r.skip(qint64(length) - 4))
            return false;
    }
    if (vectorOffset != r.at())
        return false;
    // The vector section: its head, and the length it gives, when it is one of the known versions.
    FieldReader vector(data, size, vectorOffset);
    if (vector.left() < 16)
        return false;
    if (vector.bytesAre("IEV", 3)) {
        const quint8 vectorVersion = vector.u8();
        if (vectorVersion >= 0x31 && vectorVersion <= 0x57 && vector.i32() != size - vectorOffset)
            return false;
    }
    return true;
}

void checkPictures(sqlite3* bak)
{
    for (const Table& t : Schema::kTables) {
        for (const Column& c : t.columns) {
            if (c.kind != Kind::Blob)
                continue;
            Statement pictures(bak, "SELECT \"id\", " + quotedName(c.name) + " FROM " + quotedName(t.name));
            int rc;
            while ((rc = sqlite3_step(pictures.get())) == SQLITE_ROW) {
                const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(pictures.get(), 1));
                const qint64 size = sqlite3_column_bytes(pictures.get(), 1);
                if ((size > 0 && !data) || !pictureFramingHolds(data, size))
                    throw BackupError(QStringLiteral("the backup's picture %1 of %2 is not a picture")
                                          .arg(sqlite3_column_int64(pictures.get(), 0))
                                          .arg(QLatin1String(t.name)));
            }
            if (rc != SQLITE_DONE)
                throw BackupError(QStringLiteral("the backup cannot be read: %1").arg(sqliteMessage(bak)));
        }
    }
}

/// Every picture record belongs to a customer, every picture to a record, and a record has one
/// picture at most.
void checkReferences(sqlite3* bak)
{
    static constexpr struct {
        const char* what;
        const char* sql;
    } kRules[] = {
        {"a picture record without its customer",
         "SELECT count(*) FROM \"Image_info\" i WHERE NOT EXISTS"
         " (SELECT 1 FROM \"Customer\" c WHERE c.\"id\" = i.\"Radif_customer\")"},
        {"a picture without its record",
         "SELECT count(*) FROM \"Images\" p WHERE NOT EXISTS"
         " (SELECT 1 FROM \"Image_info\" i WHERE i.\"id\" = p.\"radif_info\")"},
        {"a record with more than one picture",
         "SELECT count(*) FROM (SELECT 1 FROM \"Images\" GROUP BY \"radif_info\" HAVING count(*) > 1)"},
    };
    for (const auto& rule : kRules) {
        Statement count(bak, rule.sql);
        stepToRow(bak, count.get());
        if (sqlite3_column_int64(count.get(), 0) != 0)
            throw BackupError(QStringLiteral("the backup holds %1").arg(QLatin1String(rule.what)));
    }
}

/// Whether `name` is an index the program could have made (checkIndex accepts it).
bool isProgramKindOfIndex(sqlite3* db, const QString& name, const QString& table)
{
    try {
        checkIndex(db, name, table);
        return true;
    } catch (const BackupError&) {
        return false;
    }
}

QByteArray quotedIdentifier(const QString& name)
{
    QByteArray quoted = name.toUtf8();
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

/// Takes everything out of a copy of the live database that is not the program's: tables another
/// tool added (sqlite_stat1 of ANALYZE among them), views, triggers and indexes the restore would
/// refuse. The backup holds the rows of the three tables and nothing else; freed pages are zeroed
/// (secure_delete is on), so they cost nothing once compressed.
void dropForeignObjects(sqlite3* copy)
{
    exec(copy, "BEGIN");
    try {
        // A dropped virtual table takes its shadow tables along: the list is read again after
        // every drop. Each round drops one object, so the rounds are bounded by the objects.
        for (;;) {
            QByteArray drop;
            {
                Statement objects(copy,
                                  "SELECT type, name, tbl_name, sql IS NULL, sql LIKE 'CREATE VIRTUAL%'"
                                  " FROM sqlite_schema ORDER BY 5 DESC, type = 'index' DESC");
                int rc;
                while (drop.isEmpty() && (rc = sqlite3_step(objects.get())) == SQLITE_ROW) {
                    const QString type = textOf(objects.get(), 0);
                    const QString name = textOf(objects.get(), 1);
                    const QString table = textOf(objects.get(), 2);
                    const bool automatic = sqlite3_column_int(objects.get(), 3) != 0;
                    if (type == QLatin1String("table")) {
                        if (!programTable(name)
                            && name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) != 0)
                            drop = "DROP TABLE " + quotedIdentifier(name);
                    } else if (type == QLatin1String("index")) {
                        // An index of a UNIQUE constraint goes only with its table.
                        if (!automatic && programTable(table) && !isProgramKindOfIndex(copy, name, table))
                            drop = "DROP INDEX " + quotedIdentifier(name);
                    } else if (type == QLatin1String("view") || type == QLatin1String("trigger")) {
                        drop = "DROP " + type.toUpper().toUtf8() + ' ' + quotedIdentifier(name);
                    }
                }
                if (drop.isEmpty() && rc != SQLITE_DONE)
                    throw BackupError(QStringLiteral("cannot read the copy: %1").arg(sqliteMessage(copy)));
            }
            if (drop.isEmpty())
                break;
            exec(copy, drop);
        }
        exec(copy, "COMMIT");
    } catch (...) {
        sqlite3_exec(copy, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

/// Leaves out of a backup the rows the program can never reach, which the restore refuses: a
/// picture record whose customer is gone, a picture whose record is gone, and every picture of a
/// record but the one shown (the lowest id). Such rows come from builds that did not store a record
/// and its picture in one transaction; without this, such a database could not be backed up at all.
void dropUnreachableRows(sqlite3* copy)
{
    static constexpr const char* kStatements[] = {
        "DELETE FROM \"Image_info\" WHERE NOT EXISTS"
        " (SELECT 1 FROM \"Customer\" c WHERE c.\"id\" = \"Image_info\".\"Radif_customer\")",
        "DELETE FROM \"Images\" WHERE NOT EXISTS"
        " (SELECT 1 FROM \"Image_info\" i WHERE i.\"id\" = \"Images\".\"radif_info\")",
        // One pass over the table (a subquery per row would read the table once for every picture).
        "DELETE FROM \"Images\" WHERE \"radif_info\" IS NOT NULL AND \"id\" NOT IN"
        " (SELECT min(\"id\") FROM \"Images\" WHERE \"radif_info\" IS NOT NULL GROUP BY \"radif_info\")",
    };
    // A file whose tables are not the program's is left as it is: the checks that follow refuse it
    // and say why.
    sqlite3_exec(copy, "SAVEPOINT unreachable", nullptr, nullptr, nullptr);
    for (const char* sql : kStatements) {
        if (sqlite3_exec(copy, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(copy, "ROLLBACK TO unreachable", nullptr, nullptr, nullptr);
            break;
        }
    }
    sqlite3_exec(copy, "RELEASE unreachable", nullptr, nullptr, nullptr);
}

} // namespace

void copySqliteDatabase(const QSqlDatabase& db, const QString& bakPath)
{
    sqlite3* live = liveHandle(db);
    const QFileInfo info(bakPath);
    const QString partial = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial");
    removeWithCompanions(partial);
    // The copy holds the whole database: its owner's alone from the first byte (SQLite gives its
    // journal the same mode).
    if (!PrivateFiles::CreatePrivateFile(partial))
        throw BackupError(QStringLiteral("cannot create %1").arg(partial));
    try {
        Connection target(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
        // A working copy: it is read once, by this run, and an interrupted run leaves it for the
        // next one to remove, so nothing of it need reach the medium (the file on the drive is made
        // durable). Not syncing it saves writing the whole database to the disk a second time.
        exec(target.get(), "PRAGMA synchronous=OFF");
        exec(target.get(), kMapWholeFile);
        {
            const MappedReads mapped(live);
            copyDatabase(target.get(), live);
        }
        dropSearchKeys(target.get());
        dropForeignObjects(target.get());
        dropUnreachableRows(target.get());
        // The live database runs in WAL mode and the copy inherits that; a rollback journal makes the
        // backup one self-contained file.
        exec(target.get(), "PRAGMA journal_mode=DELETE");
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

struct BackupFile::Private {
    std::unique_ptr<Connection> connection;
    sqlite3* db() const { return connection->get(); }
};

BackupFile::BackupFile(const QString& path, qint64 maxId)
    : d(std::make_unique<Private>())
{
    {
        // The working copy itself, never what a link there points to, nor a FIFO that would block.
        QString error;
        const int fd = PrivateFiles::OpenRegularFile(path, -1, &error);
        if (fd < 0)
            throw BackupError(error);
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        if (file.read(16) != QByteArray("SQLite format 3\0", 16))
            throw BackupError(QStringLiteral("not an SQLite database"));
    }
    // A journal or log beside the working copy would be taken as part of it.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    d->connection = std::make_unique<Connection>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    sqlite3* bak = d->db();
    // The file comes from outside: no schema-defined functions, no writes to the schema, and
    // page cells checked as they are read.
    sqlite3_db_config(bak, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(bak, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(bak, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(bak, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    exec(bak, "PRAGMA cell_size_check=ON");
    // Read through a memory mapping: no system call and no copy a page. The file is the working
    // copy in the user's own folder, which nothing else changes meanwhile.
    exec(bak, kMapWholeFile);

    checkIntegrity(bak);
    checkObjects(bak);
    for (const Table& t : Schema::kTables)
        checkValues(bak, t, maxId);
    checkSequences(bak, maxId);
    checkReferences(bak);
    checkPictures(bak);
}

BackupFile::~BackupFile() = default;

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

bool isPictureValue(const QByteArray& bytes)
{
    return pictureFramingHolds(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
}

void validate(const QString& path, qint64 maxId)
{
    BackupFile file(path, maxId);
}

// ---- writing a backup file row by row

struct BackupWriter::Private {
    QString path;
    QString partial;
    std::unique_ptr<Connection> connection;
    bool finished = false;
    // Rows arrive table by table: one prepared insert, for the table of the last row.
    const Table* insertTable = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3* db() const { return connection->get(); }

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
    if (!PrivateFiles::CreatePrivateFile(d->partial))
        throw BackupError(QStringLiteral("cannot create %1").arg(d->partial));
    d->connection = std::make_unique<Connection>(d->partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    // An interrupted file is thrown away whole, so it needs no journal.
    exec(d->db(), "PRAGMA journal_mode=OFF");
    exec(d->db(), "PRAGMA synchronous=OFF");
    exec(d->db(), "BEGIN");
    for (const Table& t : Schema::kTables)
        exec(d->db(), createStatement(t).constData());
}

BackupWriter::~BackupWriter()
{
    d->dropInsert();
    if (!d->finished) {
        d->connection.reset();
        removeWithCompanions(d->partial);
    }
}

void BackupWriter::addRow(const Table& table, const QVariantList& values)
{
    if (values.size() != qsizetype(table.columns.size()))
        throw BackupError(
            QStringLiteral("a row of %1 has %2 values").arg(QLatin1String(table.name)).arg(values.size()));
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
    QList<QByteArray> keep;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const int param = int(i) + 1;
        const QVariant& value = values[qsizetype(i)];
        switch (table.columns[i].kind) {
        case Kind::Id:
        case Kind::Reference:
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
    sqlite3_clear_bindings(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throw BackupError(QStringLiteral("cannot write a row of %1 to the backup: %2")
                              .arg(QLatin1String(table.name), sqliteMessage(d->db())));
}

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

void BackupWriter::finish()
{
    d->dropInsert();
    dropUnreachableRows(d->db());
    exec(d->db(), "COMMIT");
    d->connection.reset();
    if (std::rename(QFile::encodeName(d->partial).constData(), QFile::encodeName(d->path).constData()) != 0) {
        removeWithCompanions(d->partial);
        throw BackupError(QStringLiteral("cannot write %1").arg(d->path));
    }
    d->finished = true;
}

} // namespace BackupContent
