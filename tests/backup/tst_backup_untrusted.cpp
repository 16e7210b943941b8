// The restore never trusts its file: hostile backups are refused with the database unchanged, text
// that looks like SQL is stored as text, a backup moves between SQLite and PostgreSQL with its ids,
// and a lock held elsewhere ends the restore within its bound. Every case runs on each backend, on a
// database with the program's own tables.

#include "BackupFixtures.h"
#include "BlobBuilder.h"
#include "testutils.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupRun.h"
#include "backup/BackupContent.h"
#include "data/SqliteDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

/// The backup a SQLite database of the program's own tables and indexes makes, with `statements`
/// run on the backup file afterwards (each may change rows, the schema or the checks): a file made
/// or changed by someone else.
QByteArray backupOf(const QString& folder, const QString& name, const QStringList& tables,
                    const QStringList& statements)
{
    // Each backup gets its own database and backup file named after the case. Both are removed
    // first, so rows or changes left by an earlier run or case cannot leak into this one.
    const QString dbPath = QDir(folder).filePath(name + ".db");
    const QString bakPath = QDir(folder).filePath(name + ".bak");
    QFile::remove(dbPath);
    QFile::remove(bakPath);
    {
        // The inner block ends the connection and driver objects before removeDatabase below,
        // because Qt's removeDatabase expects no QSqlDatabase copy of that connection to be alive.
        QSqlDatabase db = fixtures::openSqlite(dbPath, name);
        const SqliteDriver driver(dbPath);
        // The program's indexes go in with its tables, so a case that adds an index adds it beside
        // the expected ones rather than in their place.
        for (const QString& sql : tables + driver.CreateIndexStatements())
            testutils::RunSql(db, sql);
        fixtures::fillTables(db, 3, 2, 3000, 1);
        // The copy is taken before any of the statements run, so the statements act on the copy
        // alone and the source database stays as filled.
        BackupContent::copySqliteDatabase(db, bakPath);
    }
    QSqlDatabase::removeDatabase(name);
    {
        // A second connection name keeps the backup file's connection apart from the one just
        // removed.
        QSqlDatabase bak = QSqlDatabase::addDatabase("QSQLITE", name + "-bak");
        bak.setDatabaseName(bakPath);
        // If the backup file cannot be opened, the case gets an empty byte array as its file.
        if (!bak.open())
            return {};
        for (const QString& sql : statements)
            testutils::RunSql(bak, sql);
        bak.close();
    }
    QSqlDatabase::removeDatabase(name + "-bak");
    return fixtures::readFile(bakPath);
}

/// A blob literal of SQL.
QString blobLiteral(const QByteArray& bytes)
{
    // Each byte becomes two hex digits, e.g. the bytes 0xc3 0x80 give x'c380', so any byte, NUL
    // included, goes into a statement without quoting problems.
    return "x'" + QString::fromLatin1(bytes.toHex()) + "'";
}

QStringList programTables()
{
    // These are the program's CREATE TABLE statements, used for both the hostile files and the
    // ordinary ones. The driver is built with an empty path only to get them.
    return SqliteDriver(QString()).CreateTableStatements();
}

} // namespace

// Each slot with a _data companion runs once per row that companion adds. Those rows name a
// backend, so those cases run on SQLite and, when a server is available, on PostgreSQL.
class TestBackupUntrusted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileBackupsAreRefused_data();
    void hostileBackupsAreRefused();
    void backupAfterForeignObjectsRestores_data();
    void backupAfterForeignObjectsRestores();
    void unreachableRowsAreLeftOut_data() { testutils::AddBackendRows(); }
    void unreachableRowsAreLeftOut();
    void textThatIsSqlIsStoredAsText_data() { testutils::AddBackendRows(); }
    void textThatIsSqlIsStoredAsText();
    void sqliteToPostgresAndBack();
    void lockHeldElsewhereEndsTheRestore_data() { testutils::AddBackendRows(); }
    void lockHeldElsewhereEndsTheRestore();

