// Moving an archive between backends with the program's --copy-database mode: SQLite to
// PostgreSQL and back keeps every row, id and picture, new ids continue after the copied ones, the
// URL's password is never printed, and a target that already holds data is refused unchanged. An
// archive large enough for several statements' worth of rows and pictures keeps every row through
// the copy both ways and through a backup and restore on the server.

#include "BackupFixtures.h"
#include "testutils.h"

#include "backup/BackupRun.h"
#include "backup/RestoreLoad.h"
#include "data/DatabaseCopy.h"
#include "data/PostgresDriver.h"
#include "data/SchemaUpgrade.h"
#include "data/SqliteDriver.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sys/stat.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
};

/// Runs the program's copy mode with `source` as the configured database: a postgresql:// URL, or
/// the folder that stands for XDG_DATA_HOME (the embedded database is Morvana/Morvana.db in it).
Outcome copyDatabase(const QString& source, const QString& to)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MORVANA_DATABASE_URL"));
    if (source.startsWith(QLatin1String("postgresql://")))
        env.insert(QStringLiteral("MORVANA_DATABASE_URL"), source);
    else
        env.insert(QStringLiteral("XDG_DATA_HOME"), source);
    env.remove(QStringLiteral("DISPLAY")); // no window, so no display is needed
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MORVANA_PROGRAM), {QStringLiteral("--copy-database"), QStringLiteral("--to"), to});
    Outcome outcome;
    if (!program.waitForFinished(300000)) {
        program.kill();
        program.waitForFinished();
        return outcome;
    }
    outcome.output = QString::fromLocal8Bit(program.readAll());
    outcome.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return outcome;
}

/// A postgresql:// URL of a new database on the test server, with a password (the test server
/// trusts loopback logins and ignores it).
QString urlWithPassword()
{
    QUrl url(testutils::NewPostgresUrl());
    url.setPassword(QStringLiteral("s3cret-pass"));
    return url.toString();
}

} // namespace

class TestDatabaseCopy : public QObject
{
    Q_OBJECT
private slots:
    void sqliteToPostgresAndBack();
    void nonEmptyTargetIsRefused_data() { testutils::AddBackendRows(); }
    void nonEmptyTargetIsRefused();
    void helpListsTheCopy();
    void failedCopySaysWhatItMade_data();
    void failedCopySaysWhatItMade();
    void manyRowsAndPicturesTravelWhole();
    void newerDatabaseIsLeftByteForByte_data();
    void newerDatabaseIsLeftByteForByte();
};

void TestDatabaseCopy::sqliteToPostgresAndBack()
{
    if (!testutils::PostgresAvailable())
        QSKIP("MORVANA_TEST_PG_URL is not set");
    // The configured database of the first run: the embedded one under its data folder.
    const QString dataHome = testutils::SandboxRoot() + QStringLiteral("/copy-source");
    DataModule source(std::make_unique<SqliteDriver>(dataHome + QStringLiteral("/Morvana/Morvana.db")));
    source.OpenDataBase();
    QSqlDatabase sourceDb = testutils::ProgramDb(source);
    fixtures::fillTables(sourceDb, 7, 3, 40000, 21);
    // Gaps in the ids, last ids beyond the largest, an empty description and an empty picture.
    testutils::RunSql(sourceDb, "DELETE FROM Customer WHERE id IN (2, 7)");
    testutils::RunSql(sourceDb, "DELETE FROM Image_info WHERE id IN (20, 21)");
    testutils::RunSql(sourceDb, "DELETE FROM Images WHERE id IN (20, 21)");
    testutils::RunSql(sourceDb, "UPDATE Image_info SET Description = '' WHERE id = 3");
    testutils::RunSql(sourceDb, "UPDATE Images SET fldfile = x'' WHERE id = 4");
    const QStringList content = fixtures::contentOf(sourceDb);
    QVERIFY(content.size() > 40);

    const QString server = urlWithPassword();
    const Outcome there = copyDatabase(dataHome, server);
    QVERIFY2(there.exitCode == 0, qPrintable(there.output));
    QVERIFY2(there.output.contains(QLatin1String("5 customers, 19 picture records and 19 pictures")),
             qPrintable(there.output));
    QVERIFY2(!there.output.contains(QLatin1String("s3cret-pass")), qPrintable(there.output));

    const QString back = testutils::SandboxRoot() + QStringLiteral("/copy-back/Morvana.db");
    const Outcome home = copyDatabase(server, QStringLiteral("sqlite:") + back);
    QVERIFY2(home.exitCode == 0, qPrintable(home.output));

    DataModule onServer(std::make_unique<PostgresDriver>(QUrl(server)));
    onServer.OpenDataBase();
    DataModule copied(std::make_unique<SqliteDriver>(back));
    copied.OpenDataBase();
    for (DataModule* dm : {&onServer, &copied}) {
        QSqlDatabase db = testutils::ProgramDb(*dm);
        QCOMPARE(fixtures::contentOf(db), content);
        // New ids continue after the last ones the source gave out.
        fixtures::fillTables(db, 1, 1, 100, 22);
        QSqlQuery ids(db);
        QVERIFY(ids.exec("SELECT max(c.id), max(i.id), max(p.id) FROM Customer c, Image_info i, Images p")
                && ids.next());
        QCOMPARE(ids.value(0).toInt(), 8);
        QCOMPARE(ids.value(1).toInt(), 22);
        QCOMPARE(ids.value(2).toInt(), 22);
    }
}

