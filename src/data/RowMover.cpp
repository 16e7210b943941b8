/*
 * Moves rows table by table from a Source to a Sink, with optional per-row notification.
 * DatabaseSource reads a driver's rows in pages and normalizes picture columns to non-null bytes.
 * DatabaseSink opens a driver inserter per table, feeds it every row, and finishes it when the
 * table ends.
 */
#include "data/RowMover.h"

#include "data/DatabaseDriver.h"

namespace RowMover {

bool holdsPictures(const Schema::Table& table)
{
    for (const Schema::Column& c : table.columns) {
        if (c.kind == Schema::Kind::Blob)
            return true;
    }
    return false;
}

// The order is fixed: beginTable, every row, endTable, then setLastId, so the id counter is set
// only once all the table's rows have been written.
void moveTable(const Source& from, Sink& to, const Schema::Table& table, const RowMoved& moved)
{
    to.beginTable(table);
    from.forEachRow(table, [&](const QVariantList& values) {
        to.addRow(table, values);
        if (moved)
            moved(table, values);
    });
    to.endTable(table);
    to.setLastId(table, from.lastId(table));
}

void moveAll(const Source& from, Sink& to, const RowMoved& moved)
{
    // kTables lists customers, then records, then pictures, so each reference points at rows
    // already moved.
    for (const Schema::Table& table : Schema::kTables)
        moveTable(from, to, table, moved);
}

// ---- a database as the source

namespace {

/// Whether every picture of the row is bytes that are not NULL, as a sink takes them.
bool picturesAsBytes(const Schema::Table& table, const QVariantList& values)
{
    // Values are matched to columns by position; a row fails if any Blob value is NULL or typed as
    // anything but QByteArray, e.g. a string.
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (table.columns[size_t(i)].kind == Schema::Kind::Blob
            && (values[i].typeId() != QMetaType::QByteArray || values[i].toByteArray().isNull()))
            return false;
    }
    return true;
}

} // namespace

DatabaseSource::DatabaseSource(const DatabaseDriver& driver, const QSqlDatabase& db, int picturesPerPage,
                               int rowsPerPage)
    : m_driver(driver)
    , m_db(db)
    , m_picturesPerPage(picturesPerPage)
    , m_rowsPerPage(rowsPerPage)
{ }

void DatabaseSource::forEachRow(const Schema::Table& table, const std::function<void(const QVariantList&)>& row) const
{
    const bool pictures = holdsPictures(table);
    // Picture tables are read in smaller pages than others.
    m_driver.ForEachRow(m_db, table, pictures ? m_picturesPerPage : m_rowsPerPage, [&](const QVariantList& values) {
        if (!pictures || picturesAsBytes(table, values)) {
            row(values);
            return;
        }
        // Bytes stay bytes whatever type the database stored them as, and an
        // empty picture stays an empty value, never a NULL.
        QVariantList normal = values;
        for (qsizetype i = 0; i < normal.size(); ++i) {
            if (table.columns[size_t(i)].kind == Schema::Kind::Blob) {
                const QByteArray bytes = normal[i].toByteArray();
                // toByteArray converts whatever type arrived; a NULL becomes QByteArray(""), which
                // is empty but not null.
                normal[i] = bytes.isNull() ? QByteArray("") : bytes;
            }
        }
        row(normal);
    });
}

qint64 DatabaseSource::lastId(const Schema::Table& table) const
{
    return m_driver.LastId(m_db, table);
}

// ---- a database as the sink

DatabaseSink::DatabaseSink(const DatabaseDriver& driver, const QSqlDatabase& db)
    : m_driver(driver)
    , m_db(db)
{ }

DatabaseSink::~DatabaseSink() = default;

void DatabaseSink::beginTable(const Schema::Table& table)
{
    // Assigning replaces any inserter still held from an earlier table.
    m_insert = m_driver.InsertKeepingIds(m_db, table);
}

void DatabaseSink::addRow(const Schema::Table& table, const QVariantList& values)
{
    // A row arriving without beginTable opens the inserter itself.
    if (!m_insert)
        beginTable(table);
    m_insert->Add(values);
}

void DatabaseSink::endTable(const Schema::Table&)
{
    // Finish is called only when an inserter exists; the reset makes a second endTable a no-op.
    if (m_insert)
        m_insert->Finish();
    m_insert.reset();
}

void DatabaseSink::setLastId(const Schema::Table& table, qint64 lastId)
{
    m_driver.SetLastId(m_db, table, lastId);
}

} // namespace RowMover
