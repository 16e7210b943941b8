// The studio's own records beside the archive, on both backends: the password kept in the
// database, the workstations that log in, the version that upgraded the schema (and is named to
// a workstation of an older build), the connection's name on the server.

#include "data/DataModuleUserInterface.h"
#include "data/ProgramIdentity.h"
#include "data/SchemaUpgrade.h"
#include "data/StudioRecords.h"
#include "widgets/DataModuleDialogs.h"
#include "testutils.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QUrl>

namespace {
struct ProgramEnded { };

/// A user interface that notes the notices and ends nothing but the call.
class NoticeRecorder final : public DataModuleUserInterface
{
public:
    explicit NoticeRecorder(std::shared_ptr<QStringList> said)
        : m_said(std::move(said))
    { }
    void Notice(const QString& text) override { *m_said << text; }
    bool Question(const QString&) override { return false; }
    void BusyBegin(const QString&) override { }
    void BusyEnd() override { }
    void BusyGoesOn() override { }

protected:
    void End() override { throw ProgramEnded{}; }

private:
    std::shared_ptr<QStringList> m_said;
};

} // namespace

class TestStudioRecords : public QObject
{
    Q_OBJECT

private slots:
    void init() { ProgramIdentity::SetVersion(QStringLiteral("1403.02.01")); }
    void cleanup() { ProgramIdentity::SetVersion({}); }

    // The first password stored wins; a change replaces only the password it expects.
    void passwordStoredOnceAndChangedGuarded_data() { testutils::AddBackendRows(); }
    void passwordStoredOnceAndChangedGuarded()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        const QSqlDatabase db = testutils::ProgramDb(*dm);
        QCOMPARE(StudioRecords::LookUpPassword(db).state, StudioRecords::PasswordState::NoPassword);
        QVERIFY(!StudioRecords::PasswordHash(db));

        QCOMPARE(StudioRecords::AdoptPasswordHash(db, QStringLiteral("$first")), QStringLiteral("$first"));
        QCOMPARE(StudioRecords::AdoptPasswordHash(db, QStringLiteral("$second")), QStringLiteral("$first"));
        QCOMPARE(StudioRecords::LookUpPassword(db).hash, QStringLiteral("$first"));

