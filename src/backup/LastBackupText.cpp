/*
 * Formats backup dates, times and numbers for right-to-left Persian text. ASCII digits become
 * Persian digits, and date and time runs are wrapped in Unicode isolates so they keep
 * left-to-right order.
 */
#include "backup/LastBackupText.h"

#include "backup/LastBackup.h"
#include "calendar/SolarDate.h"

namespace LastBackupText {

namespace {
const QString kLastBackup = QStringLiteral("آخرین پشتیبان‌گیری موفق: %1");
const QString kNever = QStringLiteral("هرگز");

} // namespace

QString persianDigits(QString text)
{
    for (QChar& c : text) {
        // Each digit maps by its offset from U+06F0, so '7' becomes U+06F7. Separators such as '/'
        // and ':' are left as they are.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x06F0 + (c.unicode() - '0'));
    }
    return text;
}

QString solarDate(const QDateTime& when)
{
    SolarDate day;
    // Converting to local time first gives a backup made just before local midnight its local day
    // rather than the UTC one.
    setToDate(day, when.toLocalTime().date());
    return QChar(0x2066) + persianDigits(day.text) + QChar(0x2069); // left-to-right isolate
}

QString number(qint64 value)
{
    return persianDigits(QString::number(value));
}

QString time(const QDateTime& when)
{
    return QChar(0x2066) + persianDigits(when.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")))
        + QChar(0x2069);
}

QString line(const std::optional<QDateTime>& when)
{
    return kLastBackup.arg(when ? solarDate(*when) : kNever);
}

QString line()
{
    return line(LastBackup::lastSuccess());
}

} // namespace LastBackupText
