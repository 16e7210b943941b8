#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>

/// The program's settings (not the registry store): values an installation may change, such as
/// the database server or the update host. Kept in $XDG_CONFIG_HOME/Morvana/Morvana.conf, the
/// user's own file; a value it does not set comes from the computer's file for every user,
/// Morvana/Morvana.conf in $XDG_CONFIG_DIRS (/etc/xdg/Morvana/Morvana.conf by default), which the
/// program only reads.
namespace Settings {

/// The user's value of `key`, else the computer's, else `defaultValue`.
QVariant Value(const QString& key, const QVariant& defaultValue = {});
/// Writes into the user's file.
void SetValue(const QString& key, const QVariant& value);
/// The user's file.
QString Path();
/// The computer's files, the first one first.
QStringList SystemPaths();

} // namespace Settings
