#pragma once
/// \file
/// Solar Hijri (Persian) calendar: conversion between Solar Hijri dates, Gregorian dates and
/// day numbers, today's date, and the texts of a date.
///
/// A day number counts whole days since 30 December 1899 of the proleptic Gregorian calendar
/// (day 0); earlier days are negative. It is kept in a double with a zero fraction, on the same
/// scale as a spreadsheet date serial. Results are defined from 1 Farvardin 1 (22 March 622) to
/// 31 December 9999 (10 Dey 9378); outside that range the functions still return without
/// crashing, but their values mean nothing.
///
/// Every table has one row per calendar kind, the Solar row first. Month-indexed tables are
/// indexed by the month itself (1 to 12); entry 0 is a placeholder.

#include <QDate>
#include <QString>
#include <QStringView>

#include <cstdint>

/// Calendar of a table row or a leap-year test.
enum CalendarKind { SolarHijri, Gregorian };

/// Prayer-time texts of a day; filled and shown only by a date-picker control.
struct PrayerTimes {
    QString morningPrayer, sunrise, noonPrayer, sunset, eveningPrayer;
};

/// Place and time zone for the prayer times of a date-picker control.
struct PrayerRegion {
    double longitude = 0, latitude = 0, timeZone = 0;
};

/// One date with its Solar and Gregorian forms and its texts. A plain value type.
struct SolarDate {
    int32_t day = 0, month = 0, year = 0; ///< Solar Hijri day (1..31), month (1..12), year
    QString text, fullText; ///< "yyyy/mm/dd" and "day month-name year"
    double dayNumber = 0; ///< day number of the date
    CalendarKind kind = SolarHijri; ///< always SolarHijri in this program
    int32_t gregorianDay = 0, gregorianMonth = 0, gregorianYear = 0; ///< Gregorian form of the same day
    QString gregorianText, gregorianFullText; ///< Gregorian "yyyy/mm/dd" and "day Month year"
    PrayerTimes prayerTimes;
    PrayerRegion region;
    QString shortMonthName, weekdayName; ///< short Solar month name, Persian weekday name
    uint8_t weekday = 0; ///< 1 = Saturday ... 7 = Friday
};

/// Days from 1 Farvardin 1 (counted as day 1) to the day number: subtracting it turns the
/// running count of Solar days into a day number.
inline constexpr int32_t kSolarDayCountOffset = 466699;

/// Break years of the Solar leap rule up to 1478 (see isLeapYear).
inline constexpr int32_t kSolarBreakYears[47]
    = {0,    9,    42,   71,   104,  137,  170,  203,  236,  269,  302,  331,  364,  397,  430, 463,
       496,  529,  558,  591,  624,  661,  690,  723,  756,  789,  822,  855,  888,  921,  954, 983,
       1016, 1049, 1082, 1115, 1148, 1181, 1214, 1243, 1280, 1313, 1346, 1375, 1408, 1441, 1478};

/// Length of months 1..12 in a common year.
inline constexpr uint8_t kMonthLengths[2][13]
    = {{0, 31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29}, {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

/// The month that gains a day in a leap year.
inline constexpr uint8_t kLeapMonth[2] = {12, 2};

/// Length of kLeapMonth in a leap year.
inline constexpr uint8_t kLeapMonthLength[2] = {30, 29};

/// Days of a common year before month m, for m = 1..13 (13 gives the year's length). The Solar
/// leap day is the last day of the year, so no Solar month start moves in a leap year.
inline constexpr uint16_t kDaysBeforeMonth[2][14] = {{0, 0, 31, 62, 93, 124, 155, 186, 216, 246, 276, 306, 336, 365},
                                                     {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365}};

/// Full month names ("فروردین ماه"); entry 0 is the placeholder "E".
inline constexpr QStringView kMonthNames[2][13]
    = {{u"E", u"فروردین ماه", u"اردیبهشت ماه", u"خرداد ماه", u"تیر ماه", u"مرداد ماه", u"شهریور ماه", u"مهر ماه",
        u"آبان ماه", u"آذر ماه", u"دی ماه", u"بهمن ماه", u"اسفند ماه"},
       {u"E", u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
        u"October", u"November", u"December"}};

/// Short month names ("فروردین"); entry 0 is the placeholder "E".
inline constexpr QStringView kShortMonthNames[2][13]
    = {{u"E", u"فروردین", u"اردیبهشت", u"خرداد", u"تیر", u"مرداد", u"شهریور", u"مهر", u"آبان", u"آذر", u"دی", u"بهمن",
        u"اسفند"},
       {u"E", u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
        u"October", u"November", u"December"}};

/// Weekday names. The Solar row is indexed by weekday (1 = Saturday); the Gregorian row
/// starts at Sunday. Entry 0 is the placeholder "E".
inline constexpr QStringView kWeekdayNames[2][8]
    = {{u"E", u"شنبه", u"یک شنبه", u"دو شنبه", u"سه شنبه", u"چهار شنبه", u"پنج شنبه", u"جمعه"},
       {u"E", u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"}};

/// Leap-year test. Solar: a year is leap when it lies a multiple of 4 years after the last
/// break year of kSolarBreakYears at or before it, except the year just before the next break
/// year; years after 1478 follow the 33-year rule (year mod 33 in 1, 5, 9, 13, 17, 22, 26, 30).
/// Gregorian: the usual rule.
bool isLeapYear(int32_t year, CalendarKind kind);

/// Length of a month (1..12) of the given year; 0 for a month outside 1..12.
uint8_t monthLength(int32_t year, int32_t month, CalendarKind kind);

/// monthLength for the record's Solar year and month.
uint8_t monthLength(const SolarDate& date);

/// Day number of a Solar date. The day is not checked: a day past the end of its month counts
/// on into the following month. A month outside 1..12 is carried into the year.
double dayNumberOf(int32_t year, int32_t month, int32_t day);

/// Sets date.dayNumber from its Solar year, month and day, fills the Gregorian fields from that day
/// number, then runs composeTexts(). Returns date.dayNumber.
double completeDate(SolarDate& date);

/// Solar year, month and day of a day number. A fraction (time of day) is dropped. A day number
/// before 1 Farvardin 1, or one that is not a finite number, gives 0 for all three.
void solarDateOf(double dayNumber, int32_t& year, int32_t& month, int32_t& day);

/// Fills the record with today's local date, read from the system clock at each call.
void setToToday(SolarDate& date);

/// Fills the record with the Solar Hijri form of the Gregorian day `day`.
void setToDate(SolarDate& date, const QDate& day);

/// Composes text, gregorianText, fullText, gregorianFullText, the weekday, its name and the short month name
/// from the record's numeric fields and its day number (which is used as it is, not recomputed).
void composeTexts(SolarDate& date);

/// Weekday index of the record's date, 0 = Saturday ... 6 = Friday, from its year, month, day.
uint8_t weekdayIndex(const SolarDate& date);

/// Steps to the next month. A day of 31 becomes 30 in months 7 to 11 and 29 in month 12; a day
/// of 30 becomes 29 in month 12 of a common year. The day number and the texts are left as
/// they were.
void stepToNextMonth(SolarDate& date);

/// Steps to the previous month. Going back from month 1 to month 12 of the year before, a day of
/// 30 or 31 becomes that month's last day. Then recomputes the record with completeDate().
void stepToPreviousMonth(SolarDate& date);

/// The date text stored with every picture record: year "/" month "/" day, month and day with
/// two digits, a four-digit year unchanged (for example 1403/07/05).
QString dateText(const SolarDate& date);

/// Today's Solar Hijri date as dateText(), read from the system clock.
QString todaysDateText();