        QVERIFY(!StudioRecords::ReplacePasswordHash(db, QStringLiteral("$stale"), QStringLiteral("$third")));
        QCOMPARE(*StudioRecords::PasswordHash(db), QStringLiteral("$first"));
        QVERIFY(StudioRecords::ReplacePasswordHash(db, QStringLiteral("$first"), QStringLiteral("$third")));
        QCOMPARE(*StudioRecords::PasswordHash(db), QStringLiteral("$third"));
        // The same change again, as a second workstation that logged in before it: refused.
        QVERIFY(!StudioRecords::ReplacePasswordHash(db, QStringLiteral("$first"), QStringLiteral("$fourth")));
        QCOMPARE(*StudioRecords::PasswordHash(db), QStringLiteral("$third"));
    }

    // A database of an earlier build (schema without the studio's tables) is told apart from one
    // without a password, and from one that cannot be asked.
    void passwordLookupOfAnEarlierDatabase_data() { testutils::AddBackendRows(); }
    void passwordLookupOfAnEarlierDatabase()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        QSqlDatabase db = testutils::ProgramDb(*dm);
        testutils::RunSql(db, QStringLiteral("DROP TABLE morvana_studio"));
        QCOMPARE(StudioRecords::LookUpPassword(db).state, StudioRecords::PasswordState::NoTable);
        QCOMPARE(StudioRecords::SchemaUpgradedBy(db), QString());
        dm->CloseDataBase();
        QCOMPARE(StudioRecords::LookUpPassword(db).state, StudioRecords::PasswordState::Unknown);
    }

    // One row per computer and user, its version and time brought up to date by every login.
    void workstationsAfterLogins_data() { testutils::AddBackendRows(); }
    void workstationsAfterLogins()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        QSqlDatabase db = testutils::ProgramDb(*dm);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-120);
        StudioRecords::RecordLogin(db);
        ProgramIdentity::SetVersion(QStringLiteral("1403.05.20"));
        StudioRecords::RecordLogin(db);
        // Another workstation, written as its program does.
        QSqlQuery other(db);
        other.prepare(QStringLiteral("INSERT INTO morvana_workstations (host, user_name, version, last_login)"
                                     " VALUES ('reception', 'sara', '1402.11.01', '2024-01-02 03:04:05')"));
        QVERIFY(other.exec());

        const std::vector<StudioRecords::Workstation> rows = StudioRecords::Workstations(db);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].host, ProgramIdentity::Host());
        QCOMPARE(rows[0].user, ProgramIdentity::UserName());
        QCOMPARE(rows[0].version, QStringLiteral("1403.05.20"));
        QVERIFY2(rows[0].lastLogin >= before && rows[0].lastLogin <= QDateTime::currentDateTimeUtc().addSecs(120),
                 qPrintable(rows[0].lastLogin.toString(Qt::ISODate)));
        QCOMPARE(rows[1].host, QStringLiteral("reception"));
        QCOMPARE(rows[1].version, QStringLiteral("1402.11.01"));
        QCOMPARE(rows[1].lastLogin.date(), QDate(2024, 1, 2));
    }

    // The version that upgraded a database is recorded, and a workstation of an older build is
    // told to install it; a database that recorded none gets the message as before.
    void olderWorkstationIsToldWhichVersion_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("upgradedBy");
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::addRow("%s, version recorded", qPrintable(backend)) << backend << QStringLiteral("1404.01.15");
            QTest::addRow("%s, none recorded", qPrintable(backend)) << backend << QString();
        }
    }
    void olderWorkstationIsToldWhichVersion()
    {
        QFETCH(QString, backend);
        QFETCH(QString, upgradedBy);
        auto said = std::make_shared<QStringList>();
        DataModuleUserInterface::Install(std::make_unique<NoticeRecorder>(said));
        const auto reinstall = qScopeGuard([] { DataModuleDialogs::Install(); });

        auto dm = testutils::OpenedDataModule(backend);
        QSqlDatabase db = testutils::ProgramDb(*dm);
        QCOMPARE(StudioRecords::SchemaUpgradedBy(db), QStringLiteral("1403.02.01"));
        // A newer build upgrades the database past this build's schema.
        const int newer = SchemaUpgrade::CurrentVersion() + 1;
        dm->Driver().SetSchemaVersion(db, newer);
        if (upgradedBy.isEmpty())
            testutils::RunSql(db, QStringLiteral("DELETE FROM morvana_studio"));
        else
            testutils::RunSql(db,
                              QStringLiteral("UPDATE morvana_studio SET value = '%1' WHERE name = 'schema_upgraded_by'")
                                  .arg(upgradedBy));
        dm->CloseDataBase();

        QVERIFY_THROWS_EXCEPTION(ProgramEnded, dm->OpenDataBase());
        const QString message = SchemaUpgrade::NewerSchemaMessage(newer, SchemaUpgrade::CurrentVersion(), upgradedBy);
        QCOMPARE(*said, QStringList{message});
        QVERIFY(message.startsWith(SchemaUpgrade::NewerSchemaMessage(newer, SchemaUpgrade::CurrentVersion())));
        QCOMPARE(message.contains(QStringLiteral("\u2066") + upgradedBy + QStringLiteral("\u2069")),
                 !upgradedBy.isEmpty());
    }

    // The server shows each connection's program version and computer (pg_stat_activity), cut
    // to the 63 bytes it keeps, with nothing that could add an option to the connection.
    void applicationNameOnTheServer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("plain") << QStringLiteral("1403.02.01");
        QTest::newRow("quotes and blanks") << QStringLiteral("1.0' sslmode='disable x\\y");
        QTest::newRow("long") << QString(80, QLatin1Char('9'));
    }
    void applicationNameOnTheServer()
    {
        if (!testutils::PostgresAvailable())
            QSKIP("no PostgreSQL server for tests (MORVANA_TEST_PG_URL)");
        QFETCH(QString, version);
        ProgramIdentity::SetVersion(version);
        auto dm = testutils::OpenedDataModule(QStringLiteral("postgresql"));
        QSqlQuery query(testutils::ProgramDb(*dm));
        QVERIFY(
            query.exec(QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()")));
        QVERIFY(query.next());
        const QString expected = QStringLiteral("Morvana %1 on %2").arg(version, ProgramIdentity::Host()).left(63);
        QCOMPARE(query.value(0).toString(), expected);
        QCOMPARE(ProgramIdentity::ApplicationName(), expected);
    }

    // The URL's TLS parameters reach the connection (the test server has no TLS: a connection
    // that requires it fails); other parameters are not taken.
    void tlsParametersOfTheUrl_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("opens");
        QTest::newRow("none") << QString() << true;
        QTest::newRow("sslmode=disable") << "sslmode=disable" << true;
        QTest::newRow("sslmode=require") << "sslmode=require" << false;
        QTest::newRow("quote in a value") << "sslmode=disable&sslrootcert=%2Ftmp%2Fa'b" << true;
        QTest::newRow("other parameter ignored") << "dbname=postgres&options=-c%20x" << true;
    }
    void tlsParametersOfTheUrl()
    {
        if (!testutils::PostgresAvailable())
            QSKIP("no PostgreSQL server for tests (MORVANA_TEST_PG_URL)");
        QFETCH(QString, query);
        QFETCH(bool, opens);
        {
            auto dm = testutils::OpenedDataModule(QStringLiteral("postgresql")); // the database exists
            QUrl url(testutils::NewPostgresUrl());
            url.setPath(QUrl(dm->Driver().Description()).path());
            url.setQuery(query);
            const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::FromUrl(url.toString());
            QCOMPARE(driver->OpenNormal(QStringLiteral("tls-probe")), opens);
            if (opens) {
                QSqlQuery current(QSqlDatabase::database(QStringLiteral("tls-probe"), false));
                QVERIFY(current.exec(QStringLiteral("SELECT current_database()")) && current.next());
                QCOMPARE(current.value(0).toString(), url.path().mid(1));
            }
            QSqlDatabase::database(QStringLiteral("tls-probe"), false).close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tls-probe"));
    }
};

MORVANA_TEST_MAIN(TestStudioRecords)
#include "test_studiorecords.moc"