private:
    /// The restore as the window runs it: the file on the drive is decompressed into the working
    /// folder, then checked and loaded.
    void restore(DataModule& dm, const QByteArray& backupFile);
    /// A folder the database server may write to, for the marker a command run by SQL would leave.
    QString markerPath() const { return m_dir.filePath("open/ran"); }

    // Holds every file the tests write: backup copies, compressed files and the marker folder.
    // QTemporaryDir deletes it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestBackupUntrusted::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The marker folder must exist before any case runs, because a COPY ... TO PROGRAM 'touch' run
    // by a server could only leave its file in a folder that exists.
    QVERIFY(QDir().mkpath(m_dir.filePath("open")));
    // With Qt's permission flags, the temporary folder becomes readable and searchable by everyone
    // and the open folder writable by everyone. A PostgreSQL server running as another user could
    // therefore create the marker if a hostile statement ever ran, and the test can prove it did
    // not.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(m_dir.filePath("open"), QFileDevice::Permissions(0x7777));
}

void TestBackupUntrusted::restore(DataModule& dm, const QByteArray& backupFile)
{
    // The file goes through the same compressed form as a backup on the drive, so decompression is
    // part of every restore tested here.
    const QString zip = m_dir.filePath("drive.Zip");
    const QString bak = m_dir.filePath("Backup_Morvana.bak");
    fixtures::writeFile(zip, fixtures::zlibCompress(backupFile));
    // The previous case's decompressed file is removed first, so nothing of it can be restored in
    // place of this one.
    QFile::remove(bak);
    BackupCompression::decompressFile(zip, bak);
    // Restores into the data module's own connection; a refusal shows up as a BackupError thrown
    // from here.
    BackupRun::restoreDatabase(testutils::ProgramDb(dm), bak);
}

