/*
 * Stores, per dialog kind, the folder a file dialog opens in, falling back from the remembered
 * folder to Pictures, then home.
 */
#include "platform/DialogFolders.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace DialogFolders {

namespace {
QString settingKey(const QString& kind)
{
    return QStringLiteral("Dialogs/%1Folder").arg(kind);
}
} // namespace

QString Start(const QString& kind)
{
    const QString remembered = Settings::Value(settingKey(kind)).toString();
    // A remembered folder that was since deleted or is now a file is skipped.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void Remember(const QString& kind, const QString& chosenFile)
{
    // An empty path leaves the remembered folder unchanged.
    if (chosenFile.isEmpty())
        return;
    Settings::SetValue(settingKey(kind), QFileInfo(chosenFile).absolutePath());
}

} // namespace DialogFolders
