/*
 * Checks the Solar Hijri calendar module against hand-written tables and two exhaustive sweeps.
 * The tables cover leap years and month lengths for both calendar kinds, the month and weekday
 * name tables, conversions between day numbers and Solar dates (with the Gregorian date and
 * weekday filled in alongside), date texts, and month steps that clamp the day. They also check
 * that out-of-range day numbers give no date. The sweeps walk every year from 1 to 9400 and every
 * day from kFirstDay to kLastDay against running counts kept here, so one misplaced leap year
 * fails at the first day it shifts.
 */
#include "calendar/SolarDate.h"
#include "testutils.h"

#include <QDate>
#include <QTest>

namespace {

// The Persian names, written with escapes so that a look-alike letter (Arabic Yeh U+064A or
// Kaf U+0643 instead of the Persian U+06CC and U+06A9) cannot slip through.
const char16_t* const kShortMonthTexts[13] = {u"E",
                                              u"\u0641\u0631\u0648\u0631\u062F\u06CC\u0646",
                                              u"\u0627\u0631\u062F\u06CC\u0628\u0647\u0634\u062A",
                                              u"\u062E\u0631\u062F\u0627\u062F",
                                              u"\u062A\u06CC\u0631",
                                              u"\u0645\u0631\u062F\u0627\u062F",
                                              u"\u0634\u0647\u0631\u06CC\u0648\u0631",
                                              u"\u0645\u0647\u0631",
                                              u"\u0622\u0628\u0627\u0646",
                                              u"\u0622\u0630\u0631",
                                              u"\u062F\u06CC",
                                              u"\u0628\u0647\u0645\u0646",
                                              u"\u0627\u0633\u0641\u0646\u062F"};
const QString kMonthWord = QString::fromUtf16(u" \u0645\u0627\u0647"); // " ماه", ends full month names
const char16_t* const kWeekdayTexts[8] = {u"E",
                                          u"\u0634\u0646\u0628\u0647",
                                          u"\u06CC\u06A9 \u0634\u0646\u0628\u0647",
                                          u"\u062F\u0648 \u0634\u0646\u0628\u0647",
                                          u"\u0633\u0647 \u0634\u0646\u0628\u0647",
                                          u"\u0686\u0647\u0627\u0631 \u0634\u0646\u0628\u0647",
                                          u"\u067E\u0646\u062C \u0634\u0646\u0628\u0647",
                                          u"\u062C\u0645\u0639\u0647"};

// The table is indexed directly with no bound check, so month must be 0 to 12; entry 0 is the
// placeholder that names() compares with the module's entry 0.
QString shortMonth(int month)
{
    return QString::fromUtf16(kShortMonthTexts[month]);
}

// Weekday runs 1 to 7 with 1 = Saturday, as in conversions_data; entry 0 is again a placeholder.
QString weekdayName(int weekday)
{
    return QString::fromUtf16(kWeekdayTexts[weekday]);
}

// Day numbers (day 0 = 30 December 1899) of the ends of the supported range.
constexpr qint64 kFirstDay = -466698; // 1 Farvardin 1 = 22 March 622
constexpr qint64 kLastDay = 2958465; // 31 December 9999

// Only the three Solar fields are set and every other field keeps SolarDate's defaults, so tests
// that need the day number, Gregorian date or texts call completeDate on the result.
SolarDate solarDate(int year, int month, int day)
{
    SolarDate d;
    d.year = year;
    d.month = month;
    d.day = day;
    return d;
}

bool gregorianLeap(int y)
{
    // For example, 1900 is divisible by 100 but not by 400, so it is common; 2000 is divisible by
    // 400, so it is leap, as the "gregorian" rows expect.
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

/// Steps a proleptic Gregorian date by one day, kept apart from the module and from QDate.
void nextGregorianDay(int& y, int& m, int& d)
{
    // Entry 0 is unused so that the month indexes the table directly.
    static const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets 29 days only in a leap year: 28 February 2000 steps to 29 February, but 28
    // February 1900 steps to 1 March.
    const int length = (m == 2 && gregorianLeap(y)) ? 29 : lengths[m];
    if (++d > length) {
        d = 1;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
}

} // namespace

class TestSolarDate : public QObject
{
    Q_OBJECT

private slots:
    void leapYears_data();
    void leapYears();
    void monthLengths_data();
    void monthLengths();
    void names();
    void conversions_data();
    void conversions();
    void texts_data();
    void texts();
    void monthSteps_data();
    void monthSteps();
    void overlongDayCountsOn();
    void outOfRangeGivesNoDate();
    void yearStartsAreRunningSums();
    void roundTripEveryDay();
    void today();
};

void TestSolarDate::leapYears_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("leap");

    // Within years 1 to 10 only 4 and 9 are leap; every other year in the row's range must come
    // out common.
    QTest::newRow("years 1-10: 8 precedes break year 9") << int(SolarHijri) << 1 << 10 << QList<int>{4, 9};
    // Most gaps here are four years, but 1375, 1408 and 1441 each follow a five-year gap, and they
    // lie 33 years apart.
    QTest::newRow("around the present") << int(SolarHijri) << 1366 << 1447
                                        << QList<int>{1366, 1370, 1375, 1379, 1383, 1387, 1391, 1395, 1399, 1403,
                                                      1408, 1412, 1416, 1420, 1424, 1428, 1432, 1436, 1441, 1445};
    // The gap from 1473 to 1478 is five years; after that the gaps are four.
    QTest::newRow("last break year and the 33-year rule")
        << int(SolarHijri) << 1473 << 1491 << QList<int>{1473, 1478, 1482, 1486, 1490};
    QTest::newRow("33-year rule at the end of the range") << int(SolarHijri) << 9370 << 9380 << QList<int>{9373, 9377};
    // 1900 lies in this range but is missing from the list, because a century year is leap only
    // when divisible by 400.
    QTest::newRow("gregorian") << int(Gregorian) << 1896 << 1904 << QList<int>{1896, 1904};
    QTest::newRow("gregorian 2000") << int(Gregorian) << 1999 << 2001 << QList<int>{2000};
}

void TestSolarDate::leapYears()
{
    QFETCH(int, kind);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, leap);

