// One password for a studio on a server: every workstation logs in against the password in the
// database, a change reaches the others at their next login, a racing change is refused, and a
// server database of an earlier build takes a workstation's password file once (never without
// one). Each login notes the workstation in the database.

#include "data/ProgramIdentity.h"
#include "data/SchemaUpgrade.h"
#include "data/StudioRecords.h"
#include "platform/MessageBoxes.h"
#include "shell/Globals.h"
#include "shell/LoginWindow.h"
#include "shell/PasswordChangeWindow.h"
#include "shell/PasswordFile.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

namespace {
const QString kWrong = QStringLiteral("كلمه عبور اشتباه ميباشد");
const QString kChanged = QStringLiteral("كلمه عبور به درستي تغيير كرد");
const QString kChangedElsewhere
    = QStringLiteral("کلمه عبور در اين فاصله در ايستگاه کاري ديگري تغيير کرده است و تغييري داده نشد؛ "
                     "لطفا از برنامه خارج شويد و با کلمه عبور جديد وارد شويد.");

/// One workstation: its own folder (where its password file is looked for), its own connection to
/// the studio's database, its login window and password change, wired as the program wires them.
struct Workstation {
    explicit Workstation(const QString& url, const QString& password = {})
    {
        database = std::make_unique<DataModule>(DatabaseDriver::FromUrl(url));
        if (!password.isEmpty())
            WritePasswordFile(folder.filePath(QString::fromLatin1(kPasswordFileName)), password);
        login = std::make_unique<LoginWindow>(*database);
        QObject::connect(login.get(), &LoginWindow::loggedIn, login.get(), [this](const QString& typed) {
            change.setPasswordAtLogin(typed);
            const QString hash = login->serverPasswordHash();
            change.setServerPassword(hash.isEmpty() ? nullptr : database.get(), hash);
        });
    }
    bool logIn(const QString& typed)
    {
        QDir::setCurrent(folder.path());
        login->passwordEdit->setText(typed);
        if (!login->logIn())
            return false;
        loggedInWith = typed;
        return true;
    }
    /// The change as the user makes it: the old password is the one of the login.
    void changePassword(const QString& password)
    {
        QDir::setCurrent(folder.path());
        change.oldPasswordEdit->setText(loggedInWith);
        change.newPasswordEdit->setText(password);
        change.repeatEdit->setText(password);
        change.save();
    }
    QString filePath() const { return folder.filePath(QString::fromLatin1(kPasswordFileName)); }

    QTemporaryDir folder;
    std::unique_ptr<DataModule> database;
    std::unique_ptr<LoginWindow> login;
    PasswordChangeWindow change;
    QString loggedInWith;
};

QSqlDatabase connectionOf(DataModule& dm)
{
    return QSqlDatabase::database(dm.ConnectionName(), false);
}

/// The schema version before the studio's records came.
int versionBeforeStudioRecords()
{
    int before = 0;
    for (const SchemaUpgrade::Step& step : SchemaUpgrade::Steps()) {
        if (step.statements(*DatabaseDriver::FromUrl(QStringLiteral("sqlite:/nowhere")))
                .join(QLatin1Char(' '))
                .contains(QLatin1String("morvana_studio")))
            break;
        before = step.version;
    }
    return before;
}

/// Makes `url`'s database as an earlier build left it: the archive's tables, no studio records.
void makeEarlierDatabase(const QString& url)
{
    DataModule dm(DatabaseDriver::FromUrl(url));
    dm.OpenDataBase();
    QSqlDatabase db = connectionOf(dm);
    testutils::RunSql(db, QStringLiteral("DROP TABLE morvana_studio"));
    testutils::RunSql(db, QStringLiteral("DROP TABLE morvana_workstations"));
    dm.Driver().SetSchemaVersion(db, versionBeforeStudioRecords());
    dm.CloseDataBase();
}

int schemaVersionOf(const QString& url)
{
    const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::FromUrl(url);
    if (!driver->OpenNormal(QStringLiteral("schema-version-probe")))
        return -1;
    const int version = driver->SchemaVersion(QSqlDatabase::database(QStringLiteral("schema-version-probe"), false));
    QSqlDatabase::database(QStringLiteral("schema-version-probe"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("schema-version-probe"));
    return version;
}
} // namespace

class TestStudioPassword : public QObject
{
    Q_OBJECT
    QString m_home = QDir::currentPath();

private slots:
    void init()
    {
        ProgramIdentity::SetVersion(QStringLiteral("1403.02.01"));
        if (!testutils::PostgresAvailable() && QByteArray(QTest::currentTestFunction()) != "loginNotesTheWorkstation")
            QSKIP("no PostgreSQL server for tests (MORVANA_TEST_PG_URL)");
    }
    void cleanup()
    {
        QDir::setCurrent(m_home);
        ProgramIdentity::SetVersion({});
    }

