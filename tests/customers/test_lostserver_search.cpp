// The searches of the main window and of the pictures window while the PostgreSQL server is gone:
// a message naming the server, never an empty list passed off as "nothing found", and the next
// search after the server is back works without a restart. The server is the test's own cluster,
// stopped and started under the running windows.

#include "CustomerFixtures.h"
#include "PrivatePostgres.h"
#include "app/ProgramStart.h"
#include "customers/MainWindow.h"
#include "widgets/DatasetGrid.h"
#include "data/PostgresDriver.h"
#include "pictures/PicturesWindow.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "testutils.h"

#include <QAbstractItemModel>
#include <QLineEdit>

namespace {
struct ProgramEnded { };
} // namespace

class TestLostServerSearch : public QObject
{
    Q_OBJECT
    PrivatePostgres m_server;
    std::unique_ptr<DataModule> m_dm;

private slots:
    void initTestCase()
    {
        if (!m_server.Create())
            QSKIP(qPrintable(m_server.Why()));
        ProgramEnd::SetActionForTests([](int) { throw ProgramEnded{}; });
        FixStartValues(*qobject_cast<MorvanaApplication*>(qApp));
        m_dm = std::make_unique<DataModule>(
            std::make_unique<PostgresDriver>(QUrl(m_server.Url(QStringLiteral("Morvana")))));
        CreateWindows(*m_dm);
        m_dm->OpenDataBase();
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1, QStringLiteral("علی"))});
        fixtures::addPictureRecord(*m_dm, 1);
    }

    void cleanup() { m_server.Start(); }

    void searchSaysTheServerIsGoneThenWorks_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("typed");
        QTest::newRow("main window") << QStringLiteral("main") << QStringLiteral("عل");
        QTest::newRow("pictures window") << QStringLiteral("pictures") << QStringLiteral("1403");
    }
    void searchSaysTheServerIsGoneThenWorks()
    {
        QFETCH(QString, window);
        QFETCH(QString, typed);
        picturesWindow->customerId = 1;
        QLineEdit* edit = window == QLatin1String("main") ? mainWindow->searchEdit : picturesWindow->searchEdit;
        DatasetGrid* grid = window == QLatin1String("main") ? mainWindow->customerGrid : picturesWindow->recordGrid;
        const auto search = [&] {
            if (window == QLatin1String("main"))
                mainWindow->searchCustomers();
            else
                picturesWindow->search();
        };
        edit->setText(typed);
        MessageBoxes::Seam boxes;
        search();
        QCOMPARE(grid->Model()->rowCount(), 1);
        QVERIFY(boxes.shown.isEmpty());

        QVERIFY(m_server.Stop());
        search();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].kind, MessageBoxes::Kind::Notice);
        QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("127.0.0.1:%1").arg(m_server.Port())),
                 qPrintable(boxes.shown[0].text));

        QVERIFY(m_server.Start());
        search();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(grid->Model()->rowCount(), 1);
    }

    void listReloadSaysTheServerIsGone()
    {
        // A list reloaded (at activation, after a save or a delete) with the server gone says so;
        // the server back, it is listed again.
        picturesWindow->customerId = 1;
        MessageBoxes::Seam boxes;
        mainWindow->showRegister();
        picturesWindow->reload();
        QCOMPARE(mainWindow->customerGrid->Model()->rowCount(), 1);
        QCOMPARE(picturesWindow->recordGrid->Model()->rowCount(), 1);
        QVERIFY(m_server.Stop());
        mainWindow->showRegister();
        picturesWindow->reload();
        QCOMPARE(boxes.shown.size(), 2);
        QVERIFY(m_server.Start());
        mainWindow->showRegister();
        picturesWindow->reload();
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(mainWindow->customerGrid->Model()->rowCount(), 1);
        QCOMPARE(picturesWindow->recordGrid->Model()->rowCount(), 1);
    }

    void cleanupTestCase()
    {
        mainWindow->customerGrid->SetDataset(nullptr);
        picturesWindow->recordGrid->SetDataset(nullptr);
        m_dm.reset();
    }
};

MORVANA_TEST_MAIN(TestLostServerSearch)
#include "test_lostserver_search.moc"
