#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// The date of the last successful backup as the user reads it, in the exit question that offers a
/// backup and in the backup window.
namespace LastBackupText {

/// "1405/09/25" of `when`'s local day in the Solar Hijri calendar, in Persian digits, kept left to
/// right inside right-to-left text.
QString solarDate(const QDateTime& when);

/// "14:30:05" of `when`'s local time, in Persian digits, kept left to right.
QString time(const QDateTime& when);

/// `value` in Persian digits.
QString number(qint64 value);

/// `text` with its ASCII digits written as Persian digits.
QString persianDigits(QString text);

/// "آخرین پشتیبان‌گیری موفق: ۱۴۰۵/۰۹/۲۵", or "... هرگز" when there is none.
QString line(const std::optional<QDateTime>& when);

/// The line for the last success recorded (LastBackup).
QString line();

} // namespace LastBackupText