void TestBackupUntrusted::hostileBackupsAreRefused_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QByteArray>("file");
    // The reason is matched with QRegularExpression against the error's reason, which is why the
    // dots in the patterns below are escaped.
    QTest::addColumn<QString>("reason"); // a pattern

    const QString folder = m_dir.path();
    const QString marker = markerPath();
    const QStringList tables = programTables();
    // Every hostile file starts as a valid backup of the program's tables with rows, and only the
    // given statements make it hostile.
    const auto changed = [&](const char* name, const QStringList& statements) {
        return backupOf(folder, QString::fromLatin1(name), tables, statements);
    };
    // The picture is framed for a 1x1 image, but its stream is replaced by
    // fixtures::pictureBytes(200000, 4), more than that declared size allows.
    blobtest::BlobRecipe onePixel{QImage(1, 1, QImage::Format_RGB32)};
    onePixel.stream = fixtures::pictureBytes(200000, 4);
    const QByteArray onePixelBlob = onePixel.build();
    QStringList wrongType = tables;
    // Only the statement holding this column definition changes, and the expected reason names
    // Customer.phone. The file is built from these tables with no statements run afterwards.
    wrongType.last().replace("phone TEXT NOT NULL", "phone INTEGER NOT NULL");
    // If this text were ever executed on a PostgreSQL server, it would create a table and run a
    // shell command that creates the marker. Each case checks that the marker is absent.
    const QByteArray sql = "CREATE TABLE Customer(id integer);\n"
                           "COPY (SELECT 1) TO PROGRAM 'touch "
        + marker.toUtf8() + "';\n";

    // 2147483648 is 2^31 and 4294967299 is 2^32 + 3, both just beyond 32-bit ids. The 10 million
    // characters come from hex(), which writes two digits for each of zeroblob's 5000000 bytes;
    // ignore_check_constraints lets that update past the table's checks. The NUL case holds 2 +
    // 1000000 = 1000002 bytes.
    const QList<std::tuple<const char*, QByteArray, QString>> cases{
        {"id above 2^31", changed("id31", {"UPDATE Customer SET id = 2147483648 WHERE id = 1"}), "Customer\\.id "},
        {"id above 2^32", changed("id32", {"UPDATE Image_info SET id = 4294967299 WHERE id = 1"}), "Image_info\\.id "},
        {"negative id", changed("idneg", {"UPDATE Images SET id = -5 WHERE id = 1"}), "Images\\.id "},
        {"reference above 2^32", changed("ref32", {"UPDATE Images SET radif_info = 4294967299 WHERE id = 2"}),
         "Images\\.radif_info"},
        {"text in an id column", changed("reftext", {"UPDATE Image_info SET Radif_customer = 'x' WHERE id = 2"}),
         "Image_info\\.Radif_customer"},
        {"raised sequence", changed("seq", {"UPDATE sqlite_sequence SET seq = 4294967295 WHERE name = 'Customer'"}),
         "sequence of Customer"},
        {"AFTER INSERT trigger",
         changed("trigger", {"CREATE TRIGGER wipe AFTER INSERT ON Images BEGIN DELETE FROM Image_info; END"}),
         "trigger wipe"},
        {"view", changed("view", {"CREATE VIEW everyone AS SELECT * FROM Customer"}), "view everyone"},
        {"name of 10 million characters",
         changed("longname",
                 {"PRAGMA ignore_check_constraints = ON",
                  "UPDATE Customer SET name = hex(zeroblob(5000000)) WHERE id = 1"}),
         "damaged|Customer\\.name"},
        {"extra table", changed("extra", {"CREATE TABLE notes(body TEXT)"}), "extra table notes"},
        {"wrong column type", backupOf(folder, "type", wrongType, {}), "Customer\\.phone has the wrong type"},
        {"index on an expression", changed("exprindex", {"CREATE INDEX odd ON Customer (lower(name))"}), "index .*odd"},
        {"pg_dump archive", QByteArray("PGDMP\x01\x0e\x00\x04\x08\x01\x01", 12) + sql, "not an SQLite database"},
        {"SQL script", QByteArray("--\n-- PostgreSQL database dump\n--\n") + sql, "not an SQLite database"},
        // Texts whose characters SQLite's length() does not all count.
        {"name of 1,000,002 bytes after a NUL",
         changed("nul", {"UPDATE Customer SET name = CAST(x'6100' || zeroblob(1000000) AS TEXT) WHERE id = 1"}),
         "Customer\\.name"},
        {"description of continuation bytes",
         changed("continuation",
                 {"UPDATE Image_info SET Description = CAST(x'c3' || " + blobLiteral(QByteArray(5000, '\x80'))
                  + " AS TEXT) WHERE id = 2"}),
         "Image_info\\.Description"},
        // Pictures not framed as the program frames them, or larger than their declared size allows.
        {"picture of zeros", changed("zeros", {"UPDATE Images SET fldfile = zeroblob(100000) WHERE id = 1"}),
         "picture 1 of Images"},
        {"picture cut short",
         changed("cut", {"UPDATE Images SET fldfile = substr(fldfile, 1, length(fldfile) - 10) WHERE id = 2"}),
         "picture 2 of Images"},
        {"one pixel with a large stream",
         changed("onepixel", {"UPDATE Images SET fldfile = " + blobLiteral(onePixelBlob) + " WHERE id = 3"}),
         "picture 3 of Images"},
        // References.
        {"record without its customer", changed("orphanrecord", {"DELETE FROM Customer WHERE id = 1"}),
         "picture record without its customer"},
        {"picture without its record", changed("orphanpicture", {"DELETE FROM Image_info WHERE id = 1"}),
         "picture without its record"},
        {"second picture of one record",
         changed("second",
                 {"INSERT INTO Images (radif_info, fldfile) SELECT radif_info, fldfile FROM Images WHERE id = 1"}),
         "record with more than one picture"},
    };
    // SQLite always runs; PostgreSQL rows are added only when a server is configured.
    QStringList backends{"sqlite"};
    if (testutils::PostgresAvailable())
        backends << "postgresql";
    for (const QString& backend : std::as_const(backends)) {
        // Row names read like "sqlite: view", so a failure names both the backend and the case.
        for (const auto& [name, file, reason] : cases)
            QTest::addRow("%s: %s", qPrintable(backend), name) << backend << file << reason;
    }
}

void TestBackupUntrusted::hostileBackupsAreRefused()
{
    QFETCH(QString, backend);
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    auto dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    // The live database holds its own rows, different from the file's, so an unchanged content
    // list shows the refusal left nothing of the file behind.
    fixtures::fillTables(db, 4, 2, 2000, 7);
    const QStringList before = fixtures::contentOf(db);

    try {
        // Reaching QFAIL means the restore returned normally, which fails the case; an exception
        // other than BackupError also fails it.
        restore(*dm, file);
        QFAIL("the restore accepted a hostile backup");
    } catch (const BackupError& error) {
        // The actual reason is printed when it does not match, so a refusal for the wrong cause
        // fails with its own message.
        QVERIFY2(error.reason().contains(QRegularExpression(reason)), qPrintable(error.reason()));
    }
    QCOMPARE(fixtures::contentOf(db), before);
    // The marker would exist only if some SQL text in the file had run on the server.
    QVERIFY(!QFile::exists(markerPath()));
    // The next picture save goes where it belongs: nothing of the file stayed behind.
    fixtures::fillTables(db, 1, 1, 100, 8);
    // Adding one customer, one record and one picture gives exactly three more entries, showing
    // the tables still take rows after the refused restore.
    QCOMPARE(fixtures::contentOf(db).size(), before.size() + 3);
}

