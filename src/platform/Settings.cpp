#include "platform/Settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace Settings {

QString Path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Morvana/Morvana.conf");
}

QVariant Value(const QString& key, const QVariant& defaultValue)
{
    return QSettings(Path(), QSettings::IniFormat).value(key, defaultValue);
}

void SetValue(const QString& key, const QVariant& value)
{
    QSettings settings(Path(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

} // namespace Settings
