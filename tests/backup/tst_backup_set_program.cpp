// The backup set through the program's command line, without a display: a generation written,
// listed and restored on each backend, arguments and damaged sets refused with their exit codes and
// messages, and a backup killed (SIGKILL) at every step that changes the set, during the copy of the
// pictures and during pruning: afterwards every listed generation restores, and the next backup
// leaves nothing of the killed one behind.

#include "BackupFixtures.h"
#include "testutils.h"

#include "backup/BackupError.h"
#include "backup/BackupSet.h"
#include "backup/BackupSetGenerations.h"
#include "backup/BackupSetPictures.h"
#include "backup/BackupSetPrune.h"
#include "backup/LastBackup.h"
#include "data/DataModule.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "platform/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The result of one run of the program; crashed and exitCode keep their defaults when the run
// times out.
struct Outcome {
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

/// An archive the program's command line works on: the embedded database in a data folder of its
/// own, or a database on the test server.
struct Archive {
    QString dataHome; ///< XDG_DATA_HOME for the program (SQLite)
    QString url; ///< MORVANA_DATABASE_URL (PostgreSQL)
    std::unique_ptr<DataModule> dm;
    QSqlDatabase db() { return testutils::ProgramDb(*dm); }
};

// The static counter gives each SQLite archive a data folder of its own, so separate tests never
// share a database file.
std::unique_ptr<Archive> newArchive(const QString& backend)
{
    static int counter = 0;
    auto archive = std::make_unique<Archive>();
    if (backend == QLatin1String("postgresql")) {
        archive->url = testutils::NewPostgresUrl();
        archive->dm = std::make_unique<DataModule>(std::make_unique<PostgresDriver>(QUrl(archive->url)));
    } else {
        archive->dataHome = testutils::SandboxRoot() + QStringLiteral("/program-data%1").arg(++counter);
        archive->dm = std::make_unique<DataModule>(
            std::make_unique<SqliteDriver>(archive->dataHome + QStringLiteral("/Morvana/Morvana.db")));
    }
    // Opened here so the test can fill the database before the program is run on it.
    archive->dm->OpenDataBase();
    return archive;
}

// Runs the program on the archive and waits at most five minutes; on a timeout it is killed and
// the default Outcome (exitCode -1) comes back, which fails any exit-code check.
Outcome runProgram(const Archive& archive, const QStringList& args, int killAt = 0)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Display variables are removed so the program must run without a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Variables inherited from the test's environment are removed, so only what this archive and
    // killAt ask for reaches the program.
    env.remove(QStringLiteral("MORVANA_DATABASE_URL"));
    env.remove(QStringLiteral("MORVANA_BACKUP_SET_KILL_AT"));
    if (!archive.url.isEmpty())
        env.insert(QStringLiteral("MORVANA_DATABASE_URL"), archive.url);
    else
        env.insert(QStringLiteral("XDG_DATA_HOME"), archive.dataHome);
    // A positive killAt asks the program to be killed at that step of changing the set; 0 runs it
    // to the end.
    if (killAt > 0)
        env.insert(QStringLiteral("MORVANA_BACKUP_SET_KILL_AT"), QString::number(killAt));
    // A program killed mid-way leaves its working folder behind: inside the sandbox, not in /tmp.
    const QString temporary = testutils::SandboxRoot() + QStringLiteral("/program-tmp");
    QDir().mkpath(temporary);
    env.insert(QStringLiteral("TMPDIR"), temporary);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MORVANA_PROGRAM), args);
    Outcome outcome;
    if (!program.waitForFinished(300000)) {
        program.kill();
        program.waitForFinished();
        return outcome;
    }
    outcome.crashed = program.exitStatus() == QProcess::CrashExit;
    // The exit code means nothing after a crash, so -1 is stored instead.
    outcome.exitCode = outcome.crashed ? -1 : program.exitCode();
    outcome.out = QString::fromUtf8(program.readAllStandardOutput());
    outcome.err = QString::fromUtf8(program.readAllStandardError());
    return outcome;
}

