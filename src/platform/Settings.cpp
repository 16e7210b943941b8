#include "platform/Settings.h"

#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Settings {

namespace {
/// The settings name the database server and the folders the user works in: the file is the
/// user's own (0600 in a 0700 folder) before anything is written into it. The settings writer
/// replaces the file and keeps the mode it finds.
void prepareFile(const QString& path)
{
    PrivateFiles::MakeFolder(QFileInfo(path).absolutePath());
    PrivateFiles::MakeFile(path);
}
} // namespace

QString Path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Morvana/Morvana.conf");
}

QVariant Value(const QString& key, const QVariant& defaultValue)
{
    // A file that an earlier version left readable by others is tightened on the way.
    PrivateFiles::TightenFile(Path());
    return QSettings(Path(), QSettings::IniFormat).value(key, defaultValue);
}

void SetValue(const QString& key, const QVariant& value)
{
    prepareFile(Path());
    QSettings settings(Path(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

} // namespace Settings
