// The program killed (SIGKILL) at random moments during the copy to the drive (one file or a set of
// volumes, over one file or a set) and during a restore on either backend: afterwards the drive holds
// the old backup or the complete new one, and the database opens, is sound, and holds either its old
// content or the restored one, never a mix.

#include "BackupFixtures.h"
#include "testutils.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupVolumes.h"
#include "backup/DriveCopy.h"
#include "backup/BackupRun.h"
#include "backup/BackupContent.h"
#include "data/PostgresDriver.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

namespace {
// Number of killed trials per data row. Every fifth trial (i = 0, 5, 10, 15) is also followed by
// one uninterrupted run, so 4 of the 20 check that a copy can finish from what a kill left.
constexpr int kKills = 20;

/// Starts the helper, lets it run for `delayUs`, kills it; returns whether it had already finished.
bool runAndKill(const QStringList& arguments, qint64 delayUs)
{
    QProcess child;
    child.start(QStringLiteral(BACKUP_CHILD), arguments);
    if (!child.waitForStarted())
        return false;
    // The delay counts from the child's start. A delay longer than the run lets the child end on
    // its own before the kill.
    QThread::usleep(quint64(delayUs));
    // The state is read before the kill. NotRunning here means the child had already exited, so
    // the kill interrupted nothing.
    const bool finished = child.state() == QProcess::NotRunning;
    child.kill();
    // Waits until the killed child is gone, so nothing is still writing to the drive or the
    // database when the caller inspects it.
    child.waitForFinished();
    return finished;
}

/// Microseconds one uninterrupted run takes, to spread the kills over it.
qint64 timeOf(const QStringList& arguments)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QStringLiteral(BACKUP_CHILD), arguments);
    // Waits with no timeout. The timer was started before the launch, so process start-up is part
    // of the measured time.
    child.waitForFinished(-1);
    // The nanoseconds are turned into microseconds, with a floor of 1000. That keeps the kill
    // range nonzero: a duration of 1000 µs gives delays from 0 to 1199 µs.
    return qMax<qint64>(timer.nsecsElapsed() / 1000, 1000);
}

void removeDatabase(const QString& path)
{
    // The SQLite side files go with the main file, so a WAL or journal left by an earlier trial
    // cannot be applied to the new database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + suffix);
}
} // namespace

// Each row runs the helper program under random SIGKILLs. After every kill it checks that the
// drive or database holds exactly one of the two expected states, and counts which one it found.
class TestBackupKill : public QObject
{
    Q_OBJECT

private slots:
    void killDuringCopy_data();
    void killDuringCopy();
    void killDuringRestore_data();
    void killDuringRestore();
    void cleanupTestCase();

private:
    /// The live database of a trial: an SQLite file or a new PostgreSQL database with the
    /// program's own tables. `target` is what the child is given.
    QSqlDatabase openLive(const QString& backend, QString& target);

    // Holds the drive folder, live.db and the backup files for every row. It lives as long as the
    // test case does.
    QTemporaryDir m_dir;
    // Set only when openLive creates a PostgreSQL database, so cleanupTestCase drops one only if
    // it was made.
    QString m_pgDatabase;
};

namespace {
// Registers the connection under `name`, with host, user and port from the URL (5432 when the URL
// has no port) and no password. The result of open() is not checked here; callers test isOpen().
QSqlDatabase connectPg(const QUrl& server, const QString& name, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(server.host());
    db.setPort(server.port(5432));
    db.setUserName(server.userName());
    db.setDatabaseName(database);
    db.open();
    return db;
}

void dropPgDatabase(const QString& database)
{
    const QUrl server(qEnvironmentVariable("MORVANA_TEST_PG_URL"));
    {
        // Connects to the database named in the URL path (mid(1) strips the leading slash),
        // because PostgreSQL cannot drop the database a session is connected to. WITH (FORCE) ends
        // sessions still attached, such as one a killed child left.
        QSqlDatabase admin = connectPg(server, "admin", server.path().mid(1));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    }
    // The inner block destroys the handle first, so Qt does not find the connection still in use
    // when it is removed.
    QSqlDatabase::removeDatabase("admin");
}
} // namespace

