#pragma once
#include "data/DatabaseDriver.h"
#include "data/Schema.h"

#include <QSqlDatabase>
#include <QVariantList>

#include <functional>
#include <memory>

/// Moves the rows of the program's three tables, ids kept, from a source to a sink: a database, or a
/// backup file. A backup (database → file), a restore (file → database) and a copy between databases
/// (database → database) are all this one move; what differs is where rows come from, where they go,
/// and what the caller checks around it (the restore checks the file before its first row, the copy
/// compares what arrived).
namespace RowMover {

/// Where rows come from.
class Source
{
public:
    virtual ~Source() = default;
    /// Calls `row` with every row of `table` in id order, the values in the order of the table's
    /// columns: ids and references as integers, texts as strings, pictures as bytes (an empty
    /// picture an empty value, never a NULL).
    virtual void forEachRow(const Schema::Table& table, const std::function<void(const QVariantList&)>& row) const = 0;
    /// The last id `table` gave out (0 for a table that never had rows).
    virtual qint64 lastId(const Schema::Table& table) const = 0;
};

/// Where rows go. Rows of one table arrive between `beginTable` and `endTable`; once `endTable`
/// has returned, all of them are written.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void beginTable(const Schema::Table&) { }
    virtual void addRow(const Schema::Table& table, const QVariantList& values) = 0;
    virtual void endTable(const Schema::Table&) { }
    /// Makes new ids of `table` continue after `lastId`.
    virtual void setLastId(const Schema::Table& table, qint64 lastId) = 0;
};

/// Called with every row as it has been handed to the sink.
using RowMoved = std::function<void(const Schema::Table& table, const QVariantList& values)>;

/// Moves every row of `table` from `from` to `to`, then its last id.
void moveTable(const Source& from, Sink& to, const Schema::Table& table, const RowMoved& moved = {});
/// Moves the three tables in their order (Schema::kTables).
void moveAll(const Source& from, Sink& to, const RowMoved& moved = {});

/// The rows of an open database, read a page of rows per statement (pictures: `picturesPerPage`,
/// other rows: `rowsPerPage`), so a table is never held whole. Throws DatabaseError.
class DatabaseSource : public Source
{
public:
    DatabaseSource(const DatabaseDriver& driver, const QSqlDatabase& db, int picturesPerPage, int rowsPerPage);
    void forEachRow(const Schema::Table& table, const std::function<void(const QVariantList&)>& row) const override;
    qint64 lastId(const Schema::Table& table) const override;

private:
    const DatabaseDriver& m_driver;
    QSqlDatabase m_db;
    int m_picturesPerPage;
    int m_rowsPerPage;
};

/// Writes rows into the tables of an open database with their ids as given, several to a statement
/// where the backend does that (DatabaseDriver::InsertKeepingIds). Throws DatabaseError.
class DatabaseSink : public Sink
{
public:
    DatabaseSink(const DatabaseDriver& driver, const QSqlDatabase& db);
    ~DatabaseSink() override;
    void beginTable(const Schema::Table& table) override;
    void addRow(const Schema::Table& table, const QVariantList& values) override;
    void endTable(const Schema::Table& table) override;
    void setLastId(const Schema::Table& table, qint64 lastId) override;

private:
    const DatabaseDriver& m_driver;
    QSqlDatabase m_db;
    std::unique_ptr<DatabaseDriver::RowInserter> m_insert;
};

/// Whether `table` holds pictures.
bool holdsPictures(const Schema::Table& table);

} // namespace RowMover
