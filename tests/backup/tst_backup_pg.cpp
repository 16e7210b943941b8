// Backup and restore of the PostgreSQL database through the program's own connection: the backup is
// the SQLite file of the three tables' rows, the restore loads them back. Runs against the server
// named by MORVANA_TEST_PG_URL (postgresql://user@host:port/dbname) in a database of its own.

#include "BackupFixtures.h"

#include "backup/BackupError.h"
#include "backup/BackupRun.h"
#include "backup/BackupContent.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Runs against one database per process on the server from MORVANA_TEST_PG_URL. Every test works
// through the single live connection m_db and must leave it holding the backed-up content.
class TestBackupPg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip();
    void refusedArchivesLeaveTheDatabaseAlone_data();
    void refusedArchivesLeaveTheDatabaseAlone();

private:
    // Connects with the host, user and port from m_server (5432 by default) and no password.
    // Callers check isOpen().
    QSqlDatabase connect(const QString& name, const QString& database);
    void dropDatabase(const QString& database);

    QUrl m_server;
    QTemporaryDir m_dir;
    QString m_dbName;
    QSqlDatabase m_db; // the program's live connection
};

QSqlDatabase TestBackupPg::connect(const QString& name, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(m_server.host());
    db.setPort(m_server.port(5432));
    db.setUserName(m_server.userName());
    db.setDatabaseName(database);
    db.open();
    return db;
}

void TestBackupPg::dropDatabase(const QString& database)
{
    {
        // Connects to the database named in the URL path, because PostgreSQL cannot drop the
        // database a session is connected to.
        QSqlDatabase admin = connect("admin", m_server.path().mid(1));
        // IF EXISTS makes the drop harmless when there is nothing to drop. WITH (FORCE) ends any
        // sessions still connected.
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    }
    QSqlDatabase::removeDatabase("admin");
}

void TestBackupPg::initTestCase()
{
    const QString url = qEnvironmentVariable("MORVANA_TEST_PG_URL");
    // Skipping here skips the whole test case. cleanupTestCase then finds m_db invalid and
    // returns.
    if (url.isEmpty())
        QSKIP("MORVANA_TEST_PG_URL is not set");
    m_server = QUrl(url);
    m_dbName = QStringLiteral("morvana_backup_test_%1").arg(QCoreApplication::applicationPid());
    // Clears anything an earlier run with the same process id left behind.
    dropDatabase(m_dbName);
    {
        QSqlDatabase admin = connect("admin", m_server.path().mid(1));
        QVERIFY2(admin.isOpen(), qPrintable(admin.lastError().text()));
        QSqlQuery create(admin);
        QVERIFY2(create.exec("CREATE DATABASE " + m_dbName), qPrintable(create.lastError().text()));
    }
    QSqlDatabase::removeDatabase("admin");
    m_db = connect("live", m_dbName);
    QVERIFY2(m_db.isOpen(), qPrintable(m_db.lastError().text()));
    fixtures::createTables(m_db);
    // roundTrip's expected next id of 5 rests on the restored Customer ids ending at 4.
    fixtures::fillTables(m_db, 4, 3, 20000, 7);
}

void TestBackupPg::cleanupTestCase()
{
    if (!m_db.isValid())
        return;
    m_db.close();
    // Releases the handle before removeDatabase, so the connection is no longer in use when it is
    // removed.
    m_db = {};
    QSqlDatabase::removeDatabase("live");
    dropDatabase(m_dbName);
}

void TestBackupPg::roundTrip()
{
    const QStringList before = fixtures::contentOf(m_db);
    QVERIFY(before.size() > 20);
    BackupRun::backupDatabase(m_db, m_dir.filePath("pg.bak"));
    BackupContent::validate(m_dir.filePath("pg.bak"));

    QSqlQuery change(m_db);
    QVERIFY(change.exec("DELETE FROM Images WHERE id % 2 = 0"));
    QVERIFY(change.exec("UPDATE Customer SET nf = 'edited' WHERE id = 1"));
    fixtures::fillTables(m_db, 2, 1, 500, 99);
    QVERIFY(fixtures::contentOf(m_db) != before);

    // Restores over the same open connection the program uses, not over a fresh one.
    BackupRun::restoreDatabase(m_db, m_dir.filePath("pg.bak"));
    QCOMPARE(fixtures::contentOf(m_db), before);
    // The identity continues after the restored ids.
    QVERIFY2(change.exec("INSERT INTO Customer(name, family, nf, phone, mobail) VALUES ('a','b','a b','1','2')"
                         " RETURNING id")
                 && change.next(),
             qPrintable(change.lastError().text()));
    // Rows added after the backup had taken higher ids. Getting 5 shows the identity continues
    // after the restored maximum of 4.
    QCOMPARE(change.value(0).toInt(), 5);
    // Removes the probe row, so m_db again holds exactly the restored content for the next test.
    QVERIFY(change.exec("DELETE FROM Customer WHERE id = 5"));
}

void TestBackupPg::refusedArchivesLeaveTheDatabaseAlone_data()
{
    // Each row pairs an archive file with the text the refusal must contain. An empty reason
    // matches any refusal.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("reason");

    // Backups made by pg_dump (custom and plain format) are no longer backups of this program.
    const QByteArray script = "CREATE TABLE public.customer (id integer);\n"
                              "COPY (SELECT 1) TO PROGRAM 'touch /tmp/morvana-pg-restore-ran';\n";
    QTest::newRow("random bytes") << fixtures::pictureBytes(5000, 1) << "not an SQLite database";
    QTest::newRow("empty file") << QByteArray() << "not an SQLite database";
    // A valid SQLite header over zeroed bytes may be refused for any reason, hence the empty text.
    QTest::newRow("SQLite header, nothing behind")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0') << "";
    // The appended script includes a COPY TO PROGRAM. Both pg_dump rows must be refused as not
    // SQLite, so their SQL never runs.
    QTest::newRow("pg_dump custom archive")
        << QByteArray("PGDMP\x01\x0e\x00\x04\x08\x01\x01", 12) + script << "not an SQLite database";
    QTest::newRow("pg_dump plain script")
        << "--\n-- PostgreSQL database dump\n--\n" + script << "not an SQLite database";
}

void TestBackupPg::refusedArchivesLeaveTheDatabaseAlone()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, reason);
    const QStringList before = fixtures::contentOf(m_db);
    fixtures::writeFile(m_dir.filePath("bad.bak"), archive);
    try {
        BackupRun::restoreDatabase(m_db, m_dir.filePath("bad.bak"));
        QFAIL("a bad archive was restored");
    } catch (const BackupError& error) {
        QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
    }
    // After a refusal the database must be untouched, not partly loaded.
    QCOMPARE(fixtures::contentOf(m_db), before);
}

MORVANA_GUILESS_TEST_MAIN(TestBackupPg)
#include "tst_backup_pg.moc"