// Empties the tables, children first, so no row is left referring to a removed parent.
void deleteAll(QSqlDatabase db)
{
    for (const char* table : {"Images", "Image_info", "Customer"})
        testutils::RunSql(db, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Hidden entries are included so dot-named files of the set are copied too.
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The target keeps the entry's path relative to from, so the tree is copied as it is.
        const QString target = to + it.filePath().mid(from.size());
        if (it.fileInfo().isDir())
            QVERIFY(QDir().mkpath(target));
        else
            QVERIFY(QFile::copy(it.filePath(), target));
    }
}

/// Every file of the set whose name starts with a dot: what an unfinished write leaves.
QStringList temporaryFiles(const QString& set)
{
    QStringList found;
    // QDir::Hidden is needed for files whose names start with a dot to be listed at all.
    QDirIterator it(set, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.')))
            found << it.filePath();
    }
    return found;
}

// Unlike the helper of the set's own test, every file under pictures is listed, whatever its name.
QStringList pictureFiles(const QString& set)
{
    QStringList hashes;
    QDirIterator it(set + QStringLiteral("/pictures"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        hashes << it.fileName();
    }
    hashes.sort();
    return hashes;
}

} // namespace

class TestBackupSetProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void backupListRestore_data() { testutils::AddBackendRows(); }
    void backupListRestore();
    void refusals_data();
    void refusals();
    void killedBackupLeavesEveryListedGenerationRestorable();
};

void TestBackupSetProgram::init()
{
    Settings::SetValue(QStringLiteral("Backup/Generations"), 30);
    // The folder from the settings is cleared, so a --backup without --to has no folder unless a
    // test sets one.
    Settings::SetValue(QStringLiteral("Backup/Folder"), QString());
}

void TestBackupSetProgram::backupListRestore()
{
    QFETCH(QString, backend);
    const std::unique_ptr<Archive> archive = newArchive(backend);
    QSqlDatabase db = archive->db();
    fixtures::fillTables(db, 3, 2, 20000, 11);
    const QStringList content = fixtures::contentOf(db);
    QTemporaryDir drive;
    // A folder that does not exist yet; the program's backup creates the set there.
    const QString set = drive.filePath(QStringLiteral("set"));

    const qint64 logMark = testutils::LogMark();
    const Outcome backup = runProgram(*archive, {QStringLiteral("--backup"), QStringLiteral("--to"), set});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
    // Standard output carries only the new generation's name, which timeOf must accept below.
    const QString name = backup.out.trimmed();
    // Whoever keeps the studio running finds the outcome in the log.
    QVERIFY2(testutils::LoggedSince(logMark).contains(QStringLiteral("done from the command line: generation ") + name),
             qPrintable(testutils::LoggedSince(logMark)));
    QVERIFY2(BackupSetGenerations::timeOf(name), qPrintable(backup.out));
    QVERIFY2(backup.err.contains(QStringLiteral("complete and checked")), qPrintable(backup.err));
    QVERIFY(LastBackup::lastSuccess().has_value());
    // The last successful backup is recorded with a time less than an hour before now.
    QVERIFY(LastBackup::lastSuccess()->secsTo(QDateTime::currentDateTime()) < 3600);

    const Outcome list = runProgram(*archive, {QStringLiteral("--list-backups"), set});
    QCOMPARE(list.exitCode, 0);
    // The listing starts with the generation's name and a tab; the line then ends with two counts.
    QVERIFY2(list.out.startsWith(name + QStringLiteral("\t")), qPrintable(list.out));
    QVERIFY2(list.out.contains(QStringLiteral("\t3\t6\n")), qPrintable(list.out));

    deleteAll(db);
    // The database gets different rows before the restore, so matching content shows they were
    // replaced.
    fixtures::fillTables(db, 1, 1, 1000, 12);
    const Outcome restore = runProgram(*archive, {QStringLiteral("--restore"), QStringLiteral("--from"), set});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
    QCOMPARE(fixtures::contentOf(db), content);
    QVERIFY(testutils::LoggedSince(logMark).contains(QStringLiteral("restore (set)")));

    // The folder of the settings stands in for --to; a named generation is restored.
    Settings::SetValue(QStringLiteral("Backup/Folder"), set);
    deleteAll(db);
    // With no --to the folder from the settings is used, giving a second generation of the emptied
    // database.
    const Outcome second = runProgram(*archive, {QStringLiteral("--backup")});
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QCOMPARE(qsizetype(BackupSet::listGenerations(set).size()), 2);
    // --generation selects the first, older generation, not the newest one just written.
    const Outcome named = runProgram(
        *archive, {QStringLiteral("--restore"), QStringLiteral("--from"), set, QStringLiteral("--generation"), name});
    QVERIFY2(named.exitCode == 0, qPrintable(named.err));
    QCOMPARE(fixtures::contentOf(db), content);
}

