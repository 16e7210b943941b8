// The program's modes without a window, run as the real program: --version, and the studio's
// password that --copy-database carries from the workstation's password file into a server.

#include "data/SqliteDriver.h"
#include "data/StudioRecords.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"
#include "shell/ProgramVersion.h"
#include "testutils.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace {
struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

/// Runs the program with `arguments` in `folder`, without a display, its embedded database in
/// `dataHome` (XDG_DATA_HOME).
Outcome runProgram(const QStringList& arguments, const QString& folder = {}, const QString& dataHome = {})
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MORVANA_DATABASE_URL"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal-not-there")); // no platform is loaded
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    program.setProcessEnvironment(env);
    if (!folder.isEmpty())
        program.setWorkingDirectory(folder);
    program.start(QStringLiteral(MORVANA_PROGRAM), arguments);
    Outcome outcome;
    if (!program.waitForFinished(300000)) {
        program.kill();
        program.waitForFinished();
        return outcome;
    }
    outcome.output = QString::fromLocal8Bit(program.readAllStandardOutput());
    outcome.errors = QString::fromLocal8Bit(program.readAllStandardError());
    outcome.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return outcome;
}
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // The name and version, on standard output, without a display or a database.
    void versionIsPrinted()
    {
        const Outcome version = runProgram({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.output, QStringLiteral("Morvana %1\n").arg(ProgramVersion()));
        QCOMPARE(version.errors, QString());
        QVERIFY(runProgram({QStringLiteral("--help")}).output.contains(QLatin1String("--version")));
    }

    // The copy into a server stores the hash of the workstation's password file there, unless
    // the server holds a password already; without a file it stores none and says so.
    void copyCarriesThePassword_data()
    {
        QTest::addColumn<QString>("file"); // the workstation's password; empty: no file
        QTest::addColumn<QString>("held"); // the server's password before; empty: none
        QTest::addColumn<QString>("expected"); // the password the server holds after; empty: none
        QTest::addColumn<QString>("told");
        QTest::newRow("file carried") << "studio" << QString() << "studio"
                                      << "is now the studio's password";
        QTest::newRow("no file") << QString() << QString() << QString() << "No password was stored";
        QTest::newRow("server holds one") << "studio"
                                          << "kept"
                                          << "kept"
                                          << "keeps the studio password it holds";
    }
    void copyCarriesThePassword()
    {
        if (!testutils::PostgresAvailable())
            QSKIP("no PostgreSQL server for tests (MORVANA_TEST_PG_URL)");
        QFETCH(QString, file);
        QFETCH(QString, held);
        QFETCH(QString, expected);
        QFETCH(QString, told);
        QTemporaryDir workstation, dataHome;
        {
            // The workstation's embedded database, with the program's tables.
            DataModule source(std::make_unique<SqliteDriver>(dataHome.filePath(QStringLiteral("Morvana/Morvana.db"))));
            source.OpenDataBase();
        }
        if (!file.isEmpty())
            WritePasswordFile(workstation.filePath(QString::fromLatin1(kPasswordFileName)), file);
        const QString url = testutils::NewPostgresUrl();
        if (!held.isEmpty()) {
            DataModule server(DatabaseDriver::FromUrl(url));
            server.OpenDataBase();
            StudioRecords::AdoptPasswordHash(testutils::ProgramDb(server), Code(held));
        }

        const Outcome copy = runProgram({QStringLiteral("--copy-database"), QStringLiteral("--to"), url},
                                        workstation.path(), dataHome.path());
        QVERIFY2(copy.exitCode == 0, qPrintable(copy.output + copy.errors));
        QVERIFY2(copy.output.contains(told), qPrintable(copy.output));

        DataModule server(DatabaseDriver::FromUrl(url));
        server.OpenDataBase();
        const std::optional<QString> stored = StudioRecords::PasswordHash(testutils::ProgramDb(server));
        QCOMPARE(stored.has_value(), !expected.isEmpty());
        if (stored)
            QVERIFY(PasswordMatches(expected, *stored));
    }
};

MORVANA_GUILESS_TEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