void TestDatabaseCopy::nonEmptyTargetIsRefused()
{
    QFETCH(QString, backend);
    const QString dataHome = testutils::SandboxRoot() + QStringLiteral("/refuse-source-") + backend;
    DataModule source(std::make_unique<SqliteDriver>(dataHome + QStringLiteral("/Morvana/Morvana.db")));
    source.OpenDataBase();
    QSqlDatabase sourceDb = testutils::ProgramDb(source);
    fixtures::fillTables(sourceDb, 3, 1, 1000, 31);

    auto target = testutils::NewDataModule(backend);
    target->OpenDataBase();
    QSqlDatabase targetDb = testutils::ProgramDb(*target);
    // One customer without pictures is data enough.
    testutils::RunSql(
        targetDb, "INSERT INTO Customer (name, family, nf, phone, mobail) VALUES ('a', 'b', 'a b', '', '09120000000')");
    const QStringList before = fixtures::contentOf(targetDb);

    QString url;
    if (backend == QLatin1String("sqlite"))
        url = QStringLiteral("sqlite:") + static_cast<SqliteDriver&>(target->Driver()).Path();
    else
        url = QStringLiteral("postgresql://%1@%2:%3/%4")
                  .arg(targetDb.userName(), targetDb.hostName())
                  .arg(targetDb.port())
                  .arg(targetDb.databaseName());
    const Outcome refused = copyDatabase(dataHome, url);
    QVERIFY2(refused.exitCode != 0, qPrintable(refused.output));
    QVERIFY2(refused.output.contains(QLatin1String("already holds data")), qPrintable(refused.output));
    QCOMPARE(fixtures::contentOf(targetDb), before);

    // The same refusal in the process, with the source's rows left unread into the target.
    try {
        DatabaseCopy::Copy(source.Driver(), sourceDb, target->Driver(), targetDb);
        QFAIL("a target with data was written");
    } catch (const DatabaseCopy::TargetNotEmpty&) { }
    QCOMPARE(fixtures::contentOf(targetDb), before);
}