void TestBackupSetProgram::refusals_data()
{
    // NOSET stands for a folder that holds no set; both are replaced in refusals with
    // whole-argument matches.
    QTest::addColumn<QStringList>("args"); // SET stands for a set with one generation
    QTest::addColumn<QString>("damage");
    // 2 for arguments the program refuses before touching anything, 1 for a failure of the backup
    // or restore itself.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("backup without a folder") << QStringList{"--backup"} << "" << 2 << "Backup/Folder";
    QTest::newRow("restore without --from") << QStringList{"--restore"} << "" << 2 << "--from";
    QTest::newRow("an unknown argument") << QStringList{"--backup", "--to", "SET", "--fast"} << "" << 2
                                         << "unexpected argument --fast";
    QTest::newRow("two modes") << QStringList{"--backup", "--list-backups", "SET"} << "" << 2 << "at a time";
    QTest::newRow("list of a folder that is no set")
        << QStringList{"--list-backups", "NOSET"} << "" << 1 << "holds no backup set";
    QTest::newRow("a generation that is a path")
        << QStringList{"--restore", "--from", "SET", "--generation", "../x"} << "" << 1 << "has no generation ../x";
    QTest::newRow("a restore of a set missing a picture")
        << QStringList{"--restore", "--from", "SET"} << "remove" << 1 << "is missing";
    QTest::newRow("a backup into a folder it cannot create")
        << QStringList{"--backup", "--to", "/proc/set"} << "" << 1 << "/proc/set";
}

void TestBackupSetProgram::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, damage);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const std::unique_ptr<Archive> archive = newArchive(QStringLiteral("sqlite"));
    QSqlDatabase db = archive->db();
    fixtures::fillTables(db, 2, 1, 5000, 13);
    QTemporaryDir drive;
    const QString set = drive.filePath(QStringLiteral("set"));
    BackupSet::backUp(db, set);
    // Removes the file of one picture that the set's only generation refers to, so a restore must
    // find it missing.
    if (damage == QLatin1String("remove"))
        QVERIFY(QFile::remove(
            BackupSetPictures::Store(set, 1 << 30)
                .pathOf(*BackupSetPrune::referencesOf(
                             BackupSetGenerations::rowsPath(set, BackupSet::listGenerations(set).front().name))
                             .begin())));
    // Emptied so a refused restore would show as any content at all appearing.
    deleteAll(db);
    const QStringList before = fixtures::contentOf(db);
    // The ^...$ anchors replace only an argument that is exactly SET or NOSET, never part of
    // another argument.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^SET$")), set);
    args.replaceInStrings(QRegularExpression(QStringLiteral("^NOSET$")), drive.path());

    const Outcome outcome = runProgram(*archive, args);
    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(outcome.err.contains(said), qPrintable(outcome.err));
    // A refused run changes neither the database nor the number of generations in the set.
    QCOMPARE(fixtures::contentOf(db), before);
    QCOMPARE(qsizetype(BackupSet::listGenerations(set).size()), 1);
}

