// Runs one backup step to its end, for the tests that kill it at a random moment.
//   backup_child copy <compressed file> <drive root>
//   backup_child pack <database backup file> <drive root>
//   backup_child restore <live database file or postgresql:// URL> <backup file>

#include "backup/BackupError.h"
#include "backup/BackupRun.h"
#include "backup/DriveCopy.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>

namespace {

QSqlDatabase openLive(const QString& target)
{
    if (target.startsWith(QLatin1String("postgresql://"))) {
        const QUrl url(target);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        db.open();
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(target);
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    return db;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    try {
        if (args[1] == QLatin1String("copy")) {
            DriveCopy::copyToDrive(args[2], args[3]);
        } else if (args[1] == QLatin1String("pack")) {
            DriveCopy::packToDrive(args[2], args[3]);
        } else if (args[1] == QLatin1String("restore")) {
            QSqlDatabase db = openLive(args[2]);
            if (!db.isOpen())
                return 3;
            BackupRun::restoreDatabase(db, args[3]);
        } else {
            return 2;
        }
    } catch (const BackupError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("done");
    return 0;
}
