// The data module's open-or-create procedure on both backends.

#include "data/DataModuleUserInterface.h"
#include "data/DatabaseError.h"
#include "data/SchemaUpgrade.h"
#include "widgets/DataModuleDialogs.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "testutils.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
struct ProgramEnded { };

// Opens the shared StatementQuery on every row of `table` and takes RecordCount, then closes it so
// the next caller can set new SQL on the same query. The table name goes into the statement as
// text, so only the program's own table names are passed.
int countRows(DataModule& dm, const QString& table)
{
    dm.StatementQuery->SetSql(QStringLiteral("select * from ") + table);
    dm.StatementQuery->Open();
    const int n = dm.StatementQuery->RecordCount();
    dm.StatementQuery->Close();
    return n;
}

// Writes a customer through Table_Customer, then finds its id by reading the row back by mobile
// number. Each call in these tests passes a mobile not yet stored, so the lookup meets only the
// new row.
qint32 addCustomer(DataModule& dm, const QString& mobile)
{
    dm.Table_Customer->Append();
    dm.Table_Customer->SetFieldValue(QStringLiteral("name"), QStringLiteral("نام"));
    dm.Table_Customer->SetFieldValue(QStringLiteral("family"), QStringLiteral("فاميلي"));
    dm.Table_Customer->SetFieldValue(QStringLiteral("nf"), QStringLiteral("نام فاميلي"));
    dm.Table_Customer->SetFieldValue(QStringLiteral("phone"), QString());
    dm.Table_Customer->SetFieldValue(QStringLiteral("mobail"), mobile);
    // Post is where a refused row fails with DatabaseError, as valuesThatDoNotFitAreRefused shows;
    // the lookup after it runs only once the row is stored.
    dm.Table_Customer->Post();
    dm.StatementQuery->SetSql(QStringLiteral("select id from Customer where mobail=:P1"));
    dm.StatementQuery->ParamText(QStringLiteral("P1"), mobile);
    dm.StatementQuery->Open();
    return dm.StatementQuery->FieldInt(QStringLiteral("ID"));
}

