// Backup and restore of the SQLite database through the open connection, and the restore's
// refusals: whatever is wrong with the backup file, the database stays as it was.

#include "BackupFixtures.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupRun.h"
#include "data/DatabaseDriver.h"
#include "data/SchemaUpgrade.h"
#include "backup/BackupContent.h"
#include "platform/SearchKey.h"
#include "testutils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace BackupCompression;
using namespace BackupContent;

class TestBackupRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roundTripThroughTheOpenConnection();
    void refusedBackupsLeaveTheDatabaseAlone_data();
    void refusedBackupsLeaveTheDatabaseAlone();
    void restoreCorpus();
    void searchKeysStayOutOfTheBackup();
    void workingFolder_data();
    void workingFolder();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    /// The restore path as the program runs it: decompress, then validate and restore.
    void restoreFrom(const QString& zipPath);

    QTemporaryDir m_dir;
    QSqlDatabase m_db; // the program's live connection
    QByteArray m_goodBackup; // compressed backup of a small database of this program
};

void TestBackupRestore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSqlDatabase source = fixtures::openSqlite(path("source.db"), "source");
    fixtures::createTables(source);
    fixtures::fillTables(source, 3, 2, 3000, 1);
    copySqliteDatabase(source, path("good.bak"));
    source.close();
    source = {};
    QSqlDatabase::removeDatabase("source");
    compressFile(path("good.bak"), path("good.Zip"));
    m_goodBackup = fixtures::readFile(path("good.Zip"));
}

void TestBackupRestore::init()
{
    QFile::remove(path("live.db"));
    m_db = fixtures::openSqlite(path("live.db"), "live");
    QVERIFY(m_db.isOpen());
    fixtures::createTables(m_db);
    fixtures::fillTables(m_db, 4, 3, 20000, 7);
}

void TestBackupRestore::cleanup()
{
    m_db.close();
    m_db = {};
    QSqlDatabase::removeDatabase("live");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path("live.db") + suffix);
}

namespace {
/// The columns of a table in the file behind `db`, generated ones included.
QStringList columnsOf(QSqlDatabase& db, const char* table)
{
    QSqlQuery query(db);
    query.exec(
        QStringLiteral("SELECT lower(name) FROM pragma_table_xinfo('%1') ORDER BY cid").arg(QLatin1String(table)));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

/// Every search key of `db` compared with the program's key of its text: the mismatches.
QStringList wrongKeys(QSqlDatabase& db)
{
    QStringList wrong;
    QSqlQuery query(db);
    for (const Schema::Table& table : Schema::kTables) {
        for (const Schema::KeyColumn& key : table.keys) {
            query.exec(QStringLiteral("SELECT id, %1, %2 FROM %3")
                           .arg(QLatin1String(key.source), QLatin1String(key.name), QLatin1String(table.name)));
            while (query.next()) {
                if (query.value(2).toString() != SearchKey(query.value(1).toString()))
                    wrong << QStringLiteral("%1 %2.%3")
                                 .arg(query.value(0).toString(), QLatin1String(table.name), QLatin1String(key.name));
            }
        }
    }
    return wrong;
}
} // namespace

void TestBackupRestore::searchKeysStayOutOfTheBackup()
{
    // The live database with the program's whole schema, search keys included.
    SchemaUpgrade::Run(*DatabaseDriver::ForConnection(m_db), m_db);
    QSqlQuery older(m_db);
    QVERIFY(older.exec(QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) "
                                      "VALUES ('علي', 'كاظمي', 'علي كاظمي', '۰۲۱', '٠٩١٢٠٠٠٠٠٠٠')")));
    QVERIFY(columnsOf(m_db, "Customer").contains(QStringLiteral("name_key")));
    const QStringList before = fixtures::contentOf(m_db);

    // The backup holds the data columns only, as backups always have, and no index of a key.
    BackupRun::backupDatabase(m_db, path("keys.bak"));
    BackupContent::validate(path("keys.bak"));
    {
        QSqlDatabase bak = fixtures::openSqlite(path("keys.bak"), "keys-bak");
        for (const Schema::Table& table : Schema::kTables) {
            QStringList data;
            for (const Schema::Column& c : table.columns)
                data << QString::fromLatin1(c.name).toLower();
            QCOMPARE(columnsOf(bak, table.name), data);
        }
        QSqlQuery indexes(bak);
        QVERIFY(indexes.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name LIKE '%search%'")));
        QVERIFY(indexes.next());
        QCOMPARE(indexes.value(0).toInt(), 0);
        bak.close();
    }
    QSqlDatabase::removeDatabase("keys-bak");
    compressFile(path("keys.bak"), path("keys.Zip"));

    // Restored, the rows get their keys from the database they go into: this backup's, and one of
    // a database that never had keys.
    QVERIFY(older.exec(QStringLiteral("DELETE FROM Customer")));
    restoreFrom(path("keys.Zip"));
    QCOMPARE(fixtures::contentOf(m_db), before);
    QCOMPARE(wrongKeys(m_db), QStringList());
    QVERIFY(older.exec(
        QStringLiteral("SELECT count(*) FROM Customer WHERE name_key = 'علی' AND mobail_key = '09120000000'")));
    QVERIFY(older.next());
    QCOMPARE(older.value(0).toInt(), 1);

    fixtures::writeFile(path("good.Zip"), m_goodBackup);
    restoreFrom(path("good.Zip"));
    QVERIFY(older.exec(QStringLiteral("SELECT count(*) FROM Customer")));
    QVERIFY(older.next());
    QCOMPARE(older.value(0).toInt(), 3);
    QCOMPARE(wrongKeys(m_db), QStringList());
}