void TestBackupUntrusted::backupAfterForeignObjectsRestores_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QStringList>("statements");
    const QList<std::tuple<const char*, QStringList, bool>> cases{
        // name, statements, on PostgreSQL too
        {"ANALYZE", {"ANALYZE"}, true},
        {"PRAGMA optimize", {"PRAGMA optimize=0x10002"}, false},
        {"user index on an expression", {"CREATE INDEX user_lower ON Customer (lower(name))"}, true},
        {"user unique index", {"CREATE UNIQUE INDEX user_unique ON Image_info (id, DDate)"}, true},
        {"user trigger", {"CREATE TRIGGER user_stamp AFTER UPDATE ON Customer BEGIN SELECT 1; END"}, false},
        {"user view and table",
         {"CREATE VIEW user_everyone AS SELECT * FROM Customer", "CREATE TABLE user_notes(body TEXT)"},
         true},
        {"full-text table",
         {"CREATE VIRTUAL TABLE user_search USING fts5(body)", "INSERT INTO user_search VALUES ('x')"},
         false},
    };
    for (const QString& backend : testutils::AvailableBackends()) {
        for (const auto& [name, statements, onPostgres] : cases) {
            // PostgreSQL rows are skipped for SQLite-only cases, so no row fails merely on syntax.
            if (backend == "sqlite" || onPostgres)
                QTest::addRow("%s: %s", qPrintable(backend), name) << backend << statements;
        }
    }
}

void TestBackupUntrusted::backupAfterForeignObjectsRestores()
{
    // What maintenance tools and users add to the live database is not the program's: the backup
    // holds the three tables' rows only, and restores.
    QFETCH(QString, backend);
    QFETCH(QStringList, statements);
    auto dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 5, 2, 2000, 21);
    for (const QString& sql : statements)
        testutils::RunSql(db, sql);
    const QStringList before = fixtures::contentOf(db);
    const QString bak = m_dir.filePath("maintained.bak");
    QFile::remove(bak);
    BackupRun::backupDatabase(db, bak);
    // Deleting the pictures and adding different rows makes the live content differ from the
    // backup, so the comparison after the restore proves the restore replaced it.
    testutils::RunSql(db, "DELETE FROM Images");
    fixtures::fillTables(db, 2, 1, 100, 22);
    restore(*dm, fixtures::readFile(bak));
    QCOMPARE(fixtures::contentOf(db), before);
}

void TestBackupUntrusted::unreachableRowsAreLeftOut()
{
    // Rows an older build may have left (a record whose customer is gone, a picture whose record is
    // gone, a record with a second picture) are refused by the restore; the backup leaves them out
    // instead of failing, so such a database can still be backed up, and the rest restores.
    QFETCH(QString, backend);
    auto dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 5, 2, 2000, 23);
    // Customer 2's records now point to no customer, the last record's picture points to no
    // record, and the first picture is copied so its record has two.
    testutils::RunSql(db, "DELETE FROM Customer WHERE id = 2");
    testutils::RunSql(db, "DELETE FROM Image_info WHERE id = (SELECT max(id) FROM Image_info)");
    testutils::RunSql(db,
                      "INSERT INTO Images (radif_info, fldfile) SELECT radif_info, fldfile FROM Images"
                      " WHERE id = (SELECT min(id) FROM Images)");
    const QString bak = m_dir.filePath("unreachable.bak");
    QFile::remove(bak);
    // The backup must succeed on these rows; a throw here fails the case.
    BackupRun::backupDatabase(db, bak);

    // What the program can reach: the same rows without the unreachable ones.
    testutils::RunSql(db, "DELETE FROM Image_info WHERE Radif_customer NOT IN (SELECT id FROM Customer)");
    testutils::RunSql(db, "DELETE FROM Images WHERE radif_info NOT IN (SELECT id FROM Image_info)");
    testutils::RunSql(db,
                      "DELETE FROM Images WHERE id <> (SELECT min(p.id) FROM Images p"
                      " WHERE p.radif_info = Images.radif_info)");
    const QStringList reachable = fixtures::contentOf(db);
    // This is the same reset as in the other restore tests, so the final comparison shows the
    // backup's rows, not the live ones.
    testutils::RunSql(db, "DELETE FROM Images");
    fixtures::fillTables(db, 2, 1, 100, 24);
    restore(*dm, fixtures::readFile(bak));
    QCOMPARE(fixtures::contentOf(db), reachable);
}

