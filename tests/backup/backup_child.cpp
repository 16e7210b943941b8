// Runs one backup step to its end, for the tests that kill it at a random moment.
//   backup_child copy <compressed file> <drive root>
//   backup_child restore <live database> <backup file>

#include "backup/BackupError.h"
#include "backup/DriveCopy.h"
#include "backup/SqliteBackup.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    try {
        if (args[1] == QLatin1String("copy")) {
            DriveCopy::Copydatazip(args[2], args[3]);
        } else if (args[1] == QLatin1String("restore")) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            db.setDatabaseName(args[2]);
            if (!db.open())
                return 3;
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            SqliteBackup::restoreSqlite(db, args[3]);
        } else {
            return 2;
        }
    } catch (const BackupError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("done");
    return 0;
}
