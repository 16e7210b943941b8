// Two workstations on one SQLite file, each with the register open, adding and deleting
// customers and pictures at the same time: every write is stored, and the write-ahead log is
// copied back into the database while both lists are open. And two workstations saving the same
// new customers at the same moment, on either backend: each mobile number is stored once.

#include "CustomerFixtures.h"
#include "data/SqliteDriver.h"
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <QRegularExpression>

class TestTwoWorkstations : public QObject
{
    Q_OBJECT
private slots:
    void oneMobileNumberIsStoredOnce_data() { testutils::AddBackendRows(); }
    void oneMobileNumberIsStoredOnce()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        const QString url = backend == QLatin1String("sqlite")
            ? QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("Morvana.db"))
            : testutils::NewPostgresUrl();
        DataModule dm(DatabaseDriver::FromUrl(url));
        dm.OpenDataBase(); // created here, so that neither workstation creates it

        constexpr int kNumbers = 300;
        QProcess first, second;
        for (auto [child, firstNumber] : {std::pair{&first, 1}, std::pair{&second, 1}}) {
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QStringLiteral(CUSTOMER_ADDER_CHILD),
                         {url, QString::number(firstNumber), QString::number(kNumbers)});
            QVERIFY(child->waitForStarted());
        }
        for (QProcess* child : {&first, &second}) {
            while (child->state() == QProcess::Running && !child->canReadLine())
                child->waitForReadyRead(1000);
            QCOMPARE(child->readLine().trimmed(), QByteArray("ready")); // connected, the editor made
        }
        for (QProcess* child : {&first, &second})
            child->write("go\n");
        for (QProcess* child : {&first, &second})
            QVERIFY(child->waitForBytesWritten(10000)); // both at once, not the second after the first
        int stored = 0, refused = 0;
        for (QProcess* child : {&first, &second}) {
            QVERIFY(child->waitForFinished(300000));
            QCOMPARE(child->exitCode(), 0);
            const QString result = QString::fromLatin1(child->readAllStandardOutput());
            qInfo("%s: %s", qPrintable(backend), qPrintable(result.trimmed()));
            const auto match = QRegularExpression(QStringLiteral("^stored (\\d+) refused (\\d+)")).match(result);
            QVERIFY(match.hasMatch());
            stored += match.captured(1).toInt();
            refused += match.captured(2).toInt();
        }
        // Every number once: one save stored it, the other was told it is stored already.
        QCOMPARE(stored, kNumbers);
        QCOMPARE(refused, kNumbers);
        QSqlQuery count(QSqlDatabase::database(dm.ConnectionName()));
        QVERIFY(count.exec(QStringLiteral("select count(*), count(distinct mobail) from Customer")));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), kNumbers);
        QCOMPARE(count.value(1).toInt(), kNumbers);
    }

    void writesOfBothAreStoredAndTheLogIsCheckpointed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Morvana.db"));
        {
            DataModule dm(std::make_unique<SqliteDriver>(path));
            dm.OpenDataBase();
            QList<CustomerRecord> register_;
            for (int n = 1; n <= 320; ++n)
                register_ << fixtures::numbered(n);
            fixtures::addCustomers(dm, register_);
        }

        constexpr int kRounds = 200;
        QProcess first, second;
        for (auto [child, tag] : {std::pair{&first, "1"}, std::pair{&second, "2"}}) {
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QStringLiteral(WORKSTATION_CHILD), {path, QLatin1String(tag), QString::number(kRounds)});
            QVERIFY(child->waitForStarted());
        }
        for (QProcess* child : {&first, &second}) {
            // A child that fails ends; one that succeeds waits with its lists open.
            while (child->state() == QProcess::Running && !child->canReadLine())
                child->waitForReadyRead(1000);
            QCOMPARE(child->readLine().trimmed(), QByteArray("done"));
        }

        // Both lists are open: the log can still be copied back and emptied completely.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("checker"));
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            QVERIFY(db.open());
            // The workstations' own background checkpoints may be at work at this moment; those
            // end by themselves, a reader's snapshot would not.
            bool checkpointed = false;
            for (int attempt = 0; attempt < 100 && !checkpointed; ++attempt) {
                QSqlQuery checkpoint(db);
                QVERIFY(checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
                QVERIFY(checkpoint.next());
                checkpointed = checkpoint.value(0).toInt() == 0;
                if (!checkpointed)
                    QTest::qWait(50);
            }
            QVERIFY(checkpointed);
            QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);

            // Every odd round's customer and picture stay; the even rounds' were deleted.
            for (const char* tag : {"1", "2"}) {
                QSqlQuery rows(db);
                rows.prepare(QStringLiteral("select c.family, count(i.id), sum(length(p.fldfile)) from Customer c "
                                            "join Image_info i on i.Radif_customer = c.id "
                                            "join Images p on p.radif_info = i.id "
                                            "where c.name = :tag group by c.id order by c.id"));
                rows.bindValue(QStringLiteral(":tag"), QLatin1String(tag));
                QVERIFY(rows.exec());
                int round = 1;
                while (rows.next()) {
                    QCOMPARE(rows.value(0).toString(), QStringLiteral("round %1").arg(round));
                    QCOMPARE(rows.value(1).toInt(), 1);
                    QCOMPARE(rows.value(2).toInt(), 64 * 1024);
                    round += 2;
                }
                QCOMPARE(round, kRounds + 1);
                QSqlQuery count(db);
                QVERIFY(count.exec(
                    QStringLiteral("select count(*) from Customer where name = '%1'").arg(QLatin1String(tag))));
                QVERIFY(count.next());
                QCOMPARE(count.value(0).toInt(), kRounds / 2);
            }
            QSqlQuery orphans(db);
            QVERIFY(orphans.exec(
                QStringLiteral("select (select count(*) from Image_info) - (select count(*) from Images)")));
            QVERIFY(orphans.next());
            QCOMPARE(orphans.value(0).toInt(), 0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("checker"));

        for (QProcess* child : {&first, &second}) {
            child->write("\n");
            child->closeWriteChannel();
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitCode(), 0);
        }
    }
};

MORVANA_TEST_MAIN(TestTwoWorkstations)
#include "tst_twoworkstations.moc"
