#include "platform/EventLog.h"

#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EventLog {

namespace {

QString folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Morvana");
}

/// Keeps one event on one line: control characters (and Unicode's line and paragraph separators)
/// become escapes, the backslash doubles.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

int openLog(const QByteArray& path)
{
    return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

/// Whether `fd` is still the file named `path` (another process may have rotated it meanwhile).
bool isCurrent(int fd, const QByteArray& path)
{
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

void rotate(const QByteArray& path)
{
    for (int i = kKeptFiles - 1; i >= 1; --i)
        ::rename((path + '.' + QByteArray::number(i)).constData(),
                 (path + '.' + QByteArray::number(i + 1)).constData());
    ::rename(path.constData(), (path + ".1").constData());
}

bool writeAll(int fd, const QByteArray& line)
{
    // One write() per line: O_APPEND places it whole at the end even with other writers.
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString filePath()
{
    return folder() + QStringLiteral("/morvana.log");
}

void write(const QString& category, const QString& text)
{
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
        + escaped(QSysInfo::machineHostName()) + QStringLiteral(" pid=")
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char(' ') + escaped(category) + QLatin1Char(' ')
        + escaped(text) + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();

    if (!PrivateFiles::MakeFolder(folder()))
        return;
    const QByteArray path = QFile::encodeName(filePath());
    // The lock only orders rotation against writers; the line itself needs none (O_APPEND).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = openLog(path);
        if (fd < 0)
            return;
        PrivateFiles::TightenOpenFile(fd);
        ::flock(fd, LOCK_EX);
        if (!isCurrent(fd, path)) {
            ::close(fd);
            continue;
        }
        struct stat st { };
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + bytes.size() > kRotateBytes) {
            rotate(path);
            ::close(fd);
            continue;
        }
        writeAll(fd, bytes);
        ::close(fd);
        return;
    }
}

QString RedactUrl(const QString& url)
{
    QString out = url;
    // scheme://user:password@host…: the password is what follows the first ':' of the user part.
    const qsizetype scheme = out.indexOf(QStringLiteral("://"));
    if (scheme > 0) {
        const qsizetype start = scheme + 3;
        qsizetype end = out.size();
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = out.indexOf(stop, start);
            if (at >= 0 && at < end)
                end = at;
        }
        const qsizetype at = out.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start) {
            const qsizetype colon = out.indexOf(QLatin1Char(':'), start);
            if (colon >= 0 && colon < at)
                out.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        }
    }
    // password=… in a query string or a key/value connection string (quoted or not).
    static const QRegularExpression parameter(
        QStringLiteral(R"(((?:ssl)?pass(?:word|wd)?\s*=\s*)('(?:[^'\\]|\\.)*'?|[^&\s]*))"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(parameter, QStringLiteral("\\1***"));
    return out;
}

} // namespace EventLog
