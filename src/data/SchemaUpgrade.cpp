/*
 * Keeps the ordered list of schema steps and brings a database up to the last step's version. Run
 * reads the recorded version and returns when it matches. It refuses a newer one. Otherwise it
 * takes the driver's schema lock and reads the version again. It then runs every later step's
 * statements, records the new version and commits, rolling back on any exception.
 */
#include "data/SchemaUpgrade.h"

#include "data/DatabaseDriver.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace SchemaUpgrade {

const std::vector<Step>& Steps()
{
    // Built once, on the first call; the versions ascend, and the last entry sets CurrentVersion.
    static const std::vector<Step> steps{
        // Builds before versions were recorded created their indexes only with a new database,
        // and the earliest none at all.
        {1, "the indexes of the program's searches and lookups",
         [](const DatabaseDriver& driver) { return driver.CreateIndexStatements(); }},
        {3, "blobs kept as they come, without the database's own compression",
         [](const DatabaseDriver& driver) { return driver.BlobStorageStatements(); }},
    };
    return steps;
}

int CurrentVersion()
{
    // With steps 1 and 3 this is 3.
    return Steps().back().version;
}

NewerSchemaError::NewerSchemaError(int found, int known)
    : DatabaseError(
        QStringLiteral("the database has schema version %1, this build knows up to %2").arg(found).arg(known))
    , m_found(found)
    , m_known(known)
{ }

QString NewerSchemaMessage(int found, int known)
{
    // Both numbers are written with the Persian locale's digits.
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    return QStringLiteral("نسخه ساختار پايگاه داده %1 است ولي اين نرم افزار تنها تا نسخه %2 را مي شناسد. "
                          "پايگاه داده با نسخه جديدتري از نرم افزار ساخته شده است؛ لطفا نرم افزار را به روز کنيد.")
        .arg(persian.toString(found), persian.toString(known));
}

namespace {
void rollback(const QSqlDatabase& db)
{
    // Its result is ignored, so the exception that led here is the one the caller sees.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}
} // namespace

void Run(const DatabaseDriver& driver, const QSqlDatabase& db)
{
    const int known = CurrentVersion();
    const int found = driver.SchemaVersion(db);
    if (found == known)
        return;
    if (found > known)
        throw NewerSchemaError(found, known);

    driver.BeginSchemaChange(db, kLockWaitMs);
    try {
        // Another workstation may have upgraded while this one waited for the lock.
        const int before = driver.SchemaVersion(db);
        // A newer version found under the lock is refused as before, and the catch below rolls
        // back the open transaction.
        if (before > known)
            throw NewerSchemaError(before, known);
        for (const Step& step : Steps()) {
            // A database at version 1 skips step 1 and runs only step 3's statements.
            if (step.version <= before)
                continue;
            for (const QString& sql : step.statements(driver)) {
                QSqlQuery query(db);
                if (!query.exec(sql))
                    throw DatabaseError(QStringLiteral("upgrading the schema to version %1 (%2): %3")
                                            .arg(step.version)
                                            .arg(QLatin1String(step.what), query.lastError().text()));
            }
        }
        // When another workstation already finished, no step ran and the version stays as written;
        // the empty transaction is still committed.
        if (before != known)
            driver.SetSchemaVersion(db, known);
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT")))
            throw DatabaseError(QStringLiteral("committing the schema upgrade: ") + commit.lastError().text());
    } catch (...) {
        rollback(db);
        throw;
    }
}

} // namespace SchemaUpgrade