void TestBackupRestore::restoreFrom(const QString& zipPath)
{
    QFile::remove(path("restore.bak"));
    decompressFile(zipPath, path("restore.bak"));
    BackupRun::restoreDatabase(m_db, path("restore.bak"));
}

void TestBackupRestore::roundTripThroughTheOpenConnection()
{
    const QStringList before = fixtures::contentOf(m_db);
    QVERIFY(before.size() > 20);
    // A prepared statement, like the data module's datasets hold, must keep working.
    QSqlQuery byMobile(m_db);
    QVERIFY(byMobile.prepare("SELECT id, nf FROM Customer WHERE mobail = ?"));

    BackupRun::backupDatabase(m_db, path("live.bak"));
    QVERIFY(!QFile::exists(path("live.bak-journal")) && !QFile::exists(path("live.bak-wal")));
    BackupContent::validate(path("live.bak"));
    compressFile(path("live.bak"), path("live.Zip"));

    // Change everything after the backup: deletions, new rows (ids move on), an edit.
    QSqlQuery change(m_db);
    QVERIFY(change.exec("DELETE FROM Images WHERE id % 2 = 0"));
    QVERIFY(change.exec("DELETE FROM Customer WHERE id = 2"));
    QVERIFY(change.exec("UPDATE Customer SET nf = 'edited' WHERE id = 1"));
    fixtures::fillTables(m_db, 2, 1, 500, 99);
    QVERIFY(fixtures::contentOf(m_db) != before);

    restoreFrom(path("live.Zip"));

    QCOMPARE(fixtures::contentOf(m_db), before);
    // New rows continue after the restored ids, not after the ones given out since the backup.
    QVERIFY(change.exec("INSERT INTO Customer(name, family, nf, phone, mobail) VALUES ('a','b','a b','1','2')"));
    QCOMPARE(change.lastInsertId().toInt(), 5);
    QVERIFY(change.exec("PRAGMA integrity_check") && change.next());
    QCOMPARE(change.value(0).toString(), QString("ok"));
    byMobile.addBindValue(QStringLiteral("0912%1").arg(7000 + 3, 7, 10, QLatin1Char('0')));
    QVERIFY(byMobile.exec() && byMobile.next());
    QCOMPARE(byMobile.value(0).toInt(), 4);
}

