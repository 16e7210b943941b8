#pragma once
#include <QString>
#include <QVariant>

/// The program's settings (not the registry store): values an installation may change, such as
/// the database server or the update host. Kept in $XDG_CONFIG_HOME/Morvana/Morvana.conf.
namespace Settings {

QVariant Value(const QString& key, const QVariant& defaultValue = {});
void SetValue(const QString& key, const QVariant& value);
QString Path();

} // namespace Settings