void TestBackupSetProgram::killedBackupLeavesEveryListedGenerationRestorable()
{
    // Two generations kept. The set holds A and B; the database now holds C: the next backup copies
    // C's pictures, writes its rows file, then removes A's rows file and A's pictures.
    Settings::SetValue(QStringLiteral("Backup/Generations"), 2);
    const std::unique_ptr<Archive> archive = newArchive(QStringLiteral("sqlite"));
    QSqlDatabase db = archive->db();
    QTemporaryDir drive;
    const QString baseline = drive.filePath(QStringLiteral("baseline"));
    const QString set = drive.filePath(QStringLiteral("set"));
    QList<QStringList> contents;
    // Seeds 20 and 21 are backed up into the baseline as generations A and B; seed 22 stays in the
    // database as C without a backup.
    for (quint32 seed : {20u, 21u, 22u}) {
        deleteAll(db);
        fixtures::fillTables(db, 22, 1, 3000, seed);
        contents << fixtures::contentOf(db);
        if (seed != 22u)
            QCOMPARE(runProgram(*archive, {QStringLiteral("--backup"), QStringLiteral("--to"), baseline}).exitCode, 0);
    }
    // Restores go to a scratch database, so the archive's database keeps C for every run.
    const std::unique_ptr<DataModule> scratch = testutils::OpenedDataModule(QStringLiteral("sqlite"));
    QSqlDatabase scratchDb = testutils::ProgramDb(*scratch);

    int killedInBackup = 0;
    int killedInPruning = 0;
    for (int k = 1;; ++k) {
        // Each step starts from a fresh copy of the baseline, so every run begins from exactly A
        // and B.
        QVERIFY(QDir(set).removeRecursively());
        copyFolder(baseline, set);
        const QStringList before = BackupSetGenerations::names(set);
        const Outcome killed = runProgram(*archive, {QStringLiteral("--backup"), QStringLiteral("--to"), set}, k);
        // Once k is past the last step the program finishes its backup, which ends the loop.
        if (!killed.crashed) {
            QCOMPARE(killed.exitCode, 0);
            break;
        }
        // Bounds the loop should the program never run to its end.
        QVERIFY(k < 200);
        const QStringList after = BackupSetGenerations::names(set);
        // A generation is listed only once its rows file is complete.
        if (after.size() > before.size() || after.first() != before.first())
            ++killedInPruning;
        else
            ++killedInBackup;
        for (const BackupSet::Generation& g : BackupSet::listGenerations(set)) {
            try {
                BackupSet::restore(scratchDb, set, g.name);
            } catch (const BackupError& error) {
                QFAIL(qPrintable(QStringLiteral("kill at step %1: %2").arg(k).arg(error.reason())));
            }
            // Every listed generation, whenever the kill came, restores to the content of A, B or
            // C.
            QVERIFY2(contents.contains(fixtures::contentOf(scratchDb)), qPrintable(g.name));
        }
        // The next backup finishes what the killed one left: two generations, no temporary file,
        // exactly the pictures they refer to.
        const Outcome next = runProgram(*archive, {QStringLiteral("--backup"), QStringLiteral("--to"), set});
        QVERIFY2(next.exitCode == 0, qPrintable(next.err));
        const QStringList names = BackupSetGenerations::names(set);
        // The next backup prunes back to two generations, whatever the killed one left.
        QCOMPARE(names.size(), 2);
        QVERIFY2(temporaryFiles(set).isEmpty(), qPrintable(temporaryFiles(set).join(QLatin1Char(' '))));
        QSet<QString> referenced;
        // The union of the pictures referred to by the two kept generations must be exactly the
        // picture files of the set.
        for (const QString& name : names)
            referenced.unite(BackupSetPrune::referencesOf(BackupSetGenerations::rowsPath(set, name)));
        QStringList expected(referenced.begin(), referenced.end());
        expected.sort();
        QCOMPARE(pictureFiles(set), expected);
        // The newest generation is the one the finished backup wrote of C.
        BackupSet::restore(scratchDb, set, names.first());
        QCOMPARE(fixtures::contentOf(scratchDb), contents.last());
    }
    qInfo("killed %d times while copying pictures, %d times while pruning", killedInBackup, killedInPruning);
    // At least 20 kills in each phase show the kill steps reach both the copying of pictures and
    // the pruning.
    QVERIFY(killedInBackup >= 20);
    QVERIFY(killedInPruning >= 20);
}

MORVANA_GUILESS_TEST_MAIN(TestBackupSetProgram)
#include "tst_backup_set_program.moc"
