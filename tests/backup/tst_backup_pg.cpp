// Backup and restore of the PostgreSQL database with pg_dump and pg_restore. Runs against the
// server named by MORVANA_TEST_PG_URL (postgresql://user@host:port/dbname) in a database of its own.

#include "BackupFixtures.h"

#include "backup/BackupError.h"
#include "backup/BackupWork.h"
#include "backup/PgBackup.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace PgBackup;

class TestBackupPg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip();
    void refusedArchivesLeaveTheDatabaseAlone_data();
    void refusedArchivesLeaveTheDatabaseAlone();
    void connectionStringQuotesEveryValue();

private:
    QSqlDatabase connect(const QString &name, const QString &database);
    void dropDatabase(const QString &database);

    QUrl m_server;
    QTemporaryDir m_dir;
    QString m_dbName;
    QSqlDatabase m_db;   // the program's live connection
};

QSqlDatabase TestBackupPg::connect(const QString &name, const QString &database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(m_server.host());
    db.setPort(m_server.port(5432));
    db.setUserName(m_server.userName());
    db.setDatabaseName(database);
    db.open();
    return db;
}

void TestBackupPg::dropDatabase(const QString &database)
{
    {
        QSqlDatabase admin = connect("admin", m_server.path().mid(1));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    }
    QSqlDatabase::removeDatabase("admin");
}

void TestBackupPg::initTestCase()
{
    const QString url = qEnvironmentVariable("MORVANA_TEST_PG_URL");
    if (url.isEmpty())
        QSKIP("MORVANA_TEST_PG_URL is not set");
    m_server = QUrl(url);
    m_dbName = QStringLiteral("morvana_backup_test_%1").arg(QCoreApplication::applicationPid());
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
    fixtures::fillTables(m_db, 4, 3, 20000, 7);
}

void TestBackupPg::cleanupTestCase()
{
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = {};
    QSqlDatabase::removeDatabase("live");
    dropDatabase(m_dbName);
    dropDatabase(m_dbName + "_other");
}

void TestBackupPg::roundTrip()
{
    const QStringList before = fixtures::contentOf(m_db);
    QVERIFY(before.size() > 20);
    BackupWork::backupDatabase(m_db, m_dir.filePath("pg.bak"));
    validatePostgresBackup(m_dir.filePath("pg.bak"));

    QSqlQuery change(m_db);
    QVERIFY(change.exec("DELETE FROM Images WHERE id % 2 = 0"));
    QVERIFY(change.exec("UPDATE Customer SET nf = 'edited' WHERE id = 1"));
    fixtures::fillTables(m_db, 2, 1, 500, 99);
    QVERIFY(fixtures::contentOf(m_db) != before);

    BackupWork::restoreDatabase(m_db, m_dir.filePath("pg.bak"));
    QCOMPARE(fixtures::contentOf(m_db), before);
    // The identity continues after the restored ids.
    QVERIFY2(change.exec("INSERT INTO Customer(name, family, nf, phone, mobail) VALUES ('a','b','a b','1','2')"
                         " RETURNING id") && change.next(), qPrintable(change.lastError().text()));
    QCOMPARE(change.value(0).toInt(), 5);
    QVERIFY(change.exec("DELETE FROM Customer WHERE id = 5"));
}

void TestBackupPg::refusedArchivesLeaveTheDatabaseAlone_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("reason");

    // A real archive of another database: valid, but not this program's tables.
    const QString other = m_dbName + "_other";
    {
        QSqlDatabase admin = connect("admin", m_server.path().mid(1));
        QSqlQuery(admin).exec("CREATE DATABASE " + other);
    }
    QSqlDatabase::removeDatabase("admin");
    {
        QSqlDatabase db = connect("other", other);
        QSqlQuery(db).exec("CREATE TABLE notes(id integer PRIMARY KEY, body text)");
        ConnectionParams params = ConnectionParams::of(db);
        backupPostgres(params, m_dir.filePath("other.bak"));
    }
    QSqlDatabase::removeDatabase("other");

    QTest::newRow("random bytes") << fixtures::pictureBytes(5000, 1) << "pg_restore failed";
    QTest::newRow("empty file") << QByteArray() << "pg_restore failed";
    QTest::newRow("SQLite database") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0')
                                     << "pg_restore failed";
    QTest::newRow("archive of another database") << fixtures::readFile(m_dir.filePath("other.bak"))
                                                 << "no table customer";
}

void TestBackupPg::refusedArchivesLeaveTheDatabaseAlone()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, reason);
    const QStringList before = fixtures::contentOf(m_db);
    fixtures::writeFile(m_dir.filePath("bad.bak"), archive);
    try {
        restorePostgres(m_db, m_dir.filePath("bad.bak"));
        QFAIL("a bad archive was restored");
    } catch (const BackupError &error) {
        QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
    }
    QCOMPARE(fixtures::contentOf(m_db), before);
}

void TestBackupPg::connectionStringQuotesEveryValue()
{
    ConnectionParams params;
    params.host = "127.0.0.1";
    params.port = 5432;
    params.user = "o'brien";
    params.database = "Morvana' host=elsewhere \\";
    params.password = "secret";
    QCOMPARE(params.connectionString(),
             QString("host='127.0.0.1' port='5432' user='o\\'brien' dbname='Morvana\\' host=elsewhere \\\\'"));
    QVERIFY(!params.connectionString().contains("secret"));
}

QTEST_GUILESS_MAIN(TestBackupPg)
#include "tst_backup_pg.moc"
