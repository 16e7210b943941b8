/*
 * Copies the three tables from one open database into another, of either backend, and checks the
 * result before keeping it. Copy reads the source in one snapshot and holds the target's write
 * lock. It refuses a target that holds rows or whose ids are too small, moves each table through
 * RowMover while noting every picture's SHA-256, then compares row counts and the target's picture
 * checksums before the commit. PrepareTarget opens or creates the target and its tables, upgrades
 * its schema and notes what it changed.
 */
#include "data/DatabaseCopy.h"

#include "data/DatabaseDriver.h"
#include "data/RowMover.h"
#include "data/SchemaUpgrade.h"
#include "data/Transaction.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <vector>

namespace DatabaseCopy {

namespace {

using Schema::Column;
using Schema::Kind;
using Schema::Table;

// Returns the first column of the first row, such as a count or a maximum; a failed statement and
// a result without rows both throw.
qint64 single(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        throw DatabaseError(QStringLiteral("reading %1: %2").arg(sql, query.lastError().text()));
    return query.value(0).toLongLong();
}

using Checksum = std::array<char, 32>;

// The 32 bytes of the digest go into a fixed array, so the list of sums holds them inline.
Checksum checksumOf(const QByteArray& bytes)
{
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    Checksum sum{};
    std::copy(hash.cbegin(), hash.cend(), sum.begin());
    return sum;
}

/// Every id and reference of the source fits the target's id columns.
void checkIdsFit(const DatabaseDriver& fromDriver, const QSqlDatabase& from, qint64 largest)
{
    for (const Table& t : Schema::kTables) {
        // The largest value is the table's last id or a reference column's largest value. For
        // example, last id 40 and a reference reaching 70, against a target holding 50, throws and
        // names 70.
        qint64 biggest = fromDriver.LastId(from, t);
        for (const Column& c : t.columns) {
            if (c.kind == Kind::Reference)
                biggest = qMax(biggest,
                               single(from,
                                      QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2")
                                          .arg(QLatin1String(c.name), QLatin1String(t.name))));
        }
        if (biggest > largest)
            throw DatabaseError(QStringLiteral("the ids of %1 reach %2, more than the target holds (%3)")
                                    .arg(QLatin1String(t.name))
                                    .arg(biggest)
                                    .arg(largest));
    }
}

} // namespace

Result Copy(const DatabaseDriver& fromDriver, const QSqlDatabase& from, const DatabaseDriver& toDriver,
            const QSqlDatabase& to, const Progress& progress)
{
    const auto report = [&](const QString& step, qint64 done, qint64 total) {
        if (progress)
            progress(step, done, total);
    };

    // Both transactions begin before anything is read or written. Nothing written to the target
    // stands until the commit at the end, so any throw before it leaves the target as it was.
    fromDriver.BeginSnapshot(from);
    Transaction reading(from, Transaction::Adopt);
    toDriver.BeginExclusiveLoad(to, kLockWaitMs);
    Transaction writing(to, Transaction::Adopt);

    // Checked under the lock: no other workstation adds a row between the check and the copy.
    for (const Table& t : Schema::kTables) {
        if (const qint64 rows = toDriver.RowCount(to, t))
            throw TargetNotEmpty(QStringLiteral("the target already holds data (%1 rows in %2); nothing was copied")
                                     .arg(rows)
                                     .arg(QLatin1String(t.name)));
    }
    checkIdsFit(fromDriver, from, toDriver.LargestId(to));

    Result result;
    std::vector<std::pair<qint64, Checksum>> pictureSums;
    // One picture at a time, small rows by the page.
    const RowMover::DatabaseSource source(fromDriver, from, 1, 5000);
    RowMover::DatabaseSink target(toDriver, to);
    for (const Table& t : Schema::kTables) {
        const QString name = QLatin1String(t.name);
        // Counted within the snapshot, so it is the number of rows moveTable should deliver; fewer
        // delivered throws below.
        const qint64 total = fromDriver.RowCount(from, t);
        const bool pictures = RowMover::holdsPictures(t);
        qint64 done = 0;
        report(name, 0, total);
        RowMover::moveTable(source, target, t, [&](const Table&, const QVariantList& row) {
            if (pictures) {
                // The first value of a row is taken as its id and the last as its picture bytes.
                // Sums are kept in arrival order, and the check below compares them against the
                // target's rows in id order.
                const QByteArray bytes = row.last().toByteArray();
                pictureSums.emplace_back(row.first().toLongLong(), checksumOf(bytes));
                result.pictureBytes += bytes.size();
            }
            report(name, ++done, total);
        });
        if (done != total)
            throw DatabaseError(QStringLiteral("%1: %2 rows read of %3").arg(name).arg(done).arg(total));
        // Counting the target inside the write transaction catches rows the sink did not write.
        const qint64 written = toDriver.RowCount(to, t);
        if (written != total)
            throw DatabaseError(
                QStringLiteral("%1: %2 rows in the target, %3 in the source").arg(name).arg(written).arg(total));
        // A table of pictures counts as pictures, the customer table as customers, and any other
        // as records.
        if (pictures)
            result.pictures = total;
        else if (name == QLatin1String(Schema::kCustomer.name))
            result.customers = total;
        else
            result.records = total;
    }

    // Every picture read back from the target, in id order, against the checksum of what was read.
    const QString check = QStringLiteral("check");
    // `next` walks pictureSums alongside the target's rows. An id out of step, a differing sum or
    // an extra row throws inside the walk; rows missing from the target are caught after it.
    size_t next = 0;
    report(check, 0, qint64(pictureSums.size()));
    toDriver.ForEachBlobChecksum(to, Schema::kImages, [&](qint64 id, const QByteArray& sha256) {
        if (next >= pictureSums.size() || pictureSums[next].first != id
            || QByteArrayView(pictureSums[next].second.data(), qsizetype(pictureSums[next].second.size())) != sha256)
            throw DatabaseError(QStringLiteral("the picture %1 differs in the target").arg(id));
        ++next;
        report(check, qint64(next), qint64(pictureSums.size()));
    });
    if (next != pictureSums.size())
        throw DatabaseError(QStringLiteral("pictures are missing in the target"));

    // Only this commit keeps the rows, and it is reached only when every count and checksum
    // matched.
    writing.Commit(QStringLiteral("committing the copy"));
    return result;
}

void PrepareTarget(DatabaseDriver& driver, const QString& connection, TargetChanges* changes)
{
    TargetChanges ignored;
    // Without `changes`, the notes go to a local and are dropped.
    TargetChanges& changed = changes ? *changes : ignored;
    driver.RefuseNewerBeforeOpening();
    if (!driver.OpenNormal(connection)) {
        if (!driver.ConnectMaster(connection))
            throw DatabaseError(
                QStringLiteral("cannot reach %1: %2").arg(driver.Description(), DatabaseDriver::LastError(connection)));
        try {
            driver.CreateDatabase(connection);
            changed.databaseCreated = true;
        } catch (const DatabaseError&) {
            // It may exist already; the next connection tells.
        }
        // The server connection is closed before ConnectCreated opens the same connection name on
        // the product database.
        QSqlDatabase::database(connection, false).close();
        if (!driver.ConnectCreated(connection))
            throw DatabaseError(
                QStringLiteral("cannot open %1: %2").arg(driver.Description(), DatabaseDriver::LastError(connection)));
    }
    const QSqlDatabase db = QSqlDatabase::database(connection, false);
    // A server database made empty by its administrator gets the tables here; existing ones stay.
    for (const QString& statement : driver.CreateTableStatements()) {
        // A CREATE TABLE fails for a table already there and is passed over; tablesCreated becomes
        // true once any table is made.
        if (QSqlQuery(db).exec(statement))
            changed.tablesCreated = true;
    }
    // Taken before Run changes the version. Tables created just now count as new rather than
    // upgraded; existing tables below this build's version count as upgraded.
    const bool upgrading = !changed.tablesCreated && driver.SchemaVersion(db) < SchemaUpgrade::CurrentVersion();
    SchemaUpgrade::Run(driver, db);
    changed.schemaUpgraded = upgrading;
}

} // namespace DatabaseCopy
