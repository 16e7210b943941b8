#pragma once

#include "data/RowMover.h"
#include "data/Schema.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QSqlDatabase;

/// The backup file: an SQLite database holding the rows of the program's three tables. On SQLite it
/// is a copy of the live database made through SQLite's online backup API; on PostgreSQL the program
/// writes it row by row (BackupWriter). A file to restore is read only through BackupFile, which
/// refuses anything but the program's tables and values.
namespace BackupContent {

/// Writes a consistent copy of the live database as a standalone SQLite file at `bakPath` (created
/// or replaced; rollback journal, so the file is complete on its own). Throws BackupError.
void copySqliteDatabase(const QSqlDatabase& db, const QString& bakPath);

/// A backup file to restore, opened and checked as untrusted input. The file is opened writable (it
/// is the working copy, never the user's file) because SQLite checks CHECK constraints in
/// integrity_check only on a writable connection; nothing is ever written to it.
///
/// Accepted are exactly: the tables Customer, Image_info and Images with the program's columns and
/// declared types (INTEGER, TEXT, BLOB; id the integer primary key), sqlite_sequence, and plain
/// indexes on those tables (the program's own: columns, optionally NOCASE, no expression, no WHERE,
/// not unique). Every value must have its column's type, ids, references and sequence values must lie
/// in 1..maxId (sequences 0..maxId), and texts must fit their lengths.
class BackupFile : public RowMover::Source
{
public:
    /// Opens and validates `path`; throws BackupError with the reason when it is refused.
    BackupFile(const QString& path, qint64 maxId);
    ~BackupFile() override;
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;

    /// Calls `row` for every row of `table` in id order, the values in the order of the table's
    /// columns (integers as qint64, texts as QString, blobs as QByteArray).
    void forEachRow(const Schema::Table& table, const std::function<void(const QVariantList&)>& row) const override;
    /// The last id given out in `table`: the larger of its sqlite_sequence value and its largest id
    /// (0 for an empty table that never had rows).
    qint64 lastId(const Schema::Table& table) const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/// Whether `bytes` may stand in a picture column of a restored row: framed as the program frames a
/// picture (its pixels are not decoded), or a short value that is no picture. BackupFile holds every
/// value of a file to this.
bool isPictureValue(const QByteArray& bytes);

/// Validates `path` as BackupFile does, with the program's id range; throws BackupError.
void validate(const QString& path, qint64 maxId = Schema::kProgramIdMax);

/// Writes a new backup file row by row: the program's tables (with their length checks) in a file
/// under a temporary name, renamed to its final name by `finish`. Destroyed unfinished, it removes
/// what it wrote.
class BackupWriter : public RowMover::Sink
{
public:
    explicit BackupWriter(const QString& bakPath);
    ~BackupWriter() override;
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    /// Adds one row; values in the order of the table's columns.
    void addRow(const Schema::Table& table, const QVariantList& values) override;
    /// Records the last id given out in `table`, so new ids continue after it after a restore.
    void setLastId(const Schema::Table& table, qint64 lastId) override;
    /// Commits and puts the file in place. Throws BackupError.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace BackupContent