void TestBackupUntrusted::textThatIsSqlIsStoredAsText()
{
    QFETCH(QString, backend);
    const QString marker = markerPath();
    const QStringList texts{
        "x'); DROP TABLE Customer; --",
        "'; COPY (SELECT 1) TO PROGRAM 'touch " + marker + "'; --",
        "$$; ALTER ROLE CURRENT_USER PASSWORD 'x'; $$",
        "\\'; DELETE FROM Images; --",
    };
    QStringList statements;
    // Customer ids cycle as i % 3 + 1, so texts 0 and 3 both go to customer 1 and the later one
    // stays. The stored nf values should therefore be texts 3, 1 and 2, never text 0.
    for (int i = 0; i < texts.size(); ++i) {
        QString quoted = texts[i];
        // Doubling the quote is SQL's own escaping and is used only to build the file. It is the
        // restore that must keep the texts as plain values.
        quoted.replace("'", "''");
        // name and Description are cut to 60 and 50 characters with substr, while nf keeps the
        // whole text and is what the checks read.
        statements << QStringLiteral("UPDATE Customer SET name = substr('%1', 1, 60), nf = '%1' WHERE id = %2")
                          .arg(quoted)
                          .arg(i % 3 + 1)
                   << QStringLiteral("UPDATE Image_info SET Description = substr('%1', 1, 50) WHERE id = %2")
                          .arg(quoted)
                          .arg(i % 6 + 1);
    }
    const QByteArray file = backupOf(m_dir.path(), "sqltext", programTables(), statements);

    auto dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 2, 1, 100, 3);
    restore(*dm, file);

    QSqlQuery query(db);
    QVERIFY(query.exec("SELECT nf FROM Customer ORDER BY id"));
    QStringList stored;
    while (query.next())
        stored << query.value(0).toString();
    // Three customers remain, so the DROP TABLE Customer text never ran.
    QCOMPARE(stored.size(), 3);
    QVERIFY2(stored.contains(texts.last()) && stored.contains(texts[1]) && stored.contains(texts[2]),
             qPrintable(stored.join('\n')));
    QVERIFY(query.exec("SELECT count(*) FROM Images") && query.next());
    // Six pictures remain, so the DELETE FROM Images text was not executed.
    QCOMPARE(query.value(0).toInt(), 6);
    QVERIFY(!QFile::exists(marker));
}

