#include "backup/PostgresBackupContent.h"

#include "backup/BackupError.h"
#include "data/RowMover.h"
#include "backup/BackupContent.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace PostgresBackupContent {

namespace {

/// Rows per statement: pictures are large, the other rows small.
constexpr int kPicturesPerStatement = 16;
constexpr int kRowsPerStatement = 2000;

} // namespace

void write(const QSqlDatabase& db, const QString& bakPath)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    BackupContent::BackupWriter writer(bakPath);
    const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::ForConnection(db);
    try {
        driver->BeginSnapshot(db);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    try {
        RowMover::moveAll(RowMover::DatabaseSource(*driver, db, kPicturesPerStatement, kRowsPerStatement), writer);
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT")))
            throw BackupError(QStringLiteral("reading the database: ") + commit.lastError().text());
    } catch (const DatabaseError& error) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw BackupError(QString::fromStdString(error.what()));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    writer.finish();
}

} // namespace PostgresBackupContent