QSqlDatabase TestBackupKill::openLive(const QString& backend, QString& target)
{
    if (backend == QLatin1String("sqlite")) {
        target = m_dir.filePath("live.db");
        removeDatabase(target);
        QSqlDatabase db = fixtures::openSqlite(target, "live");
        fixtures::createTables(db);
        return db;
    }
    QUrl server(qEnvironmentVariable("MORVANA_TEST_PG_URL"));
    // The process id keeps concurrent test runs apart. Every call reuses the same name, dropping
    // and recreating the database.
    m_pgDatabase = QStringLiteral("morvana_kill_%1").arg(QCoreApplication::applicationPid());
    dropPgDatabase(m_pgDatabase);
    {
        QSqlDatabase admin = connectPg(server, "admin", server.path().mid(1));
        QSqlQuery create(admin);
        if (!create.exec("CREATE DATABASE " + m_pgDatabase))
            qWarning("%s", qPrintable(create.lastError().text()));
    }
    QSqlDatabase::removeDatabase("admin");
    // The URL now points at the new database; this string is the target the child receives.
    server.setPath("/" + m_pgDatabase);
    target = server.toString();
    QSqlDatabase db = connectPg(server, "live", m_pgDatabase);
    QSqlQuery query(db);
    // Creates the tables with the program's own PostgreSQL statements, where the SQLite branch
    // uses the fixtures.
    const PostgresDriver driver(server);
    for (const QString& sql : driver.CreateTableStatements())
        query.exec(sql);
    return db;
}

void TestBackupKill::cleanupTestCase()
{
    if (!m_pgDatabase.isEmpty())
        dropPgDatabase(m_pgDatabase);
}

// Sizes and limits are in bytes. The rows pair a new backup that spans more files than the old one
// with one that spans fewer, so a killed copy must cope with both extra and leftover volumes.
void TestBackupKill::killDuringCopy_data()
{
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<int>("oldLimit"); // volume limit for the previous backup (0: none)
    QTest::addColumn<int>("newSize");
    QTest::addColumn<int>("newLimit");
    QTest::addColumn<bool>("pack"); // packed straight to the drive instead of a packed file copied
    QTest::newRow("one file over one file") << 3000000 << 0 << 6000000 << 0 << false;
    QTest::newRow("volumes over a larger set") << 6000000 << 1000000 << 3500000 << 1000000 << false;
    QTest::newRow("volumes over one file") << 3000000 << 0 << 6000000 << 1500000 << false;
    QTest::newRow("one file over volumes") << 6000000 << 1000000 << 800000 << 1000000 << false;
    QTest::newRow("packed: one file over one file") << 3000000 << 0 << 6000000 << 0 << true;
    QTest::newRow("packed: volumes over one file") << 3000000 << 0 << 6000000 << 1500000 << true;
}