void TestDatabaseCopy::helpListsTheCopy()
{
    QProcess program;
    program.start(QStringLiteral(MORVANA_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(
        QString::fromLocal8Bit(program.readAllStandardOutput()).contains(QLatin1String("--copy-database --to URL")));
    // A mode without its URL is refused.
    program.start(QStringLiteral(MORVANA_PROGRAM), {QStringLiteral("--copy-database")});
    QVERIFY(program.waitForFinished(60000));
    QVERIFY(program.exitCode() != 0);
}

void TestDatabaseCopy::failedCopySaysWhatItMade_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("target"); // none, empty database, program's tables
    QTest::addColumn<QString>("told");
    for (const QString& backend : testutils::AvailableBackends()) {
        QTest::addRow("%s, no database", qPrintable(backend)) << backend << "none"
                                                              << "created the database";
        QTest::addRow("%s, database without tables", qPrintable(backend)) << backend << "empty database"
                                                                          << "created the program's empty tables";
        QTest::addRow("%s, the program's tables", qPrintable(backend)) << backend << "program's tables"
                                                                       << "The target is unchanged.";
    }
}

void TestDatabaseCopy::failedCopySaysWhatItMade()
{
    // A source row the target refuses ends the copy after the target was prepared: the message
    // names what the copy made there, and no row stays.
    QFETCH(QString, backend);
    QFETCH(QString, target);
    QFETCH(QString, told);
    const QString dataHome = testutils::SandboxRoot() + QStringLiteral("/failing-source");
    if (!QFileInfo::exists(dataHome + QStringLiteral("/Morvana/Morvana.db"))) {
        DataModule source(std::make_unique<SqliteDriver>(dataHome + QStringLiteral("/Morvana/Morvana.db")));
        source.OpenDataBase();
        QSqlDatabase sourceDb = testutils::ProgramDb(source);
        fixtures::fillTables(sourceDb, 2, 1, 100, 41);
        testutils::RunSql(sourceDb, "PRAGMA ignore_check_constraints = 1");
        testutils::RunSql(sourceDb,
                          QStringLiteral("UPDATE Customer SET name = '%1' WHERE id = 2").arg(QString(61, u'x')));
    }

    QString url;
    QSqlDatabase targetDb;
    if (backend == QLatin1String("sqlite")) {
        const QString path
            = testutils::SandboxRoot() + QStringLiteral("/failing-target-%1/Morvana.db").arg(QTest::currentDataTag());
        url = QStringLiteral("sqlite:") + path;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (target == u"empty database")
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        else if (target == u"program's tables")
            DataModule(std::make_unique<SqliteDriver>(path)).OpenDataBase();
        targetDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("failing-target"));
        targetDb.setDatabaseName(path);
    } else {
        url = testutils::NewPostgresUrl();
        const QUrl parsed(url);
        targetDb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("failing-target"));
        targetDb.setHostName(parsed.host());
        targetDb.setPort(parsed.port(5432));
        targetDb.setUserName(parsed.userName());
        if (target == u"empty database") {
            targetDb.setDatabaseName(QStringLiteral("postgres"));
            QVERIFY(targetDb.open());
            testutils::RunSql(targetDb, QStringLiteral("CREATE DATABASE ") + parsed.path().mid(1));
            targetDb.close();
        } else if (target == u"program's tables") {
            DataModule(std::make_unique<PostgresDriver>(parsed)).OpenDataBase();
        }
        targetDb.setDatabaseName(parsed.path().mid(1));
    }
    const auto removeTarget = qScopeGuard([&] {
        targetDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("failing-target"));
    });

    const Outcome failed = copyDatabase(dataHome, url);
    QVERIFY2(failed.exitCode == 1, qPrintable(failed.output));
    QVERIFY2(failed.output.contains(told), qPrintable(failed.output));
    QVERIFY2(!failed.output.contains(QLatin1String("unchanged")) || target == u"program's tables",
             qPrintable(failed.output));
    // The database is there, with the program's tables and none of the copy's rows.
    QVERIFY2(targetDb.open(), qPrintable(targetDb.lastError().text()));
    for (const char* table : {"Customer", "Image_info", "Images"}) {
        QSqlQuery count(targetDb);
        QVERIFY2(count.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) && count.next(),
                 qPrintable(count.lastError().text()));
        QCOMPARE(count.value(0).toInt(), 0);
    }
    targetDb.close();
}

void TestDatabaseCopy::manyRowsAndPicturesTravelWhole()
{
    if (!testutils::PostgresAvailable())
        QSKIP("MORVANA_TEST_PG_URL is not set");
    // More rows than go into one statement on the server, and pictures whose bytes fill several.
    DataModule source(std::make_unique<SqliteDriver>(testutils::SandboxRoot() + QStringLiteral("/many/Morvana.db")));
    source.OpenDataBase();
    QSqlDatabase sourceDb = testutils::ProgramDb(source);
    fixtures::fillTables(sourceDb, 130, 2, 90000, 51);
    // A picture the embedded database holds as text (its columns take any type) travels as its
    // bytes; a backslash would mean an escape to the server's text form of bytes.
    testutils::RunSql(sourceDb, "UPDATE Images SET fldfile = 'C:\\photos\\x.jpg' WHERE id = 101");
    testutils::RunSql(sourceDb, "UPDATE Images SET fldfile = x'' WHERE id = 102");
    const QStringList content = fixtures::contentOf(sourceDb);
    QCOMPARE(content.size(), 130 + 260 + 260);

    PostgresDriver serverDriver{QUrl(testutils::NewPostgresUrl())};
    DatabaseCopy::PrepareTarget(serverDriver, QStringLiteral("many-server"));
    QSqlDatabase serverDb = QSqlDatabase::database(QStringLiteral("many-server"), false);
    QStringList steps;
    const DatabaseCopy::Result copied = DatabaseCopy::Copy(source.Driver(), sourceDb, serverDriver, serverDb,
                                                           [&steps](const QString& step, qint64, qint64) {
                                                               if (!steps.contains(step))
                                                                   steps << step;
                                                           });
    QCOMPARE(copied.pictures, 260);
    QCOMPARE(steps, QStringList({"Customer", "Image_info", "Images", "check"}));
    QCOMPARE(fixtures::contentOf(serverDb), content);

    // The server's backup, then changes, then the restore: the backup's rows, all of them.
    const QString bak = testutils::SandboxRoot() + QStringLiteral("/many/server.bak");
    BackupRun::backupDatabase(serverDb, bak);
    testutils::RunSql(serverDb, "DELETE FROM Images WHERE id % 3 = 0");
    testutils::RunSql(serverDb, "UPDATE Customer SET name = 'changed' WHERE id < 50");
    RestoreLoad::load(serverDb, bak);
    QCOMPARE(fixtures::contentOf(serverDb), content);

    // And back from the server into a new embedded database.
    SqliteDriver homeDriver(testutils::SandboxRoot() + QStringLiteral("/many-back/Morvana.db"));
    DatabaseCopy::PrepareTarget(homeDriver, QStringLiteral("many-home"));
    QSqlDatabase homeDb = QSqlDatabase::database(QStringLiteral("many-home"), false);
    DatabaseCopy::Copy(serverDriver, serverDb, homeDriver, homeDb);
    QCOMPARE(fixtures::contentOf(homeDb), content);
}

