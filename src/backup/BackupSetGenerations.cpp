/*
 * Turns local times into generation names through the Solar Hijri calendar and back, lists a set's
 * rows files newest first, picks a name newer than any taken, and deletes temporary rows files an
 * interrupted write left. Because every field is zero-padded to a fixed width, comparing names as
 * strings orders them as their times, which names() and freeName() rely on.
 */
#include "backup/BackupSetGenerations.h"

#include "calendar/SolarDate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace BackupSetGenerations {

namespace {

const QString kSuffix = QStringLiteral(".rows");

const QRegularExpression& namePattern()
{
    // Static, so the expression is compiled once and shared by every call.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})_([0-9]{2})-([0-9]{2})-([0-9]{2})$"));
    return pattern;
}

} // namespace

QString nameFor(const QDateTime& when)
{
    SolarDate date;
    setToDate(date, when.date());
    const QTime time = when.time();
    // Fixed widths keep string order equal to time order, e.g. 1403-07-05 14:30:00 gives
    // "1403-07-05_14-30-00".
    return QStringLiteral("%1-%2-%3_%4-%5-%6")
        .arg(date.year, 4, 10, QLatin1Char('0'))
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.day, 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> timeOf(const QString& name)
{
    const QRegularExpressionMatch m = namePattern().match(name);
    if (!m.hasMatch())
        return std::nullopt;
    SolarDate date;
    date.year = m.captured(1).toInt();
    date.month = m.captured(2).toInt();
    date.day = m.captured(3).toInt();
    // The Solar fields are range-checked before completeDate converts them, so a month 13 or a day
    // past monthLength gives nothing.
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > monthLength(date))
        return std::nullopt;
    completeDate(date);
    const QDate day(date.gregorianYear, date.gregorianMonth, date.gregorianDay);
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // Catches a time such as "25-00-00", which the pattern still matches.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time);
}

QString folderOf(const QString& setFolder)
{
    return QDir(setFolder).filePath(QStringLiteral("generations"));
}

QString rowsPath(const QString& setFolder, const QString& name)
{
    return folderOf(setFolder) + QLatin1Char('/') + name + kSuffix;
}

QStringList names(const QString& setFolder)
{
    QStringList result;
    const QStringList files = QDir(folderOf(setFolder)).entryList(QDir::Files | QDir::NoSymLinks);
    for (const QString& file : files) {
        if (!file.endsWith(kSuffix))
            continue;
        const QString name = file.chopped(kSuffix.size());
        if (timeOf(name))
            result << name;
    }
    // Descending string order is newest first because the names are fixed-width.
    std::sort(result.begin(), result.end(), std::greater<>());
    return result;
}

QString freeName(const QString& setFolder, QDateTime when)
{
    const QStringList taken = names(setFolder);
    QString name = nameFor(when);
    if (taken.isEmpty() || name > taken.first())
        return name;
    // Two backups within one second, or a clock set back: the second after the newest, so the new
    // generation is the newest and the last to be pruned.
    when = timeOf(taken.first()).value_or(when);
    // Counting from the newest name's time, the first step already gives a later name: newest
    // "…_14-30-00" and now "…_14-30-00" give "…_14-30-01".
    for (int i = 0; i < 7200 && name <= taken.first(); ++i) {
        when = when.addSecs(1);
        name = nameFor(when);
    }
    return name;
}

void removeTemporaries(const QString& setFolder)
{
    // FileReplace's temporary names: "." + the final name + "." + six characters.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\\.rows\\.[A-Za-z0-9]{6}$"));
    const QDir folder(folderOf(setFolder));
    // Hidden is needed because the temporary names start with a dot.
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& file : files) {
        if (pattern.match(file).hasMatch())
            QFile::remove(folder.filePath(file));
    }
}

} // namespace BackupSetGenerations