    // Every year from first to last is checked, so a year not in the list must be common; the
    // message names the failing year.
    for (int year = first; year <= last; ++year)
        QVERIFY2(isLeapYear(year, CalendarKind(kind)) == leap.contains(year), qPrintable(QString::number(year)));
}

void TestSolarDate::monthLengths_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("length");

    QTest::newRow("1400 Farvardin") << int(SolarHijri) << 1400 << 1 << 31;
    QTest::newRow("1400 Shahrivar") << int(SolarHijri) << 1400 << 6 << 31;
    QTest::newRow("1400 Mehr") << int(SolarHijri) << 1400 << 7 << 30;
    QTest::newRow("1400 Bahman") << int(SolarHijri) << 1400 << 11 << 30;
    QTest::newRow("1402 Esfand, common") << int(SolarHijri) << 1402 << 12 << 29;
    QTest::newRow("1403 Esfand, leap") << int(SolarHijri) << 1403 << 12 << 30;
    QTest::newRow("1407 Esfand, common") << int(SolarHijri) << 1407 << 12 << 29;
    QTest::newRow("1408 Esfand, leap") << int(SolarHijri) << 1408 << 12 << 30;
    // A month outside 1 to 12 gives length 0 rather than an error.
    QTest::newRow("no month 13") << int(SolarHijri) << 1400 << 13 << 0;
    QTest::newRow("no month 0") << int(SolarHijri) << 1400 << 0 << 0;
    QTest::newRow("February 1900") << int(Gregorian) << 1900 << 2 << 28;
    QTest::newRow("February 2000") << int(Gregorian) << 2000 << 2 << 29;
    QTest::newRow("April 2021") << int(Gregorian) << 2021 << 4 << 30;
}

