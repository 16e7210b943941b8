/*
 * Keeps the program's version text in a mutex-guarded static, set once by the program entry and
 * read from any thread, and builds the connection's application name from it and the host name;
 * the login name comes from the password database, falling back to the environment.
 */
#include "data/ProgramIdentity.h"

#include <QMutex>
#include <QSysInfo>

#include <unistd.h>
#include <pwd.h>

namespace ProgramIdentity {

namespace {
QMutex mutex;
QString& version()
{
    static QString value;
    return value;
}
} // namespace

void SetVersion(const QString& text)
{
    const QMutexLocker lock(&mutex);
    version() = text;
}

QString Version()
{
    const QMutexLocker lock(&mutex);
    return version();
}

QString Host()
{
    return QSysInfo::machineHostName();
}

QString UserName()
{
    // The effective user's entry is preferred; the USER variable is used only when that lookup
    // gives no entry or no name.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString ApplicationName()
{
    const QString running = Version();
    QString name
        = running.isEmpty() ? QStringLiteral("Morvana") : QStringLiteral("Morvana %1 on %2").arg(running, Host());
    QString printable;
    for (const QChar c : name)
        printable += (c.unicode() >= 0x20 && c.unicode() < 0x7f) ? c : QLatin1Char('?');
    // Every character is printable ASCII by now, so 63 characters are exactly 63 bytes; a host
    // name with non-ASCII letters shows '?' for each UTF-16 unit.
    return printable.left(63);
}

} // namespace ProgramIdentity