namespace {
/// The bytes and mode of every file in `folder`, and the folder's own mode.
QStringList filesOf(const QString& folder)
{
    QStringList files;
    struct stat st { };
    ::stat(QFile::encodeName(folder).constData(), &st);
    files << QStringLiteral(". %1").arg(st.st_mode & 07777, 0, 8);
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(entry.filePath());
        file.open(QIODevice::ReadOnly);
        ::stat(QFile::encodeName(entry.filePath()).constData(), &st);
        files << QStringLiteral("%1 %2 %3")
                     .arg(entry.fileName())
                     .arg(st.st_mode & 07777, 0, 8)
                     .arg(QString::fromLatin1(
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    return files;
}
} // namespace

void TestDatabaseCopy::newerDatabaseIsLeftByteForByte_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("copySource");
    for (const char* journal : {"delete", "wal"}) {
        QTest::addRow("opened by the program, %s journal", journal) << QString::fromLatin1(journal) << false;
        QTest::addRow("source of the copy, %s journal", journal) << QString::fromLatin1(journal) << true;
    }
}

void TestDatabaseCopy::newerDatabaseIsLeftByteForByte()
{
    // A database a newer build wrote: refused with nothing of it changed (no journal mode switched,
    // no header counter moved, no file or folder mode narrowed, no file left beside it).
    QFETCH(QString, journal);
    QFETCH(bool, copySource);
    static int counter = 0;
    const QString dataHome = testutils::SandboxRoot() + QStringLiteral("/newer%1").arg(++counter);
    const QString folder = dataHome + QStringLiteral("/Morvana");
    const QString path = folder + QStringLiteral("/Morvana.db");
    const int newer = SchemaUpgrade::CurrentVersion() + 1;
    {
        DataModule made(std::make_unique<SqliteDriver>(path));
        made.OpenDataBase();
        QSqlDatabase db = testutils::ProgramDb(made);
        fixtures::fillTables(db, 2, 1, 1000, 7);
        made.Driver().SetSchemaVersion(db, newer);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer-journal"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        testutils::RunSql(db, QStringLiteral("PRAGMA journal_mode=") + journal);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer-journal"));
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
    const QStringList before = filesOf(folder);
    QCOMPARE(before.size(), 2); // the folder and the database file alone

    if (copySource) {
        const Outcome refused = copyDatabase(dataHome,
                                             QStringLiteral("sqlite:") + testutils::SandboxRoot()
                                                 + QStringLiteral("/newer-target%1.db").arg(counter));
        QVERIFY2(refused.exitCode == 1, qPrintable(refused.output));
        QVERIFY2(refused.output.contains(QStringLiteral("schema version %1").arg(newer)), qPrintable(refused.output));
    } else {
        struct ProgramEnded { };
        ProgramEnd::SetActionForTests([](int) { throw ProgramEnded{}; });
        MessageBoxes::Seam boxes;
        DataModule dm(std::make_unique<SqliteDriver>(path));
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, dm.OpenDataBase());
        QCOMPARE(boxes.texts(), QStringList{SchemaUpgrade::NewerSchemaMessage(newer, SchemaUpgrade::CurrentVersion())});
    }
    QCOMPARE(filesOf(folder), before);
}

MORVANA_TEST_MAIN(TestDatabaseCopy)
#include "test_databasecopy.moc"