void TestSolarDate::monthLengths()
{
    QFETCH(int, kind);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, length);

    QCOMPARE(int(monthLength(year, month, CalendarKind(kind))), length);
    // The record overload is checked only on Solar rows, since solarDate() sets just year, month
    // and day.
    if (kind == SolarHijri)
        QCOMPARE(int(monthLength(solarDate(year, month, 1))), length);
}

void TestSolarDate::names()
{
    // Index 0 is included, so the placeholder entries must match as well. Full Solar month names
    // are the short name plus kMonthWord, and the Gregorian short and full tables hold the same
    // texts.
    for (int m = 0; m <= 12; ++m) {
        QCOMPARE(kShortMonthNames[SolarHijri][m].toString(), shortMonth(m));
        QCOMPARE(kMonthNames[SolarHijri][m].toString(), m == 0 ? QStringLiteral("E") : shortMonth(m) + kMonthWord);
        QCOMPARE(kShortMonthNames[Gregorian][m], kMonthNames[Gregorian][m]);
    }
    for (int d = 0; d <= 7; ++d)
        QCOMPARE(kWeekdayNames[SolarHijri][d].toString(), weekdayName(d));
    // Gregorian months are indexed from 1, so index 11 is November, and Gregorian weekday entry 1
    // is "Sun".
    QCOMPARE(kMonthNames[Gregorian][11], u"November");
    QCOMPARE(kWeekdayNames[Gregorian][1], u"Sun");
}

void TestSolarDate::conversions_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QDate>("gregorian");
    QTest::addColumn<int>("weekday"); // 1 = Saturday

    // Day 0 is a Saturday (weekday 1), so day 2, 1 January 1900, is a Monday and gets weekday 3.
    QTest::newRow("day 0") << qint64(0) << 1278 << 10 << 9 << QDate(1899, 12, 30) << 1;
    QTest::newRow("1 January 1900") << qint64(2) << 1278 << 10 << 11 << QDate(1900, 1, 1) << 3;
    // 1399 is a leap year, so its Esfand has a 30th day, and the next day number, 44276, is 1
    // Farvardin 1400.
    QTest::newRow("1399 leap day") << qint64(44275) << 1399 << 12 << 30 << QDate(2021, 3, 20) << 1;
    QTest::newRow("1400 new year") << qint64(44276) << 1400 << 1 << 1 << QDate(2021, 3, 21) << 2;
    QTest::newRow("1400/08/10") << qint64(44501) << 1400 << 8 << 10 << QDate(2021, 11, 1) << 3;
    QTest::newRow("1402 last day") << qint64(45370) << 1402 << 12 << 29 << QDate(2024, 3, 19) << 4;
    QTest::newRow("1403 new year") << qint64(45371) << 1403 << 1 << 1 << QDate(2024, 3, 20) << 5;
    QTest::newRow("1403 leap day") << qint64(45736) << 1403 << 12 << 30 << QDate(2025, 3, 20) << 6;
    QTest::newRow("1404 new year") << qint64(45737) << 1404 << 1 << 1 << QDate(2025, 3, 21) << 7;
    QTest::newRow("1407 last day") << qint64(47196) << 1407 << 12 << 29 << QDate(2029, 3, 19) << 3;
    QTest::newRow("1408 new year") << qint64(47197) << 1408 << 1 << 1 << QDate(2029, 3, 20) << 4;
    QTest::newRow("first day of year 1") << kFirstDay << 1 << 1 << 1 << QDate(622, 3, 22) << 7;
    // Year 1 is common, so its last day is kFirstDay + 364 and year 2 starts at + 365; the weekday
    // wraps from 7 to 1 across that boundary.
    QTest::newRow("last day of year 1") << kFirstDay + 364 << 1 << 12 << 29 << QDate(623, 3, 21) << 7;
    QTest::newRow("first day of year 2") << kFirstDay + 365 << 2 << 1 << 1 << QDate(623, 3, 22) << 1;
    // -463400 is 3298 days after kFirstDay, within year 10.
    QTest::newRow("12 Farvardin 10") << qint64(-463400) << 10 << 1 << 12 << QDate(631, 4, 2) << 1;
    QTest::newRow("end of range") << kLastDay << 9378 << 10 << 10 << QDate(9999, 12, 31) << 7;
}