void TestBackupKill::killDuringCopy()
{
    QFETCH(int, oldSize);
    QFETCH(int, oldLimit);
    QFETCH(int, newSize);
    QFETCH(int, newLimit);
    QFETCH(bool, pack);
    const QString drive = m_dir.filePath("drive");
    QDir(drive).removeRecursively();
    QVERIFY(QDir().mkpath(drive));
    // A limit of zero or less stores a null value, which clears the setting so there is no volume
    // limit.
    const auto useLimit = [](int limit) {
        Settings::SetValue(QStringLiteral("Backup/VolumeLimitBytes"), limit > 0 ? QVariant(limit) : QVariant());
    };

    // The previous backup as the program wrote it, kept to be put back before every trial.
    const QByteArray oldBackup = fixtures::zlibCompress(fixtures::pictureBytes(oldSize, 1));
    fixtures::writeFile(m_dir.filePath("old.Zip"), oldBackup);
    useLimit(oldLimit);
    // The old backup is written by the program's own copy, so its file names and split match a
    // real earlier run. It is then snapshotted into `previous`.
    DriveCopy::copyToDrive(m_dir.filePath("old.Zip"), drive);
    QMap<QString, QByteArray> previous;
    // QDir::Hidden also picks up dot-files, so hidden temporaries are part of the snapshot and of
    // the comparisons.
    for (const QString& name : QDir(drive).entryList(QDir::Files | QDir::Hidden))
        previous.insert(name, fixtures::readFile(QDir(drive).filePath(name)));
    // Deletes every file, including those a killed child left behind, then rewrites the snapshot,
    // so each trial starts from the same drive.
    const auto putBackPrevious = [&] {
        for (const QString& name : QDir(drive).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(drive).filePath(name));
        for (auto it = previous.cbegin(); it != previous.cend(); ++it)
            fixtures::writeFile(QDir(drive).filePath(it.key()), it.value());
    };

    fixtures::writeFile(m_dir.filePath("new.bak"), fixtures::pictureBytes(newSize, 2));
    // In the packed rows the child compresses new.bak itself, and the checks below require its
    // output to equal these bytes.
    BackupCompression::compressFile(m_dir.filePath("new.bak"), m_dir.filePath("new.Zip"));
    const QByteArray newBackup = fixtures::readFile(m_dir.filePath("new.Zip"));
    const QStringList arguments = pack ? QStringList{"pack", m_dir.filePath("new.bak"), drive}
                                       : QStringList{"copy", m_dir.filePath("new.Zip"), drive};
    useLimit(newLimit); // the child reads the same settings

    // The backup on the drive as the restore reads it: one file or the volumes end to end.
    const auto kept = [&] {
        // Finds the backup files on the drive and reads them end to end. When no whole backup is
        // there, this throws BackupError, which the loop turns into a failure.
        BackupVolumes::VolumeReader reader(BackupVolumes::findVolumes(drive));
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    };
    // The timing run copies without interruption, so afterwards the drive must already hold
    // exactly the new backup.
    const qint64 duration = timeOf(arguments);
    QCOMPARE(kept(), newBackup);
    const QStringList newFiles = QDir(drive).entryList(QDir::Files | QDir::Hidden);
    // The expected number of files comes from planVolumes for the new size and limit. newFiles
    // then serves as the reference listing after each re-run.
    QCOMPARE(newFiles.size(), int(BackupVolumes::planVolumes(newBackup.size(), newLimit).size()));

    int sawOld = 0, sawNew = 0;
    for (int i = 0; i < kKills; ++i) {
        putBackPrevious();
        // Delays are drawn from [0, 1.2 × duration). With duration 50,000 µs they span 0–59,999
        // µs, and the last sixth of that falls after an uninterrupted run would have ended.
        runAndKill(arguments, QRandomGenerator::global()->bounded(duration * 6 / 5));
        QByteArray now;
        try {
            now = kept();
        } catch (const BackupError& error) {
            QFAIL(qPrintable("the drive holds no whole backup: " + error.reason()));
        }
        QVERIFY2(now == oldBackup || now == newBackup, "the kept backup is neither the old nor the new one");
        (now == oldBackup ? sawOld : sawNew)++;
        // The next copy starts from what was left and ends with the new backup alone.
        if (i % 5 == 0) {
            QProcess child;
            child.start(QStringLiteral(BACKUP_CHILD), arguments);
            QVERIFY(child.waitForFinished(-1) && child.exitCode() == 0);
            QCOMPARE(QDir(drive).entryList(QDir::Files | QDir::Hidden), newFiles);
            QCOMPARE(kept(), newBackup);
        }
    }
    qInfo("killed %d times: old backup kept %d times, new one complete %d times", kKills, sawOld, sawNew);
    // Clears the limit so later rows and tests do not inherit it.
    useLimit(0);
}