    // Two workstations on one server, one with the studio's password file, one without: their
    // logins and changes in turn, and what each is told.
    void twoWorkstationsShareThePassword()
    {
        const QString url = testutils::NewPostgresUrl();
        Workstation first(url, QStringLiteral("first"));
        Workstation second(url);
        struct Step {
            Workstation* station;
            const char* action; // "login" or "change"
            QString typed; // login: the password; change: the new one (the old is the login's)
            bool accepted;
            QString message; // the one message shown, if any
        };
        const Step steps[] = {
            // Checked against the file before the database exists: a wrong password creates nothing.
            {&first, "login", QStringLiteral("wrong"), false, kWrong},
            // The database is made and takes the first workstation's password.
            {&first, "login", QStringLiteral("first"), true, {}},
            {&second, "login", QStringLiteral("first"), true, {}},
            {&second, "login", QStringLiteral("wrong"), false, kWrong},
            {&second, "login", QStringLiteral(" first "), true, {}},
            {&first, "change", QStringLiteral("second"), true, kChanged},
            // The second logged in before the change: its own change would undo it, and is refused.
            {&second, "change", QStringLiteral("third"), false, kChangedElsewhere},
            {&second, "login", QStringLiteral("first"), false, kWrong},
            {&second, "login", QStringLiteral("second"), true, {}},
            {&second, "change", QStringLiteral("third"), true, kChanged},
            // The first workstation's file still holds "first": the database decides.
            {&first, "login", QStringLiteral("first"), false, kWrong},
            {&first, "login", QStringLiteral("third"), true, {}},
        };
        int number = 0;
        for (const Step& step : steps) {
            ++number;
            MessageBoxes::Seam boxes;
            bool accepted = false;
            if (QByteArray(step.action) == "login") {
                accepted = step.station->logIn(step.typed);
                QCOMPARE(step.station->database->Connected(), accepted);
            } else {
                const QString before = *StudioRecords::PasswordHash(connectionOf(*step.station->database));
                step.station->changePassword(step.typed);
                const QString after = *StudioRecords::PasswordHash(connectionOf(*step.station->database));
                accepted = after != before;
                QCOMPARE(PasswordMatches(step.typed, after), accepted);
            }
            QVERIFY2(accepted == step.accepted, qPrintable(QStringLiteral("step %1").arg(number)));
            QVERIFY2(boxes.texts() == (step.message.isEmpty() ? QStringList{} : QStringList{step.message}),
                     qPrintable(QStringLiteral("step %1: %2").arg(number).arg(boxes.texts().join(u'|'))));
            if (number == 1)
                QVERIFY(!first.database->Driver().ProductDatabaseExists());
        }
        // No workstation's file was written by a change on the server; the second never had one.
        QVERIFY(!QFile::exists(second.filePath()));
        QByteArray line;
        QVERIFY(ReadPasswordLine(first.filePath(), line));
        QVERIFY(PasswordMatches(QStringLiteral("first"), QString::fromLatin1(line)));
    }