void TestSolarDate::conversions()
{
    QFETCH(qint64, code);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QDate, gregorian);
    QFETCH(int, weekday);

    int32_t y = 0, m = 0, d = 0;
    // The day number is passed as a double, and the Solar fields come back through the three
    // int32_t references.
    solarDateOf(double(code), y, m, d);
    QCOMPARE((QList<int>{y, m, d}), (QList<int>{year, month, day}));
    QCOMPARE(qint64(dayNumberOf(year, month, day)), code);

    // A time of day does not change the date; on a negative day number it is written as a
    // negative fraction (-1.25 is 6 o'clock on day -1).
    solarDateOf(code < 0 ? double(code) - 0.75 : double(code) + 0.75, y, m, d);
    QCOMPARE((QList<int>{y, m, d}), (QList<int>{year, month, day}));

    SolarDate date = solarDate(year, month, day);
    // completeDate fills the derived fields of the record and also returns its day number, so both
    // are compared.
    QCOMPARE(qint64(completeDate(date)), code);
    QCOMPARE(qint64(date.dayNumber), code);
    QCOMPARE(QDate(date.gregorianYear, date.gregorianMonth, date.gregorianDay), gregorian);
    QCOMPARE(int(date.weekday), weekday);
    QCOMPARE(date.weekdayName, weekdayName(weekday));
    QCOMPARE(date.shortMonthName, shortMonth(month));
    // weekdayIndex counts from zero, so Saturday, weekday 1, gives 0.
    QCOMPARE(int(weekdayIndex(solarDate(year, month, day))), weekday - 1);
}

void TestSolarDate::texts_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fullText");
    QTest::addColumn<QString>("gregorianText");
    QTest::addColumn<QString>("gregorianFullText");

    // The short texts pad month and day to two digits and the full texts do not pad the day:
    // 2021/11/01 but "1 November 2021".
    QTest::newRow("1400/08/10") << 1400 << 8 << 10 << "1400/08/10"
                                << "10 " + shortMonth(8) + kMonthWord + " 1400"
                                << "2021/11/01"
                                << "1 November 2021";
    QTest::newRow("one-digit month and day") << 1403 << 7 << 5 << "1403/07/05"
                                             << "5 " + shortMonth(7) + kMonthWord + " 1403"
                                             << "2024/09/26"
                                             << "26 September 2024";
    QTest::newRow("day 0") << 1278 << 10 << 9 << "1278/10/09"
                           << "9 " + shortMonth(10) + kMonthWord + " 1278"
                           << "1899/12/30"
                           << "30 December 1899";
}

void TestSolarDate::texts()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, text);
    QFETCH(QString, fullText);
    QFETCH(QString, gregorianText);
    QFETCH(QString, gregorianFullText);

    SolarDate date = solarDate(year, month, day);
    completeDate(date);
    QCOMPARE(date.text, text);
    QCOMPARE(date.fullText, fullText);
    QCOMPARE(date.gregorianText, gregorianText);
    QCOMPARE(date.gregorianFullText, gregorianFullText);
    // dateText of the completed record gives the same string as its stored text.
    QCOMPARE(dateText(date), text);
    // The date text depends only on the Solar fields, not on a computed record.
    QCOMPARE(dateText(solarDate(year, month, day)), text);
}