/// A user interface that records what the data module tells it and ends nothing.
class RecordingUserInterface final : public DataModuleUserInterface
{
public:
    // Held through a shared_ptr because Install takes the interface itself, while the test keeps
    // its own handle to read `said` afterwards.
    struct Record {
        QStringList said; ///< "notice: …", "question: …", "busy: …", "busy ends", "end"
    };
    explicit RecordingUserInterface(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    { }
    void Notice(const QString& text) override { m_record->said << QStringLiteral("notice: ") + text; }
    bool Question(const QString& text) override
    {
        m_record->said << QStringLiteral("question: ") + text;
        // Every question is answered No, so a procedure that asks whether to go on takes its
        // giving-up branch.
        return false;
    }
    void BusyBegin(const QString& text) override { m_record->said << QStringLiteral("busy: ") + text; }
    void BusyEnd() override { m_record->said << QStringLiteral("busy ends"); }
    void BusyGoesOn() override { }

protected:
    void End() override
    {
        m_record->said << QStringLiteral("end");
        // "end" is recorded before the throw, so a test sees it last in `said`. The throw unwinds
        // out of OpenDataBase to the test instead of ending the process.
        throw ProgramEnded{};
    }

private:
    std::shared_ptr<Record> m_record;
};
} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test function: anything that would end the program throws ProgramEnded
        // instead, so each test can catch it and go on.
        ProgramEnd::SetActionForTests([](int) { throw ProgramEnded{}; });
    }

    void firstRunCreatesDatabaseAndTables_data() { testutils::AddBackendRows(); }
    void firstRunCreatesDatabaseAndTables()
    {
        QFETCH(QString, backend);
        MessageBoxes::Seam boxes;
        auto dm = testutils::NewDataModule(backend);
        dm->OpenDataBase();
        QVERIFY(dm->Connected());
        // A first run creates the database and tables without showing any message box, and all
        // three tables start with no rows.
        QVERIFY(boxes.shown.isEmpty());
        for (const char* table : {"Customer", "Image_info", "Images"})
            QCOMPARE(countRows(*dm, QString::fromLatin1(table)), 0);
        QCOMPARE(dm->Table_Customer->TableName(), QStringLiteral("Customer"));
    }

    void existingDatabaseIsOpenedWithoutCreation_data() { testutils::AddBackendRows(); }
    void existingDatabaseIsOpenedWithoutCreation()
    {
        QFETCH(QString, backend);
        auto dm = testutils::NewDataModule(backend);
        dm->OpenDataBase();
        addCustomer(*dm, QStringLiteral("09120000001"));
        // A database that lacks a table is not repaired: the normal open succeeds and runs no
        // creation statement.
        dm->Execute(QStringLiteral("DROP TABLE Images"));
        dm->CloseDataBase();
        dm->OpenDataBase();
        QCOMPARE(countRows(*dm, QStringLiteral("Customer")), 1);
        dm->StatementQuery->SetSql(QStringLiteral("select * from Images"));
        // The reopen did not recreate the dropped table, so a select from it fails with
        // DatabaseError, while the Customer row written before the close is still there.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->StatementQuery->Open());
    }

    void unreachableServerShowsInstallMessageAndEnds_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite-folder-cannot-be-made") << QStringLiteral("sqlite");
        // A server that does not answer may be installed but stopped: it is named, with the
        // reason and a question whether to try again (here: No), rather than the install message.
        QTest::newRow("postgresql-nothing-listening") << QStringLiteral("postgresql");
    }
    // Each backend is made to fail at a different step. For SQLite, a plain file stands where the
    // database folder must be made. For PostgreSQL, the address is loopback port 9, where the test
    // expects nothing to listen. Either way the module must end, which init turned into
    // ProgramEnded.
    void unreachableServerShowsInstallMessageAndEnds()
    {
        QFETCH(QString, backend);
        std::unique_ptr<DatabaseDriver> driver;
        if (backend == QLatin1String("sqlite")) {
            // A plain file where the database folder should be.
            const QString blocker = testutils::SandboxRoot() + QStringLiteral("/not-a-folder");
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            driver = std::make_unique<SqliteDriver>(blocker + QStringLiteral("/Morvana/Morvana.db"));
        } else {
            driver
                = std::make_unique<PostgresDriver>(QUrl(QStringLiteral("postgresql://postgres@127.0.0.1:9/Morvana")));
        }
        DataModule dm(std::move(driver));
        MessageBoxes::Seam boxes;
        bool ended = false;
        try {
            dm.OpenDataBase();
        } catch (const ProgramEnded&) {
            ended = true;
        }
        QVERIFY(ended);
        if (backend == QLatin1String("sqlite")) {
            // The SQLite failure shows exactly one box, with the fixed install message.
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("لطفا نرم افزار اس کیو ال سرور را نصب کنید")});
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].kind, MessageBoxes::Kind::Question);
            // The question must name the host and port it tried and the reason the connection
            // failed.
            QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("127.0.0.1:9"))
                         && boxes.shown[0].text.contains(QStringLiteral("refused")),
                     qPrintable(boxes.shown[0].text));
        }
    }

    void idsAreNotReusedAfterDelete_data() { testutils::AddBackendRows(); }
    void idsAreNotReusedAfterDelete()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        // Ids 1 and 2 are given out, then id 2 is deleted. The next customer must get 3, not 2
        // again, so an id once used never comes back to a new row.
        QCOMPARE(addCustomer(*dm, QStringLiteral("09120000001")), 1);
        QCOMPARE(addCustomer(*dm, QStringLiteral("09120000002")), 2);
        dm->StatementQuery->SetSql(QStringLiteral("delete from Customer where id=:P1"));
        dm->StatementQuery->ParamInt(QStringLiteral("P1"), 2);
        QCOMPARE(dm->StatementQuery->ExecSQL(), 1);
        QCOMPARE(addCustomer(*dm, QStringLiteral("09120000003")), 3);
    }

    void valuesThatDoNotFitAreRefused_data() { testutils::AddBackendRows(); }
    void valuesThatDoNotFitAreRefused()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        dm->Table_Customer->Append();
        for (const char* field : {"name", "family", "nf", "phone"})
            dm->Table_Customer->SetFieldValue(QString::fromLatin1(field), QString());
        // Twelve digits is one more than the column takes, so Post must refuse the row.
        dm->Table_Customer->SetFieldValue(QStringLiteral("mobail"), QStringLiteral("091234567890")); // 12
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->Table_Customer->Post());
        // The refused row does not stand in the way of the next one; Persian text fits by
        // characters, not bytes.
        QCOMPARE(addCustomer(*dm, QStringLiteral("۰۹۱۲۳۴۵۶۷۸۹")), 1);
        QCOMPARE(countRows(*dm, QStringLiteral("Customer")), 1);
    }

    void logIsCopiedIntoTheDatabaseInTheBackground()
    {
        auto driver = std::make_unique<SqliteDriver>(testutils::SandboxRoot() + QStringLiteral("/wal/Morvana.db"));
        // The raw pointer is taken before the move, since afterwards only the DataModule owns the
        // driver. The test still reaches the checkpointer through it.
        const SqliteDriver* sqlite = driver.get();
        DataModule dm(std::move(driver));
        dm.OpenDataBase();
        const QString file = testutils::SandboxRoot() + QStringLiteral("/wal/Morvana.db");
        const qint64 before = QFileInfo(file).size();
        // Every commit syncs the log: a save the user saw succeed survives a power loss.
        QSqlQuery synchronous(testutils::ProgramDb(dm));
        QVERIFY(synchronous.exec(QStringLiteral("PRAGMA synchronous")) && synchronous.next());
        QCOMPARE(synchronous.value(0).toInt(), 2); // FULL
        synchronous.finish();
        dm.Table_Images->Append();
        dm.Table_Images->SetFieldValue(QStringLiteral("radif_info"), 1);
        // 8 << 20 is 8 MiB (8388608 bytes), far more than the database file held before.
        dm.Table_Images->SetFieldValue(QStringLiteral("fldfile"), QByteArray(8 << 20, 'x'));
        dm.Table_Images->Post();
        // The save itself leaves the pages in the log; the background checkpoint moves them.
        QTRY_VERIFY_WITH_TIMEOUT(sqlite->Checkpointer()->Checkpoints() > 0, 10000);
        QVERIFY(QFileInfo(file).size() > before + (8 << 20));
        dm.Query_Images->SetSql(QStringLiteral("select * from Images"));
        dm.Query_Images->Open();
        QCOMPARE(dm.Query_Images->FieldBlob(QStringLiteral("fldfile")).size(), 8 << 20);
    }

    // The data module shows no window itself: its notices, its busy notice and the end of the
    // program go to the user interface the program installed, here one that records them.
    void reportsGoToTheInstalledUserInterface()
    {
        auto record = std::make_shared<RecordingUserInterface::Record>();
        // Install replaces the program's interface with the recording one. The scope guard puts
        // the dialog interface back when the test leaves, even after a failed check, so later
        // tests see the normal one.
        DataModuleUserInterface::Install(std::make_unique<RecordingUserInterface>(record));
        const auto reinstall = qScopeGuard([] { DataModuleDialogs::Install(); });
        MessageBoxes::Seam boxes;

        auto dm = testutils::NewDataModule(QStringLiteral("sqlite"));
        dm->OpenDataBase();
        // A statement failure becomes a single notice: the fixed Persian prefix, a newline, then
        // the error text.
        dm->ShowStatementFailure(DatabaseError(QStringLiteral("disk I/O error")));
        QCOMPARE(record->said,
                 QStringList{QStringLiteral("notice: خطا در خواندن اطلاعات از پايگاه داده:\ndisk I/O error")});

        record->said.clear();
        const int newer = SchemaUpgrade::CurrentVersion() + 1;
        // The stored schema version is set one above what this build knows. The reopen must refuse
        // it: first a notice with the newer-schema message, then End, which throws.
        dm->Driver().SetSchemaVersion(testutils::ProgramDb(*dm), newer);
        dm->CloseDataBase();
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, dm->OpenDataBase());
        const QStringList expected{QStringLiteral("notice: ")
                                       + SchemaUpgrade::NewerSchemaMessage(newer, SchemaUpgrade::CurrentVersion()),
                                   QStringLiteral("end")};
        QCOMPARE(record->said, expected);
        // Everything went through the installed interface, so no message box was shown.
        QVERIFY(boxes.shown.isEmpty());
    }
};

MORVANA_TEST_MAIN(TestDataModule)
#include "test_datamodule.moc"
