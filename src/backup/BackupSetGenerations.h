#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

/// The generations of a backup set: one rows file each under "generations/", named by the Solar
/// Hijri date and local time it was made, "1403-07-05_14-30-00.rows". A name sorts as its time does.
namespace BackupSetGenerations {

/// The generation name for the local time `when`.
QString nameFor(const QDateTime& when);

/// The local time a generation name stands for; nothing when `name` is not a generation name.
std::optional<QDateTime> timeOf(const QString& name);

/// The folder of the rows files in the set `setFolder`.
QString folderOf(const QString& setFolder);

/// The rows file of generation `name` (which must be a generation name).
QString rowsPath(const QString& setFolder, const QString& name);

/// The names of the rows files in the set, newest first. Files of other names are not the set's
/// and are left out (and alone).
QStringList names(const QString& setFolder);

/// A name for a new generation made at `when` that no rows file of the set has yet.
QString freeName(const QString& setFolder, QDateTime when);

/// Removes the temporary rows files an interrupted run left.
void removeTemporaries(const QString& setFolder);

} // namespace BackupSetGenerations