void TestSolarDate::monthSteps_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QList<int>>("expected");

    // A forward step keeps the day unless the target month is shorter, then clamps it: 31
    // Shahrivar gives 30 Mehr, and 30 Bahman 1402 gives 29 Esfand because 1402 is common.
    QTest::newRow("add: 31 into Mehr") << true << QList<int>{1400, 6, 31} << QList<int>{1400, 7, 30};
    QTest::newRow("add: 30 into common Esfand") << true << QList<int>{1402, 11, 30} << QList<int>{1402, 12, 29};
    QTest::newRow("add: 30 into leap Esfand") << true << QList<int>{1403, 11, 30} << QList<int>{1403, 12, 30};
    // Stepping from month 12 wraps to month 1 of the next year.
    QTest::newRow("add: into the next year") << true << QList<int>{1400, 12, 15} << QList<int>{1401, 1, 15};
    // Stepping back from month 1 lands in Esfand of the year before and clamps there: 31 becomes
    // 29 in common 1402, while 30 stays 30 in leap 1403.
    QTest::newRow("dec: 31 into common Esfand") << false << QList<int>{1403, 1, 31} << QList<int>{1402, 12, 29};
    QTest::newRow("dec: 30 into leap Esfand") << false << QList<int>{1404, 1, 30} << QList<int>{1403, 12, 30};
    QTest::newRow("dec: within the year") << false << QList<int>{1400, 7, 15} << QList<int>{1400, 6, 15};
}

void TestSolarDate::monthSteps()
{
    QFETCH(bool, forward);
    QFETCH(QList<int>, start);
    QFETCH(QList<int>, expected);

    SolarDate date = solarDate(start[0], start[1], start[2]);
    completeDate(date);
    // The day number and text are saved first, to show which fields each step function refreshes.
    const double codeBefore = date.dayNumber;
    const QString textBefore = date.text;

    if (forward)
        stepToNextMonth(date);
    else
        stepToPreviousMonth(date);
    QCOMPARE((QList<int>{date.year, date.month, date.day}), expected);

    if (forward) { // stepToNextMonth leaves the day number and texts for the caller to refresh
        QCOMPARE(date.dayNumber, codeBefore);
        QCOMPARE(date.text, textBefore);
    } else {
        // The backward step does refresh the day number and text, unlike the forward one.
        QCOMPARE(date.dayNumber, dayNumberOf(expected[0], expected[1], expected[2]));
        QCOMPARE(date.text, dateText(date));
    }
}

void TestSolarDate::overlongDayCountsOn()
{
    // A day past the month's end is not rejected but counts on into the next month: Mehr 1400 has
    // 30 days, so its 31st is 1 of month 8; 1403 is leap, so only 31 Esfand 1403 reaches 1
    // Farvardin 1404.
    QCOMPARE(dayNumberOf(1400, 7, 31), dayNumberOf(1400, 8, 1));
    QCOMPARE(dayNumberOf(1402, 12, 30), dayNumberOf(1403, 1, 1));
    QCOMPARE(dayNumberOf(1403, 12, 31), dayNumberOf(1404, 1, 1));
}

void TestSolarDate::outOfRangeGivesNoDate()
{
    // The inputs are one day before the range, a large negative value, NaN, both infinities and a
    // huge value. Each must overwrite all three outputs with 0, and the -7 starting values show
    // when an output was left untouched.
    for (double code : {double(kFirstDay - 1), -1e9, qQNaN(), qInf(), -qInf(), 1e300}) {
        int32_t y = -7, m = -7, d = -7;
        solarDateOf(code, y, m, d);
        QCOMPARE(QList<int>({y, m, d}), QList<int>({0, 0, 0}));
    }
    SolarDate date;
    // Even with a NaN day number, composeTexts still leaves the weekday at 1.
    date.dayNumber = qQNaN();
    composeTexts(date);
    QCOMPARE(int(date.weekday), 1);
}

void TestSolarDate::yearStartsAreRunningSums()
{
    // Each year starts where the one before ended, and the first starts at day 1 - 466699.
    qint64 start = 1 - kSolarDayCountOffset;
    // The sweep runs to year 9400, past year 9378 where kLastDay falls, so dayNumberOf is checked
    // beyond the range of the daily round trip.
    for (int year = 1; year <= 9400; ++year) {
        const qint64 first = qint64(dayNumberOf(year, 1, 1));
        // QFAIL with a message is used instead of QCOMPARE so that the failing year appears in the
        // output.
        if (first != start)
            QFAIL(qPrintable(QStringLiteral("year %1 starts at %2, expected %3").arg(year).arg(first).arg(start)));
        const int length = isLeapYear(year, SolarHijri) ? 366 : 365;
        // A year's last day must be start + length - 1, which makes the next year's expected start
        // exactly start + length.
        QCOMPARE(qint64(dayNumberOf(year, 12, monthLength(year, 12, SolarHijri))), start + length - 1);
        start += length;
    }
}

