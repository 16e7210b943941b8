// The program killed (SIGKILL) at random moments during the copy to the drive and during a restore:
// afterwards the drive holds the old backup or the complete new one, and the database opens, is
// sound, and holds either its old content or the restored one.

#include "BackupFixtures.h"

#include "backup/BackupCompression.h"
#include "backup/DriveCopy.h"
#include "backup/SqliteBackup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {
constexpr int kKills = 20;

/// Starts the helper, lets it run for `delayUs`, kills it; returns whether it had already finished.
bool runAndKill(const QStringList &arguments, qint64 delayUs)
{
    QProcess child;
    child.start(QStringLiteral(BACKUP_CHILD), arguments);
    if (!child.waitForStarted())
        return false;
    QThread::usleep(quint64(delayUs));
    const bool finished = child.state() == QProcess::NotRunning;
    child.kill();
    child.waitForFinished();
    return finished;
}

/// Microseconds one uninterrupted run takes, to spread the kills over it.
qint64 timeOf(const QStringList &arguments)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QStringLiteral(BACKUP_CHILD), arguments);
    child.waitForFinished(-1);
    return qMax<qint64>(timer.nsecsElapsed() / 1000, 1000);
}

void removeDatabase(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + suffix);
}
} // namespace

class TestBackupKill : public QObject
{
    Q_OBJECT

private slots:
    void killDuringCopy();
    void killDuringRestore();

private:
    QTemporaryDir m_dir;
};

void TestBackupKill::killDuringCopy()
{
    const QString drive = m_dir.filePath("drive");
    QVERIFY(QDir().mkpath(drive));
    const QByteArray oldBackup = fixtures::zlibCompress(fixtures::pictureBytes(3000000, 1));
    fixtures::writeFile(m_dir.filePath("new.bak"), fixtures::pictureBytes(6000000, 2));
    BackupCompression::Zip(m_dir.filePath("new.bak"), m_dir.filePath("new.Zip"));
    const QByteArray newBackup = fixtures::readFile(m_dir.filePath("new.Zip"));
    const QString kept = DriveCopy::backupFilePath(drive);
    const QStringList arguments{"copy", m_dir.filePath("new.Zip"), drive};

    fixtures::writeFile(kept, oldBackup);
    const qint64 duration = timeOf(arguments);
    QCOMPARE(fixtures::readFile(kept), newBackup);

    int sawOld = 0, sawNew = 0;
    for (int i = 0; i < kKills; ++i) {
        fixtures::writeFile(kept, oldBackup);
        runAndKill(arguments, QRandomGenerator::global()->bounded(duration * 6 / 5));
        const QByteArray now = fixtures::readFile(kept);
        QVERIFY2(now == oldBackup || now == newBackup, "the kept backup is neither the old nor the new one");
        (now == oldBackup ? sawOld : sawNew)++;
    }
    qInfo("killed %d times: old backup kept %d times, new one complete %d times", kKills, sawOld, sawNew);
}

void TestBackupKill::killDuringRestore()
{
    const QString live = m_dir.filePath("live.db");
    const QString pristine = m_dir.filePath("pristine.db");
    QStringList oldContent, restoredContent;
    {
        QSqlDatabase source = fixtures::openSqlite(m_dir.filePath("source.db"), "source");
        fixtures::createTables(source);
        fixtures::fillTables(source, 10, 4, 100000, 3);
        restoredContent = fixtures::contentOf(source);
        SqliteBackup::backupSqlite(source, m_dir.filePath("restore.bak"));

        QSqlDatabase old = fixtures::openSqlite(live, "old");
        fixtures::createTables(old);
        fixtures::fillTables(old, 12, 3, 80000, 4);
        oldContent = fixtures::contentOf(old);
        QSqlQuery(old).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QSqlDatabase::removeDatabase("source");
    QSqlDatabase::removeDatabase("old");
    QVERIFY(QFile::copy(live, pristine));
    const QStringList arguments{"restore", live, m_dir.filePath("restore.bak")};
    const qint64 duration = timeOf(arguments);

    int sawOld = 0, sawRestored = 0;
    for (int i = 0; i < kKills; ++i) {
        removeDatabase(live);
        QVERIFY(QFile::copy(pristine, live));
        runAndKill(arguments, QRandomGenerator::global()->bounded(duration * 6 / 5));
        {
            QSqlDatabase db = fixtures::openSqlite(live, "check");
            QVERIFY(db.isOpen());
            QSqlQuery check(db);
            QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
            QCOMPARE(check.value(0).toString(), QString("ok"));
            const QStringList content = fixtures::contentOf(db);
            QVERIFY2(content == oldContent || content == restoredContent,
                     "the database holds neither its old nor the restored content");
            (content == oldContent ? sawOld : sawRestored)++;
        }
        QSqlDatabase::removeDatabase("check");
    }
    qInfo("killed %d times: old content %d times, restored content %d times", kKills, sawOld, sawRestored);
}

QTEST_GUILESS_MAIN(TestBackupKill)
#include "tst_backup_kill.moc"
