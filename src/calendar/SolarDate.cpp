#include "calendar/SolarDate.h"

#include <QDate>

#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr int32_t kLastBreakYear = kSolarBreakYears[std::size(kSolarBreakYears) - 1];

/// Leap rule of the break-year table, for years up to kLastBreakYear.
constexpr bool isLeapByBreakYears(int32_t year)
{
    std::size_t i = 0; // entry 0 also serves every year below the second entry
    while (i + 1 < std::size(kSolarBreakYears) && kSolarBreakYears[i + 1] <= year)
        ++i;
    if ((year - kSolarBreakYears[i]) % 4 != 0)
        return false;
    const bool hasNext = i + 1 < std::size(kSolarBreakYears);
    return !hasNext || kSolarBreakYears[i + 1] - year > 1;
}

/// Residues of the 33-year rule that mark a leap year.
constexpr std::array<bool, 33> kLeapResidues = [] {
    std::array<bool, 33> r{};
    for (int v : {1, 5, 9, 13, 17, 22, 26, 30})
        r[v] = true;
    return r;
}();

/// kLeapsInCycleUpTo[r]: leap residues of the 33-year rule in 1..r.
constexpr std::array<int64_t, 33> kLeapsInCycleUpTo = [] {
    std::array<int64_t, 33> r{};
    for (int i = 1; i < 33; ++i)
        r[i] = r[i - 1] + (kLeapResidues[i] ? 1 : 0);
    return r;
}();

constexpr bool isSolarLeap(int64_t year)
{
    if (year > kLastBreakYear)
        return kLeapResidues[year % 33];
    return isLeapByBreakYears(static_cast<int32_t>(year));
}

/// Years 1..n that the 33-year rule makes leap (n >= 0).
constexpr int64_t leapsByCycleUpTo(int64_t n)
{
    return 8 * (n / 33) + kLeapsInCycleUpTo[n % 33];
}

/// Years whose start is cached; later starts follow from the 33-year rule in closed form.
constexpr int32_t kCachedYears = kLastBreakYear + 1;

/// kYearStart[y]: days of all Solar years from 1 to y - 1.
constexpr auto kYearStart = [] {
    std::array<int64_t, kCachedYears + 1> start{};
    int64_t days = 0;
    for (int32_t y = 1; y <= kCachedYears; ++y) {
        start[y] = days;
        days += isSolarLeap(y) ? 366 : 365;
    }
    return start;
}();

/// Days of all Solar years from 1 to year - 1 (none for years up to 1).
constexpr int64_t daysBeforeYear(int64_t year)
{
    if (year <= 1)
        return 0;
    if (year <= kCachedYears)
        return kYearStart[year];
    return kYearStart[kCachedYears] + 365 * (year - kCachedYears) + leapsByCycleUpTo(year - 1)
        - leapsByCycleUpTo(kCachedYears - 1);
}

constexpr int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

constexpr int64_t floorMod(int64_t a, int64_t b)
{
    return a - floorDiv(a, b) * b;
}

constexpr int64_t encode(int64_t year, int64_t month, int64_t day)
{
    if (month < 1 || month > 12) {
        year += floorDiv(month - 1, 12);
        month = floorMod(month - 1, 12) + 1;
    }
    return daysBeforeYear(year) + kDaysBeforeMonth[SolarHijri][month] + day - kSolarDayCountOffset;
}

/// Day number of 12 Farvardin 10, a Saturday: the origin of the Solar weekday count.
constexpr int64_t kSaturdayDay = encode(10, 1, 12);
static_assert(floorMod(kSaturdayDay, 7) == 0, "day 0, 30 December 1899, is a Saturday too");

/// Julian day of day number 0 (30 December 1899).
constexpr int64_t kJulianDayOfDay0 = 2415019;

/// Day numbers beyond this are far outside any calendar use; refusing them keeps every year in
/// 32 bits and every conversion defined.
constexpr int64_t kLargestDayCount = 365LL * 2'000'000'000LL;

/// Whole day number of a double, or false when it is not finite or far out of range.
bool wholeDay(double code, int64_t& day)
{
    if (!std::isfinite(code) || std::fabs(code) > double(kLargestDayCount))
        return false;
    day = static_cast<int64_t>(std::trunc(code));
    return true;
}

/// The name tables as shared strings, so a record's name fields are filled without copying text.
struct NameStrings {
    QString monthSolar[13], monthGregorian[13], shortMonthSolar[13], daySolar[8];

    NameStrings()
    {
        for (int m = 0; m <= 12; ++m) {
            monthSolar[m] = kMonthNames[SolarHijri][m].toString();
            monthGregorian[m] = kMonthNames[Gregorian][m].toString();
            shortMonthSolar[m] = kShortMonthNames[SolarHijri][m].toString();
        }
        for (int d = 0; d <= 7; ++d)
            daySolar[d] = kWeekdayNames[SolarHijri][d].toString();
    }
};

const NameStrings& names()
{
    static const NameStrings strings;
    return strings;
}

QString nameAt(const QString (&row)[13], int32_t month)
{
    return month >= 0 && month <= 12 ? row[month] : QString();
}

/// Writes the decimal digits of value at out and returns the end.
char* writeNumber(char* out, int32_t value)
{
    return std::to_chars(out, out + 11, value).ptr;
}

/// As writeNumber, with "0" in front of a value below 10.
char* writeNumberPlusZero(char* out, int32_t value)
{
    if (value < 10)
        *out++ = '0';
    return writeNumber(out, value);
}

