// The log for whoever keeps the studio running: one line per event in the user's state folder,
// rotated by size, shared safely by several processes, and never holding a password.

#include "platform/EventLog.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void removeLogs()
{
    QDir(QFileInfo(EventLog::filePath()).path()).removeRecursively();
}

const QRegularExpression kLine(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S+ pid=\d+ (\S+) (.*)$)"));
} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT
private slots:
    void init() { removeLogs(); }

    void oneLinePerEventInTheStateFolder()
    {
        QCOMPARE(EventLog::filePath(), qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Morvana/morvana.log"));
        EventLog::write(QStringLiteral("connection"), QStringLiteral("lost: server closed\nthe connection\\x"));
        EventLog::write(QStringLiteral("backup"), QStringLiteral("پشتیبان ساخته شد\u2028\t(12 MB)"));
        const QStringList lines = linesOf(EventLog::filePath());
        QCOMPARE(lines.size(), 2);
        auto first = kLine.match(lines[0]);
        QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
        QCOMPARE(first.captured(1), QStringLiteral("connection"));
        QCOMPARE(first.captured(2), QStringLiteral("lost: server closed\\nthe connection\\\\x"));
        auto second = kLine.match(lines[1]);
        QVERIFY2(second.hasMatch(), qPrintable(lines[1]));
        QCOMPARE(second.captured(2), QStringLiteral("پشتیبان ساخته شد\\u2028\\t(12 MB)"));
        QVERIFY(lines[0].contains(QStringLiteral(" pid=%1 ").arg(::getpid())));

        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(EventLog::filePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(EventLog::filePath()).path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void passwordsInUrlsAreRedacted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("redacted");
        QTest::newRow("user and password") << "postgresql://studio:S3cret!x@db.lan:5432/morvana"
                                           << "postgresql://studio:***@db.lan:5432/morvana";
        QTest::newRow("at sign in password") << "postgresql://studio:a@b:S3cret!x@db.lan/morvana"
                                             << "postgresql://studio:***@db.lan/morvana";
        QTest::newRow("password in query")
            << "postgresql://db.lan/morvana?user=studio&password=S3cret!x&sslmode=require"
            << "postgresql://db.lan/morvana?user=studio&password=***&sslmode=require";
        QTest::newRow("key/value") << "host=db.lan password = 'S3cret! x' sslpassword=S3cret!x dbname=morvana"
                                   << "host=db.lan password = *** sslpassword=*** dbname=morvana";
        QTest::newRow("user only") << "postgresql://studio@db.lan/morvana"
                                   << "postgresql://studio@db.lan/morvana";
        QTest::newRow("at sign in path") << "postgresql://db.lan/a:b@c"
                                         << "postgresql://db.lan/a:b@c";
        QTest::newRow("sqlite") << "sqlite:/home/studio/Morvana.db"
                                << "sqlite:/home/studio/Morvana.db";
    }
    void passwordsInUrlsAreRedacted()
    {
        QFETCH(QString, url);
        QFETCH(QString, redacted);
        QCOMPARE(EventLog::RedactUrl(url), redacted);
        EventLog::write(QStringLiteral("connection"), QStringLiteral("lost: ") + EventLog::RedactUrl(url));
        QFile file(EventLog::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("S3cret"));
    }

    void rotatesBySizeAndKeepsAFew()
    {
        const QString text(20000, QLatin1Char('x'));
        const int perFile = int(EventLog::kRotateBytes / 20100);
        const int total = perFile * (EventLog::kKeptFiles + 3);
        for (int i = 0; i < total; ++i)
            EventLog::write(QStringLiteral("n%1").arg(i), text);
        QVERIFY(QFileInfo(EventLog::filePath()).size() <= EventLog::kRotateBytes);
        for (int i = 1; i <= EventLog::kKeptFiles; ++i) {
            const QString rotated = EventLog::filePath() + QLatin1Char('.') + QString::number(i);
            QVERIFY2(QFileInfo::exists(rotated), qPrintable(rotated));
            QVERIFY(QFileInfo(rotated).size() <= EventLog::kRotateBytes);
            QVERIFY(QFileInfo(rotated).size() > EventLog::kRotateBytes / 2);
        }
        QVERIFY(
            !QFileInfo::exists(EventLog::filePath() + QLatin1Char('.') + QString::number(EventLog::kKeptFiles + 1)));
        // The newest line is last in the current file; the rotated files hold the lines just before.
        const QStringList current = linesOf(EventLog::filePath());
        QCOMPARE(kLine.match(current.last()).captured(1), QStringLiteral("n%1").arg(total - 1));
        const QStringList previous = linesOf(EventLog::filePath() + QStringLiteral(".1"));
        const int firstCurrent = kLine.match(current.first()).captured(1).mid(1).toInt();
        QCOMPARE(kLine.match(previous.last()).captured(1), QStringLiteral("n%1").arg(firstCurrent - 1));
    }

    void twoProcessesAppendWholeLines()
    {
        // Two processes write at once, across a rotation: every line arrives whole and exactly once.
        constexpr int kLines = 4000;
        const QString text(150, QLatin1Char('y'));
        pid_t children[2];
        for (int c = 0; c < 2; ++c) {
            children[c] = ::fork();
            QVERIFY(children[c] >= 0);
            if (children[c] == 0) {
                for (int i = 0; i < kLines; ++i)
                    EventLog::write(QStringLiteral("p%1-%2").arg(c).arg(i), text);
                ::_exit(0);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        QSet<QString> seen;
        for (const QString& name : {QStringLiteral(""), QStringLiteral(".1"), QStringLiteral(".2")}) {
            for (const QString& line : linesOf(EventLog::filePath() + name)) {
                const auto match = kLine.match(line);
                QVERIFY2(match.hasMatch() && match.captured(2) == text, qPrintable(line.left(200)));
                QVERIFY(!seen.contains(match.captured(1)));
                seen.insert(match.captured(1));
            }
        }
        QCOMPARE(seen.size(), 2 * kLines);
        QVERIFY(QFileInfo::exists(EventLog::filePath() + QStringLiteral(".1")));
    }
};

MORVANA_GUILESS_TEST_MAIN(TestEventLog)
#include "test_eventlog.moc"