    // A server database of an earlier build holds no password: a workstation's file is taken once,
    // by a login with its password; without a file, or with a wrong password, nothing opens.
    void earlierServerDatabase_data()
    {
        QTest::addColumn<QString>("file"); // the workstation's password; empty: no file
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("no password file") << QString() << "studio" << false << "no server password";
        QTest::newRow("wrong password") << "studio"
                                        << "other" << false << kWrong;
        QTest::newRow("file taken once") << "studio"
                                         << "studio" << true << QString();
    }
    void earlierServerDatabase()
    {
        QFETCH(QString, file);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        const QString url = testutils::NewPostgresUrl();
        makeEarlierDatabase(url);
        const int earlier = versionBeforeStudioRecords();
        QCOMPARE(schemaVersionOf(url), earlier);

        Workstation station(url, file);
        MessageBoxes::Seam boxes;
        QCOMPARE(station.logIn(typed), accepted);
        if (message == u"no server password") {
            QDir::setCurrent(station.folder.path());
            message = LoginWindow::noServerPasswordMessage();
            QVERIFY(message.contains(station.filePath()));
        }
        QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!accepted) {
            // Nothing was opened, upgraded or stored.
            QCOMPARE(schemaVersionOf(url), earlier);
            QVERIFY(!station.database->Connected());
            return;
        }
        QCOMPARE(schemaVersionOf(url), SchemaUpgrade::CurrentVersion());
        QByteArray line;
        QVERIFY(ReadPasswordLine(station.filePath(), line));
        QCOMPARE(*StudioRecords::PasswordHash(connectionOf(*station.database)), QString::fromLatin1(line));

        // Taken once: another workstation's own file no longer counts, the studio's password does.
        Workstation other(url, QStringLiteral("other"));
        boxes.shown.clear();
        QVERIFY(!other.logIn(QStringLiteral("other")));
        QCOMPARE(boxes.texts(), QStringList{kWrong});
        QVERIFY(other.logIn(QStringLiteral("studio")));
    }

    // Two workstations of a new studio set their first passwords at once: the first stored wins,
    // the other is refused with its own.
    void firstPasswordsAtOnce()
    {
        const QString url = testutils::NewPostgresUrl();
        Workstation first(url, QStringLiteral("mine"));
        Workstation second(url, QStringLiteral("yours"));
        // Both have checked their files (the database is not there yet) when the first opens it.
        QVERIFY(first.logIn(QStringLiteral("mine")));
        MessageBoxes::Seam boxes;
        QVERIFY(!second.logIn(QStringLiteral("yours")));
        QCOMPARE(boxes.texts(), QStringList{kWrong});
        QVERIFY(second.logIn(QStringLiteral("mine")));
    }

    // Every login notes the workstation with its program version, on either backend.
    void loginNotesTheWorkstation_data() { testutils::AddBackendRows(); }
    void loginNotesTheWorkstation()
    {
        QFETCH(QString, backend);
        auto dm = testutils::NewDataModule(backend);
        QTemporaryDir folder;
        QDir::setCurrent(folder.path());
        WritePasswordFile(QString::fromLatin1(kPasswordFileName), QStringLiteral("pw"));
        LoginWindow login(*dm);
        login.passwordEdit->setText(QStringLiteral("pw"));
        QVERIFY(login.logIn());
        ProgramIdentity::SetVersion(QStringLiteral("1403.09.09"));
        QVERIFY(login.logIn());
        const std::vector<StudioRecords::Workstation> rows = StudioRecords::Workstations(connectionOf(*dm));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].host, ProgramIdentity::Host());
        QCOMPARE(rows[0].user, ProgramIdentity::UserName());
        QCOMPARE(rows[0].version, QStringLiteral("1403.09.09"));
    }
};

MORVANA_TEST_MAIN(TestStudioPassword)
#include "test_studiopassword.moc"
