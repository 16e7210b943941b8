// A PostgreSQL server that goes away under a running data module: a statement that cannot run
// fails with a message naming the server (never an empty result), the connection comes back by
// itself on the next action once the server answers, a transaction is never continued on a new
// connection, and at login a server that does not answer is named with a way to try again. The
// server is the test's own cluster, stopped and started here.

#include "PrivatePostgres.h"
#include "data/DatabaseError.h"
#include "data/PostgresDriver.h"
#include "data/Transaction.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "testutils.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>

namespace {
struct ProgramEnded { };

void addCustomer(DataModule& dm, const QString& mobile)
{
    dm.Table_Customer->Append();
    for (const char* field : {"name", "family", "nf", "phone"})
        dm.Table_Customer->SetFieldValue(QString::fromLatin1(field), QStringLiteral("x"));
    dm.Table_Customer->SetFieldValue(QStringLiteral("mobail"), mobile);
    dm.Table_Customer->Post();
}

QList<qint64> customerIds(DataModule& dm)
{
    dm.Query_Customer->SetSql(QStringLiteral("select id from Customer order by id"));
    dm.Query_Customer->Open();
    return testutils::ids(dm.Query_Customer);
}
} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT
    PrivatePostgres m_server;
    int m_databases = 0;

    std::unique_ptr<DataModule> openedOnServer()
    {
        auto dm = std::make_unique<DataModule>(
            std::make_unique<PostgresDriver>(QUrl(m_server.Url(QStringLiteral("m%1").arg(++m_databases)))));
        dm->OpenDataBase();
        return dm;
    }

