#pragma once
#include "data/DatabaseError.h"
#include "data/Schema.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

class DatabaseDriver;

/// Moves an archive from one database to another, of either backend: customers, picture records
/// and pictures with their ids, the target's id sequences set after them, then a check of the
/// counts and of a checksum of every picture. The target is written in one transaction: a failed
/// or interrupted copy leaves it as empty as it was. Pictures travel one at a time, so the archive
/// is never held in memory.
namespace DatabaseCopy {

/// The target already holds rows; nothing was written.
class TargetNotEmpty : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

/// What the copy is doing: `step` is a table's name while its rows are copied, "check" while the
/// pictures are compared; `done` of `total` rows.
using Progress = std::function<void(const QString& step, qint64 done, qint64 total)>;

struct Result {
    qint64 customers = 0;
    qint64 records = 0;
    qint64 pictures = 0;
    qint64 pictureBytes = 0;
};

/// How long the copy waits for another connection's lock on the target's tables.
inline constexpr int kLockWaitMs = 5000;

/// Copies every row of `from` into the empty tables of `to` (both open, `to` with the program's
/// tables). Throws TargetNotEmpty when `to` holds rows, DatabaseError on any other failure; the
/// target is then unchanged. `from` is only read, in one snapshot.
Result Copy(const DatabaseDriver& fromDriver, const QSqlDatabase& from, const DatabaseDriver& toDriver,
            const QSqlDatabase& to, const Progress& progress = {});

/// What preparing a copy's target changed in it (none of it holds a row).
struct TargetChanges {
    bool databaseCreated = false; ///< the database (or its file) did not exist and was created
    bool tablesCreated = false; ///< the program's tables were missing and were created, empty
    bool schemaUpgraded = false; ///< existing tables were brought to this build's schema
};

/// Opens the database of `driver` on `connection` as a copy's target: creates it and the program's
/// tables where missing, and brings its schema to this build's version. Throws DatabaseError
/// (SchemaUpgrade::NewerSchemaError for a newer database). What it changed, also when it throws
/// part-way, is noted in `changes`.
void PrepareTarget(DatabaseDriver& driver, const QString& connection, TargetChanges* changes = nullptr);

} // namespace DatabaseCopy