void TestBackupKill::killDuringRestore_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << "sqlite";
    // The PostgreSQL row exists only when a server URL is set; otherwise only SQLite is tried.
    if (!qEnvironmentVariableIsEmpty("MORVANA_TEST_PG_URL"))
        QTest::newRow("postgresql") << "postgresql";
}

void TestBackupKill::killDuringRestore()
{
    QFETCH(QString, backend);
    const QString backup = m_dir.filePath("restore.bak");
    const QString pristine = m_dir.filePath("pristine.bak");
    QStringList restoredContent;
    {
        QFile::remove(m_dir.filePath("source.db"));
        QSqlDatabase source = fixtures::openSqlite(m_dir.filePath("source.db"), "source");
        fixtures::createTables(source);
        // The source is filled with different arguments from the live database, so the restored
        // content differs from the old one and a mix of the two would show.
        fixtures::fillTables(source, 10, 4, 100000, 3);
        restoredContent = fixtures::contentOf(source);
        QFile::remove(backup);
        BackupContent::copySqliteDatabase(source, backup);
    }
    QSqlDatabase::removeDatabase("source");

    QString target;
    QStringList oldContent;
    {
        QSqlDatabase live = openLive(backend, target);
        QVERIFY2(live.isOpen(), qPrintable(live.lastError().text()));
        fixtures::fillTables(live, 12, 3, 80000, 4);
        oldContent = fixtures::contentOf(live);
        QFile::remove(pristine);
        // The pristine backup keeps the live database's old content, so every trial can be reset
        // to it.
        BackupRun::backupDatabase(live, pristine);
    }
    QSqlDatabase::removeDatabase("live");
    const QStringList arguments{"restore", target, backup};
    // Resets the target through the program's own restore and reports whether the old content came
    // back. A failed reset fails the trial before any kill.
    const auto resetToOld = [&] {
        QSqlDatabase db = backend == QLatin1String("sqlite") ? fixtures::openSqlite(target, "reset")
                                                             : connectPg(QUrl(target), "reset", m_pgDatabase);
        BackupRun::restoreDatabase(db, pristine);
        const bool old = fixtures::contentOf(db) == oldContent;
        db.close();
        return old;
    };
    // The timing run leaves the restored content behind, which is why each trial resets first.
    const qint64 duration = timeOf(arguments);

    int sawOld = 0, sawRestored = 0;
    for (int i = 0; i < kKills; ++i) {
        QVERIFY(resetToOld());
        // Runs only after resetToOld has returned and its handle is destroyed, so the "reset"
        // connection is no longer in use.
        QSqlDatabase::removeDatabase("reset");
        runAndKill(arguments, QRandomGenerator::global()->bounded(duration * 6 / 5));
        {
            QSqlDatabase db = backend == QLatin1String("sqlite") ? fixtures::openSqlite(target, "check")
                                                                 : connectPg(QUrl(target), "check", m_pgDatabase);
            QVERIFY(db.isOpen());
            if (backend == QLatin1String("sqlite")) {
                QSqlQuery check(db);
                // Only SQLite gets the integrity check; on PostgreSQL the content comparison alone
                // decides.
                QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
                QCOMPARE(check.value(0).toString(), QString("ok"));
            }
            const QStringList content = fixtures::contentOf(db);
            QVERIFY2(content == oldContent || content == restoredContent,
                     "the database holds neither its old nor the restored content");
            (content == oldContent ? sawOld : sawRestored)++;
        }
        // The block has ended and its handle is gone, so the named connection can be removed
        // before the next trial reuses the name.
        QSqlDatabase::removeDatabase("check");
    }
    qInfo("killed %d times: old content %d times, restored content %d times", kKills, sawOld, sawRestored);
}

MORVANA_TEST_MAIN(TestBackupKill)
#include "tst_backup_kill.moc"