private slots:
    void initTestCase()
    {
        if (!m_server.Create())
            QSKIP(qPrintable(m_server.Why()));
    }

    void init()
    {
        ProgramEnd::SetActionForTests([](int) { throw ProgramEnded{}; });
    }

    void cleanup()
    {
        // Every test leaves the server running for the next.
        m_server.Start();
    }

    void lostServerIsAMessageUntilItAnswersAgain()
    {
        auto dm = openedOnServer();
        addCustomer(*dm, QStringLiteral("09120000001"));
        QCOMPARE(customerIds(*dm), QList<qint64>{1});

        const qint64 mark = testutils::LogMark();
        QVERIFY(m_server.Stop());
        MessageBoxes::Seam boxes;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A read and a write each fail, every time, while the server is down.
            try {
                customerIds(*dm);
                QFAIL("a read without a server did not fail");
            } catch (const DatabaseError& error) {
                dm->ShowStatementFailure(error);
            }
            QVERIFY_THROWS_EXCEPTION(DatabaseError, addCustomer(*dm, QStringLiteral("09120000002")));
        }
        QCOMPARE(boxes.shown.size(), 2);
        for (const MessageBoxes::Shown& box : boxes.shown) {
            QCOMPARE(box.kind, MessageBoxes::Kind::Notice);
            QVERIFY2(box.text.contains(QStringLiteral("127.0.0.1:%1").arg(m_server.Port())), qPrintable(box.text));
        }

        // Back: the next action connects again by itself.
        QVERIFY(m_server.Start());
        addCustomer(*dm, QStringLiteral("09120000003"));
        QCOMPARE(customerIds(*dm), (QList<qint64>{1, 2}));
        QCOMPARE(boxes.shown.size(), 2);
        // The log has the outage once, however many actions failed, and its end.
        const QString logged = testutils::LoggedSince(mark);
        const QString server = QStringLiteral("127.0.0.1:%1/").arg(m_server.Port());
        QCOMPARE(logged.count(QStringLiteral(" connection lost: ")), 1);
        QVERIFY2(logged.contains(
                     QRegularExpression(QStringLiteral(" connection lost: \\S*%1.*\\n.* connection regained: \\S*%1")
                                            .arg(QRegularExpression::escape(server)))),
                 qPrintable(logged));
    }

    void restartBetweenActionsGoesUnnoticed()
    {
        auto dm = openedOnServer();
        addCustomer(*dm, QStringLiteral("09120000001"));
        QVERIFY(m_server.Stop());
        QVERIFY(m_server.Start());
        // The read finds its session gone, connects again and runs once more.
        QCOMPARE(customerIds(*dm), QList<qint64>{1});
        QVERIFY(m_server.Stop());
        QVERIFY(m_server.Start());
        addCustomer(*dm, QStringLiteral("09120000002"));
        QCOMPARE(customerIds(*dm), (QList<qint64>{1, 2}));
    }

    void transactionIsNeverContinuedOnANewConnection()
    {
        auto dm = openedOnServer();
        addCustomer(*dm, QStringLiteral("09120000001"));
        {
            Transaction transaction(dm->ConnectionName());
            addCustomer(*dm, QStringLiteral("09120000002"));
            QVERIFY(m_server.Stop());
            QVERIFY(m_server.Start());
            // The rest of the transaction would run without its first part: it fails instead.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, addCustomer(*dm, QStringLiteral("09120000003")));
            QVERIFY_THROWS_EXCEPTION(DatabaseError, transaction.Commit());
        }
        QCOMPARE(customerIds(*dm), QList<qint64>{1});
        addCustomer(*dm, QStringLiteral("09120000004"));
        QCOMPARE(customerIds(*dm).size(), 2);
    }

    void serverDownAtLoginIsNamedAndMayBeTriedAgain_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("opened");
        QTest::newRow("started, then tried again") << QList<bool>{true} << true;
        QTest::newRow("tried again, then given up") << QList<bool>{true, false} << false;
    }
    void serverDownAtLoginIsNamedAndMayBeTriedAgain()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(bool, opened);
        auto dm = openedOnServer();
        addCustomer(*dm, QStringLiteral("09120000001"));
        dm->CloseDataBase();
        QVERIFY(m_server.Stop());

        MessageBoxes::Seam boxes;
        boxes.answers = answers;
        // Where the user will answer Yes to the last question, the server is started meanwhile.
        boxes.onShown = [&](const MessageBoxes::Shown&) {
            if (opened && boxes.shown.size() == answers.size())
                QVERIFY(m_server.Start());
        };
        bool ended = false;
        try {
            dm->OpenDataBase();
        } catch (const ProgramEnded&) {
            ended = true;
        }
        QCOMPARE(ended, !opened);
        QCOMPARE(boxes.shown.size(), answers.size());
        for (const MessageBoxes::Shown& box : boxes.shown) {
            QCOMPARE(box.kind, MessageBoxes::Kind::Question);
            QVERIFY2(box.text.contains(QStringLiteral("127.0.0.1:%1").arg(m_server.Port())), qPrintable(box.text));
            QVERIFY(!box.text.contains(QStringLiteral("لطفا نرم افزار اس کیو ال سرور را نصب کنید")));
        }
        if (opened)
            QCOMPARE(customerIds(*dm), QList<qint64>{1});
    }

    void serverDownIsLoggedWithoutItsPassword()
    {
        // A closed port, and a URL with a password (as a setting may hold one): the log names the
        // server and the reason, never the password.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const qint64 mark = testutils::LogMark();
        MessageBoxes::Seam boxes;
        boxes.answers = {false};
        DataModule dm(std::make_unique<PostgresDriver>(
            QUrl(QStringLiteral("postgresql://studio:Pa55-secret@127.0.0.1:%1/morvana").arg(port))));
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, dm.OpenDataBase());
        const QString logged = testutils::LoggedSince(mark);
        QVERIFY2(logged.contains(
                     QStringLiteral(" connection server does not answer: postgresql://studio@127.0.0.1:%1/morvana: ")
                         .arg(port)),
                 qPrintable(logged));
        QVERIFY(!logged.contains(QStringLiteral("Pa55-secret")));
    }
};

MORVANA_TEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
