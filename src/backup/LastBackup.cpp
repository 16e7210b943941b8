/*
 * Stores and reads the time of the last successful backup as an ISO 8601 string under one settings
 * key.
 */
#include "backup/LastBackup.h"

#include "platform/Settings.h"

namespace LastBackup {

namespace {
const QString kKey = QStringLiteral("Backup/LastSuccess");
} // namespace

void recordSuccess(const QDateTime& when)
{
    Settings::SetValue(kKey, when.toString(Qt::ISODate));
}

std::optional<QDateTime> lastSuccess()
{
    const QDateTime when = QDateTime::fromString(Settings::Value(kKey).toString(), Qt::ISODate);
    // A missing key reads as an empty string, which parses to an invalid QDateTime, so both an
    // absent and a garbled value give no time.
    if (!when.isValid())
        return std::nullopt;
    return when;
}

} // namespace LastBackup