void TestBackupRestore::refusedBackupsLeaveTheDatabaseAlone_data()
{
    QTest::addColumn<QByteArray>("file"); // the backup file on the drive; empty: none there
    QTest::addColumn<QString>("reason");

    QByteArray corrupted = m_goodBackup;
    corrupted[corrupted.size() / 2] = char(corrupted[corrupted.size() / 2] ^ 0x01);

    auto compressedFile = [&](const QByteArray& content) { return fixtures::zlibCompress(content); };
    auto backupOf = [&](const QStringList& statements) {
        const QString name = QStringLiteral("other%1").arg(qHash(statements.join(';')));
        {
            QSqlDatabase other = fixtures::openSqlite(path(name + ".db"), name);
            QSqlQuery q(other);
            for (const QString& sql : statements)
                q.exec(sql);
            copySqliteDatabase(other, path(name + ".bak"));
        }
        QSqlDatabase::removeDatabase(name);
        return compressedFile(fixtures::readFile(path(name + ".bak")));
    };
    const QByteArray goodBak = fixtures::readFile(path("good.bak"));
    QByteArray damagedDatabase = goodBak; // a table page of the database overwritten
    damagedDatabase.replace(4096 + 8, 600, QByteArray(600, '\x7f'));

    QTest::newRow("missing file") << QByteArray() << "cannot open";
    QTest::newRow("ZIP archive") << QByteArray("PK\x03\x04\x0a\x00\x00\x00\x00\x00", 10) + m_goodBackup << "header";
    QTest::newRow("truncated stream") << m_goodBackup.left(m_goodBackup.size() - 100) << "truncated";
    QTest::newRow("one corrupted byte") << corrupted << "";
    QTest::newRow("valid stream of random bytes")
        << compressedFile(fixtures::pictureBytes(100000, 5)) << "not an SQLite database";
    QTest::newRow("backup of another SQLite database")
        << backupOf({"CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)", "INSERT INTO notes(body) VALUES ('x')"})
        << "no table Customer";
    QTest::newRow("a table lacks a column")
        << backupOf({"CREATE TABLE Customer(id INTEGER PRIMARY KEY, name, family, nf, phone)",
                     "CREATE TABLE Image_info(id INTEGER PRIMARY KEY, Radif_customer, DDate, Description)",
                     "CREATE TABLE Images(id INTEGER PRIMARY KEY, radif_info, fldfile)"})
        << "no column mobail";
    QTest::newRow("a view in place of a table")
        << backupOf({"CREATE TABLE Customer(id INTEGER PRIMARY KEY, name, family, nf, phone, mobail)",
                     "CREATE TABLE Image_info(id INTEGER PRIMARY KEY, Radif_customer, DDate, Description)",
                     "CREATE VIEW Images AS SELECT 1 AS id, 2 AS radif_info, x'00' AS fldfile"})
        << "no table Images";
    QTest::newRow("damaged database inside a valid stream") << compressedFile(damagedDatabase) << "";
}

void TestBackupRestore::refusedBackupsLeaveTheDatabaseAlone()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    const QStringList before = fixtures::contentOf(m_db);
    const QString zipPath = path("drive.Zip");
    QFile::remove(zipPath);
    if (!file.isEmpty())
        fixtures::writeFile(zipPath, file);
    try {
        restoreFrom(zipPath);
        QFAIL("the restore accepted a bad backup");
    } catch (const BackupError& error) {
        QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
    }
    QCOMPARE(fixtures::contentOf(m_db), before);
}

void TestBackupRestore::restoreCorpus()
{
    // The inputs the restore fuzzer kept: none may crash or be taken for a good backup, except
    // those that are one (then the database gets their content and must stay sound).
    const QString corpus = qEnvironmentVariable("MORVANA_TEST_DATA") + "/restore-corpus";
    if (!QDir(corpus).exists())
        QSKIP("no restore corpus (MORVANA_TEST_DATA unset)");
    int inputs = 0;
    for (QDirIterator it(corpus, QDir::Files); it.hasNext();) {
        ++inputs;
        try {
            restoreFrom(it.next());
        } catch (const BackupError&) { }
        QSqlQuery check(m_db);
        QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
        QCOMPARE(check.value(0).toString(), QString("ok"));
    }
    QVERIFY(inputs > 0);
}

void TestBackupRestore::workingFolder_data()
{
    QTest::addColumn<bool>("programFolderUsable");
    QTest::newRow("beside the program") << true;
    QTest::newRow("program folder not writable: the user's data folder") << false;
}

void TestBackupRestore::workingFolder()
{
    QFETCH(bool, programFolderUsable);
    QTemporaryDir root;
    fixtures::writeFile(root.filePath("file"), "x");
    // A folder below a plain file can never be created, whoever runs the test.
    const QString program = programFolderUsable ? root.filePath("program") : root.filePath("file/program");
    const QString data = root.filePath("data");
    const QString folder = BackupRun::prepareWorkingFolder(program, data);
    QCOMPARE(folder, programFolderUsable ? program + "/BackUp" : data + "/Morvana/BackUp");
    QVERIFY(QFileInfo(folder).isDir());

    fixtures::writeFile(folder + "/Backup_Morvana.bak", "old");
    fixtures::writeFile(folder + "/Backup_Morvana.Zip", "old");
    fixtures::writeFile(folder + "/.Backup_Morvana.Zip.a1B2c3", "left by a killed run");
    fixtures::writeFile(folder + "/.Backup_Morvana.bak.partial", "left by a killed run");
    fixtures::writeFile(folder + "/other", "kept");
    BackupRun::removeWorkingFiles(folder);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"other"});
    BackupRun::removeWorkingFiles(folder); // nothing to remove is fine
}

MORVANA_GUILESS_TEST_MAIN(TestBackupRestore)
#include "tst_backup_restore.moc"