void TestBackupUntrusted::sqliteToPostgresAndBack()
{
    // Without a configured PostgreSQL server the whole case is skipped, not failed.
    if (!testutils::PostgresAvailable())
        QSKIP("MORVANA_TEST_PG_URL is not set");
    auto sqlite = testutils::NewDataModule("sqlite");
    sqlite->OpenDataBase();
    QSqlDatabase source = testutils::ProgramDb(*sqlite);
    fixtures::fillTables(source, 6, 3, 5000, 11);
    // Gaps in the ids, a last id beyond the largest, and empty values.
    testutils::RunSql(
        source, "DELETE FROM Images WHERE radif_info IN (SELECT id FROM Image_info WHERE Radif_customer IN (2, 6))");
    testutils::RunSql(source, "DELETE FROM Image_info WHERE Radif_customer IN (2, 6)");
    // Customer 6, the largest, is gone. The next customer id must therefore come from the saved
    // sequence (7), not from the current maximum of 5.
    testutils::RunSql(source, "DELETE FROM Customer WHERE id IN (2, 6)");
    // The same holds for id 18 of records and pictures: the next ones must be 19.
    testutils::RunSql(source, "DELETE FROM Image_info WHERE id = 18");
    testutils::RunSql(source, "DELETE FROM Images WHERE id = 18");
    testutils::RunSql(source, "UPDATE Image_info SET Description = '' WHERE id = 3");
    // An empty description and an empty blob must come through both moves unchanged, since the
    // content comparisons include them.
    testutils::RunSql(source, "UPDATE Images SET fldfile = x'' WHERE id = 4");
    const QStringList content = fixtures::contentOf(source);
    const QString first = m_dir.filePath("first.bak");
    BackupRun::backupDatabase(source, first);

    auto pg = testutils::NewDataModule("postgresql");
    pg->OpenDataBase();
    QSqlDatabase server = testutils::ProgramDb(*pg);
    // These rows differ from the source's, so equality after the restore shows they were replaced.
    fixtures::fillTables(server, 9, 1, 100, 12); // replaced by the restore
    BackupRun::restoreDatabase(server, first);
    QCOMPARE(fixtures::contentOf(server), content);
    const QString second = m_dir.filePath("second.bak");
    // The second backup is made from PostgreSQL, so the way back also tests the backup writer on
    // that backend.
    BackupRun::backupDatabase(server, second);

    auto back = testutils::NewDataModule("sqlite");
    back->OpenDataBase();
    QSqlDatabase copy = testutils::ProgramDb(*back);
    BackupRun::restoreDatabase(copy, second);
    QCOMPARE(fixtures::contentOf(copy), content);

    // New ids continue after the last ones given out before the backup, on both backends.
    for (QSqlDatabase* db : {&server, &copy}) {
        fixtures::fillTables(*db, 1, 1, 100, 13);
        QSqlQuery ids(*db);
        QVERIFY(ids.exec("SELECT max(c.id), max(i.id), max(p.id) FROM Customer c, Image_info i, Images p")
                && ids.next());
        QCOMPARE(ids.value(0).toInt(), 7);
        QCOMPARE(ids.value(1).toInt(), 19);
        QCOMPARE(ids.value(2).toInt(), 19);
    }
}

void TestBackupUntrusted::lockHeldElsewhereEndsTheRestore()
{
    QFETCH(QString, backend);
    const QByteArray file = backupOf(m_dir.path(), "lock", programTables(), {});
    auto dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 4, 1, 100, 5);
    const QStringList before = fixtures::contentOf(db);

    // Another workstation in the middle of a save.
    QSqlDatabase other = QSqlDatabase::cloneDatabase(db, "other");
    QVERIFY2(other.open(), qPrintable(other.lastError().text()));
    {
        QSqlQuery save(other);
        // BEGIN IMMEDIATE takes SQLite's write lock at once. On PostgreSQL, the insert below keeps
        // its transaction open with the new row. The restore is expected to meet that and give up.
        QVERIFY(save.exec(backend == "sqlite" ? "BEGIN IMMEDIATE" : "BEGIN"));
        QVERIFY2(save.exec("INSERT INTO Customer (name, family, nf, phone, mobail) VALUES ('a', 'b', 'a b', '1', '2')"),
                 qPrintable(save.lastError().text()));
    }
    QElapsedTimer waited;
    waited.start();
    // The restore must throw BackupError rather than wait, and the elapsed time is logged so the
    // bound shows in the output.
    QVERIFY_THROWS_EXCEPTION(BackupError, restore(*dm, file));
    qInfo("the restore gave up after %lld ms", waited.elapsed());
    QVERIFY(waited.elapsed() < 60000); // bounded, not endless
    // Rolling back drops the other connection's row, so the second restore sees only the file's
    // rows.
    QSqlQuery(other).exec("ROLLBACK");
    other.close();
    // The handle is cleared before removeDatabase, so no copy of the connection is still in use.
    other = {};
    QSqlDatabase::removeDatabase("other");
    // The refused restore left the live rows as they were.
    QCOMPARE(fixtures::contentOf(db), before);
    restore(*dm, file); // once the lock is gone
    // The backup file holds 3 customers, 6 records and 6 pictures, and nothing of the other
    // connection's insert is left.
    QCOMPARE(fixtures::contentOf(db).size(), 3 + 6 + 6);
}

MORVANA_TEST_MAIN(TestBackupUntrusted)
#include "tst_backup_untrusted.moc"
