#include "backup/BackupSet.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace BackupSet {

QString folderOnDrive(const QString& driveRoot)
{
    return QDir(driveRoot).filePath(QLatin1String(kFolderName));
}

bool isSet(const QString& folder)
{
    return QFileInfo(QDir(folder).filePath(QStringLiteral("generations"))).isDir();
}

std::vector<Generation> listGenerations(const QString&)
{
    throw BackupError(QStringLiteral("not yet available"));
}

int generationsToKeep()
{
    bool ok = false;
    const int n = Settings::Value(QStringLiteral("Backup/Generations"), 30).toInt(&ok);
    return ok && n >= 1 ? n : 30;
}

Generation backUp(const QSqlDatabase&, const QString&, const Progress&)
{
    throw BackupError(QStringLiteral("not yet available"));
}

void restore(const QSqlDatabase&, const QString&, const QString&, const Progress&)
{
    throw BackupError(QStringLiteral("not yet available"));
}

} // namespace BackupSet
