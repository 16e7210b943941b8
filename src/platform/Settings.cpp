#include "platform/Settings.h"

#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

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

QStringList SystemPaths()
{
    // The configuration folders after the user's own: $XDG_CONFIG_DIRS, /etc/xdg by default.
    QStringList paths;
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    folders.removeAll(user);
    for (const QString& folder : folders)
        paths << folder + QStringLiteral("/Morvana/Morvana.conf");
    return paths;
}

QVariant Value(const QString& key, const QVariant& defaultValue)
{
    // A file that an earlier version left readable by others is tightened on the way.
    PrivateFiles::TightenFile(Path());
    const QSettings user(Path(), QSettings::IniFormat);
    if (user.contains(key))
        return user.value(key);
    // A value the user's file does not set comes from the computer's files (the first that
    // sets it), which the administrator keeps for every user of the computer.
    for (const QString& path : SystemPaths()) {
        if (!QFileInfo::exists(path))
            continue;
        const QSettings system(path, QSettings::IniFormat);
        if (system.contains(key))
            return system.value(key);
    }
    return defaultValue;
}

void SetValue(const QString& key, const QVariant& value)
{
    prepareFile(Path());
    QSettings settings(Path(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

} // namespace Settings