QString numericText(int32_t year, int32_t month, int32_t day)
{
    char text[40];
    char* end = writeNumberPlusZero(text, year);
    *end++ = '/';
    end = writeNumberPlusZero(end, month);
    *end++ = '/';
    end = writeNumberPlusZero(end, day);
    return QString::fromLatin1(text, end - text);
}

/// "day name year", the numbers in plain decimal.
QString fullText(int32_t day, const QString& monthName, int32_t year)
{
    char dayText[12], yearText[12];
    const QLatin1StringView dayDigits(dayText, writeNumber(dayText, day));
    const QLatin1StringView yearDigits(yearText, writeNumber(yearText, year));
    QString text;
    text.reserve(dayDigits.size() + monthName.size() + yearDigits.size() + 2);
    text.append(dayDigits).append(u' ').append(monthName).append(u' ').append(yearDigits);
    return text;
}

} // namespace

bool isLeapYear(int32_t year, CalendarKind kind)
{
    if (kind == Gregorian)
        return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return isSolarLeap(year);
}

uint8_t monthLength(int32_t year, int32_t month, CalendarKind kind)
{
    if (month < 1 || month > 12)
        return 0;
    const int row = kind == Gregorian ? Gregorian : SolarHijri;
    if (month == kLeapMonth[row] && isLeapYear(year, kind))
        return kLeapMonthLength[row];
    return kMonthLengths[row][month];
}

uint8_t monthLength(const SolarDate& date)
{
    return monthLength(date.year, date.month, SolarHijri);
}

double dayNumberOf(int32_t year, int32_t month, int32_t day)
{
    return static_cast<double>(encode(year, month, day));
}

double completeDate(SolarDate& date)
{
    date.dayNumber = dayNumberOf(date.year, date.month, date.day);
    int day = 0, month = 0, year = 0;
    int64_t whole = 0;
    if (wholeDay(date.dayNumber, whole))
        QDate::fromJulianDay(kJulianDayOfDay0 + whole).getDate(&year, &month, &day);
    date.gregorianYear = year;
    date.gregorianMonth = month;
    date.gregorianDay = day;
    composeTexts(date);
    return date.dayNumber;
}

void solarDateOf(double dayNumber, int32_t& year, int32_t& month, int32_t& day)
{
    year = month = day = 0;
    int64_t whole = 0;
    if (!wholeDay(dayNumber, whole))
        return;
    const int64_t count = whole + kSolarDayCountOffset; // 1 for 1 Farvardin 1
    if (count < 1)
        return;

    // Estimate the year from the mean year of the 33-year rule, then settle it exactly.
    int64_t y = (count - 1) * 33 / 12053 + 1;
    while (daysBeforeYear(y + 1) < count)
        ++y;
    while (y > 1 && daysBeforeYear(y) >= count)
        --y;

    const int64_t dayOfYear = count - daysBeforeYear(y); // 1..366
    int64_t m = dayOfYear <= 186 ? (dayOfYear - 1) / 31 + 1 : (dayOfYear - 187) / 30 + 7;
    if (m > 12)
        m = 12; // the leap day, 30 Esfand
    year = static_cast<int32_t>(y);
    month = static_cast<int32_t>(m);
    day = static_cast<int32_t>(dayOfYear - kDaysBeforeMonth[SolarHijri][m]);
}

void setToToday(SolarDate& date)
{
    setToDate(date, QDate::currentDate());
}

void setToDate(SolarDate& date, const QDate& day)
{
    const double number = static_cast<double>(day.toJulianDay() - kJulianDayOfDay0);
    date.kind = SolarHijri;
    solarDateOf(number, date.year, date.month, date.day);
    completeDate(date);
}

void composeTexts(SolarDate& date)
{
    const NameStrings& n = names();
    date.text = numericText(date.year, date.month, date.day);
    date.gregorianText = numericText(date.gregorianYear, date.gregorianMonth, date.gregorianDay);
    date.fullText = fullText(date.day, nameAt(n.monthSolar, date.month), date.year);
    date.gregorianFullText
        = fullText(date.gregorianDay, nameAt(n.monthGregorian, date.gregorianMonth), date.gregorianYear);

    int64_t whole = 0;
    date.weekday = wholeDay(date.dayNumber, whole) ? static_cast<uint8_t>(1 + floorMod(whole - kSaturdayDay, 7)) : 1;
    date.weekdayName = n.daySolar[date.weekday];
    date.shortMonthName = nameAt(n.shortMonthSolar, date.month);
}

uint8_t weekdayIndex(const SolarDate& date)
{
    return static_cast<uint8_t>(floorMod(encode(date.year, date.month, date.day) - kSaturdayDay, 7));
}

void stepToNextMonth(SolarDate& date)
{
    if (date.month == 12) {
        date.month = 1;
        ++date.year;
    } else {
        ++date.month;
    }
    if (date.day == 30 && date.month == 12 && !isLeapYear(date.year, SolarHijri))
        date.day = 29;
    if (date.day == 31 && date.month >= 7 && date.month <= 11)
        date.day = 30;
    else if (date.day == 31 && date.month == 12)
        date.day = 29;
}

void stepToPreviousMonth(SolarDate& date)
{
    if (date.month == 1) {
        date.month = 12;
        --date.year;
        if (date.day == 30 || date.day == 31)
            date.day = isLeapYear(date.year, SolarHijri) ? 30 : 29;
    } else {
        --date.month;
    }
    completeDate(date);
}

QString dateText(const SolarDate& date)
{
    return numericText(date.year, date.month, date.day);
}

QString todaysDateText()
{
    SolarDate today;
    setToToday(today);
    return dateText(today);
}
