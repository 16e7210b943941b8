#include "BackupRun.h"

#include "backup/BackupError.h"
#include "backup/RestoreLoad.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "backup/BackupContent.h"
#include "backup/PostgresBackupContent.h"
#include "platform/FileHandles.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStandardPaths>

namespace BackupRun {

namespace {

bool usableFolder(const QString& path)
{
    // A link planted at the folder's name would send the whole database elsewhere: refused, not
    // followed and not replaced.
    const QFileInfo entry(path);
    if (entry.isSymLink() || (entry.exists() && !PrivateFiles::IsRealFolder(path)))
        throw BackupError(QStringLiteral("the working folder %1 is not a folder of its own").arg(path));
    // The working copies hold the whole database: the folder is the user's alone.
    return PrivateFiles::MakeFolder(path) && PrivateFiles::IsRealFolder(path) && FileHandles::CanWriteIn(path);
}

} // namespace

QString prepareWorkingFolder(const QString& programFolder, const QString& dataFolder)
{
    const QString beside = QDir(programFolder).filePath(QStringLiteral("BackUp"));
    if (usableFolder(beside))
        return beside;
    const QString inData = QDir(dataFolder).filePath(QStringLiteral("Morvana/BackUp"));
    if (usableFolder(inData))
        return inData;
    throw BackupError(QStringLiteral("cannot create the working folder %1").arg(inData));
}

QString prepareWorkingFolder()
{
    return prepareWorkingFolder(QCoreApplication::applicationDirPath(),
                                QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

void removeWorkingFiles(const QString& folder)
{
    QDir dir(folder);
    QStringList names;
    for (const char* name : {kWorkingBackupName, kWorkingZipName}) {
        names << QLatin1String(name);
        // Unfinished files of an interrupted run (".Backup_Morvana.bak.partial", its journal,
        // ".Backup_Morvana.Zip.a1B2c3", ".Backup_Morvana.bak.a1B2c3")
        names << dir.entryList({QStringLiteral(".") + QLatin1String(name) + QStringLiteral(".*")},
                               QDir::Files | QDir::Hidden | QDir::System);
    }
    for (const QString& name : std::as_const(names)) {
        const QFileInfo entry(dir.filePath(name));
        if ((entry.exists() || entry.isSymLink()) && !dir.remove(name))
            throw BackupError(QStringLiteral("cannot remove %1").arg(dir.filePath(name)));
    }
}

qint64 writeBackupFile(const QSqlDatabase& db, const QString& bakPath)
{
    std::unique_ptr<DatabaseDriver> driver;
    try {
        driver = DatabaseDriver::ForConnection(db);
    } catch (const DatabaseError& error) {
        throw BackupError(QString::fromStdString(error.what()));
    }
    // The backup file is itself an SQLite database: an SQLite database is copied whole, page by page
    // (one consistent snapshot, the fastest way there is); the rows of a server's database are read
    // over the connection and written into a new file.
    if (driver->Kind() == QLatin1String("sqlite"))
        BackupContent::copySqliteDatabase(db, bakPath);
    else
        PostgresBackupContent::write(db, bakPath);
    PrivateFiles::TightenFile(bakPath);
    return RestoreLoad::largestId(db);
}

void checkBackupFile(const QString& bakPath, qint64 largestId)
{
    BackupContent::validate(bakPath, largestId);
}

void backupDatabase(const QSqlDatabase& db, const QString& bakPath)
{
    const qint64 largestId = writeBackupFile(db, bakPath);
    // A backup is only as good as its restore: the same checks, with the ids this database holds.
    checkBackupFile(bakPath, largestId);
}

void restoreDatabase(const QSqlDatabase& db, const QString& bakPath)
{
    RestoreLoad::load(db, bakPath);
}

} // namespace BackupRun
