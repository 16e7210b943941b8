#pragma once

#include <QDateTime>

#include <optional>

/// The last successful backup of either kind (the one-file backup or a generation of a set), kept in
/// the settings ("Backup/LastSuccess") for the user to see.
namespace LastBackup {

/// Records a backup that completed and was checked.
void recordSuccess(const QDateTime& when = QDateTime::currentDateTime());

/// When the last successful backup was made; nothing when none was recorded (or the value is not a
/// time).
std::optional<QDateTime> lastSuccess();

} // namespace LastBackup