void TestSolarDate::roundTripEveryDay()
{
    // Walk every day of the supported range: the Solar date must be the day after the previous
    // one, encode back to the same day number, and carry the right Gregorian date and weekday.
    int sy = 1, sm = 0, sd = 0; // the Solar day before the first
    int gy = 622, gm = 3, gd = 21; // the Gregorian day before the first
    int weekday = 6; // 21 March 622 was a Thursday
    SolarDate date;

    // The walk covers kLastDay - kFirstDay + 1 = 3,425,164 days.
    for (qint64 code = kFirstDay; code <= kLastDay; ++code) {
        // Expected Solar date: the successor of the previous one.
        if (sm == 0 || sd == monthLength(sy, sm, SolarHijri)) {
            sd = 1;
            if (sm == 12) {
                sm = 1;
                ++sy;
            } else {
                ++sm;
            }
        } else {
            ++sd;
        }
        nextGregorianDay(gy, gm, gd);
        // The weekday cycles through 1 to 7 (7 % 7 + 1 = 1), so the starting value 6 gives 7 on
        // the first day, matching the "first day of year 1" row.
        weekday = weekday % 7 + 1;

        // solarDateOf writes straight into the record's Solar fields, and completeDate then
        // derives the rest from them.
        solarDateOf(double(code), date.year, date.month, date.day);
        const bool ok = date.year == sy && date.month == sm && date.day == sd && qint64(completeDate(date)) == code
            && date.gregorianYear == gy && date.gregorianMonth == gm && date.gregorianDay == gd
            && date.weekday == weekday;
        // The first wrong day stops the walk and reports both sides.
        if (!ok) {
            QFAIL(qPrintable(QStringLiteral("day %1: got %2 (%3, weekday %4), expected %5/%6/%7 "
                                            "(%8-%9-%10, weekday %11)")
                                 .arg(code)
                                 .arg(date.text, date.gregorianText)
                                 .arg(date.weekday)
                                 .arg(sy)
                                 .arg(sm)
                                 .arg(sd)
                                 .arg(gy)
                                 .arg(gm)
                                 .arg(gd)
                                 .arg(weekday)));
        }
    }
    // After the loop the expected trackers must have reached the last day of the range in both
    // calendars.
    QCOMPARE((QList<int>{sy, sm, sd}), (QList<int>{9378, 10, 10}));
    QCOMPARE((QList<int>{gy, gm, gd}), (QList<int>{9999, 12, 31}));
}

void TestSolarDate::today()
{
    // Retry when the clock passes midnight between the readings.
    for (;;) {
        // Reading the date before and after setToToday and todaysDateText detects a midnight
        // passing in between; in that case the readings are taken again.
        const QDate before = QDate::currentDate();
        SolarDate date;
        setToToday(date);
        const QString text = todaysDateText();
        if (QDate::currentDate() != before)
            continue;

        QCOMPARE(QDate(date.gregorianYear, date.gregorianMonth, date.gregorianDay), before);
        // The day number is the count of days since 30 December 1899, which QDate::daysTo gives
        // directly.
        QCOMPARE(qint64(date.dayNumber), QDate(1899, 12, 30).daysTo(before));
        QCOMPARE(text, dateText(date));
        QCOMPARE(text, date.text);
        // yyyy/mm/dd is 10 characters for any four-digit year.
        QCOMPARE(text.size(), 10);
        QCOMPARE(date.kind, SolarHijri);
        return;
    }
}

MORVANA_GUILESS_TEST_MAIN(TestSolarDate)
#include "tst_solardate.moc"
