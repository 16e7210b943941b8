#include "backup/LastBackupText.h"

#include "backup/LastBackup.h"
#include "calendar/SolarDate.h"

namespace LastBackupText {

namespace {
const QString kLastBackup = QStringLiteral("آخرین پشتیبان‌گیری موفق: %1");
const QString kNever = QStringLiteral("هرگز");

QString persianDigits(QString text)
{
    for (QChar& c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x06F0 + (c.unicode() - '0'));
    }
    return text;
}
} // namespace

QString solarDate(const QDateTime& when)
{
    // Day numbers count from 30 December 1899.
    const double dayNumber = double(QDate(1899, 12, 30).daysTo(when.toLocalTime().date()));
    int32_t year = 0, month = 0, day = 0;
    solarDateOf(dayNumber, year, month, day);
    const QString text = QStringLiteral("%1/%2/%3")
                             .arg(year, 4, 10, QLatin1Char('0'))
                             .arg(month, 2, 10, QLatin1Char('0'))
                             .arg(day, 2, 10, QLatin1Char('0'));
    return QChar(0x2066) + persianDigits(text) + QChar(0x2069); // left-to-right isolate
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
