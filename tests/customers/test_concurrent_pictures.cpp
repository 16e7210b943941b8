// Two workstations, each a process of its own, on one database of either backend: pictures
// added for the same customer at once each land on their own record, and a customer deleted
// while a picture is being added for them never leaves that picture without its customer.

#include "CustomerFixtures.h"
#include "testutils.h"

#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>

namespace {
QByteArray pictureNaming(const QString& label)
{
    const QByteArray unit = label.toUtf8() + ';';
    return unit.repeated(4096 / unit.size() + 1);
}

/// Starts the child with its arguments; it waits for the go-ahead.
bool startChild(QProcess& child, const QStringList& arguments)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(PICTURE_WRITER_CHILD), arguments);
    return child.waitForStarted();
}

/// Tells the child to go at `start` (microseconds of the system clock): children told the same
/// moment start together however the system schedules them.
void go(QProcess& child, qint64 start)
{
    child.write("go " + QByteArray::number(start) + '\n');
    child.waitForBytesWritten(5000);
}

/// A moment shortly after now, for go().
qint64 soon()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               (std::chrono::system_clock::now() + std::chrono::milliseconds(20)).time_since_epoch())
        .count();
}

/// The next line the child prints; empty when it ends without one.
QByteArray nextLine(QProcess& child)
{
    while (!child.canReadLine()) {
        if (child.state() != QProcess::Running && !child.waitForReadyRead(0))
            return {};
        child.waitForReadyRead(1000);
    }
    return child.readLine().trimmed();
}

qint64 scalar(DataModule& dm, const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    if (!query.exec(sql) || !query.next())
        qFatal("checking statement failed: %s", qPrintable(query.lastError().text()));
    return query.value(0).toLongLong();
}

qint64 customerId(DataModule& dm, const QString& mobile)
{
    CustomerStore store(dm);
    if (!store.isMobileTaken(mobile))
        qFatal("fixture customer missing");
    return scalar(dm, QStringLiteral("select id from Customer where mobail='%1'").arg(mobile));
}
} // namespace

class TestConcurrentPictures : public QObject
{
    Q_OBJECT
private slots:
    void addsForOneCustomerEachGetTheirOwnRecord_data() { testutils::AddBackendRows(); }
    void addsForOneCustomerEachGetTheirOwnRecord()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        const CustomerRecord customer = fixtures::numbered(1);
        fixtures::addCustomers(*dm, {customer});
        const qint64 owner = customerId(*dm, customer.mobail);

        constexpr int kEach = 200;
        QProcess first, second;
        const QString database = dm->Driver().Description();
        QVERIFY(startChild(
            first,
            {database, QStringLiteral("add"), QString::number(owner), QString::number(kEach), QStringLiteral("A")}));
        QVERIFY(startChild(
            second,
            {database, QStringLiteral("add"), QString::number(owner), QString::number(kEach), QStringLiteral("B")}));
        const qint64 start = soon();
        go(first, start);
        go(second, start);

        // Each child says which id its insert gave each of its pictures.
        QHash<qint64, QString> reported;
        for (QProcess* child : {&first, &second}) {
            for (QByteArray line = nextLine(*child); line != "done"; line = nextLine(*child)) {
                QVERIFY2(!line.isEmpty(), "a writer failed");
                const QList<QByteArray> parts = line.split(' ');
                QVERIFY(!reported.contains(parts[0].toLongLong()));
                reported.insert(parts[0].toLongLong(), QString::fromUtf8(parts[1]));
            }
            QVERIFY(child->waitForFinished(30000));
            QCOMPARE(child->exitCode(), 0);
        }
        QCOMPARE(reported.size(), 2 * kEach);

        // Read back through Qt's own driver: every record has exactly one picture, the one its
        // writer stored for it, under the id the writer was told.
        QCOMPARE(scalar(*dm, QStringLiteral("select count(*) from Images")), 2 * kEach);
        QSqlQuery rows(QSqlDatabase::database(dm->ConnectionName()));
        QVERIFY(rows.exec(QStringLiteral("select i.id, i.Description, i.Radif_customer, "
                                         "(select count(*) from Images q where q.radif_info = i.id), "
                                         "p.fldfile from Image_info i left join Images p on p.radif_info = i.id")));
        int records = 0;
        while (rows.next()) {
            ++records;
            const QString label = rows.value(1).toString();
            QCOMPARE(reported.value(rows.value(0).toLongLong()), label);
            QCOMPARE(rows.value(2).toLongLong(), owner);
            QCOMPARE(rows.value(3).toInt(), 1);
            QVERIFY2(rows.value(4).toByteArray() == pictureNaming(label), qPrintable(label));
        }
        QCOMPARE(records, 2 * kEach);
    }

    void deleteRacingAnAddNeverOrphansAPicture_data() { testutils::AddBackendRows(); }
    void deleteRacingAnAddNeverOrphansAPicture()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        constexpr int kCustomers = 200;
        QList<CustomerRecord> register_;
        for (int n = 1; n <= kCustomers; ++n)
            register_ << fixtures::numbered(n);
        fixtures::addCustomers(*dm, register_);
        const qint64 firstId = customerId(*dm, register_.first().mobail);
        const qint64 lastId = customerId(*dm, register_.last().mobail);
        QCOMPARE(lastId - firstId + 1, kCustomers);

        QProcess adder, deleter;
        const QString database = dm->Driver().Description();
        const QString from = QString::number(firstId), to = QString::number(lastId);
        QVERIFY(startChild(adder, {database, QStringLiteral("add-each"), from, to, QStringLiteral("A")}));
        QVERIFY(startChild(deleter, {database, QStringLiteral("delete-each"), from, to}));

        // Both work on the same customer at about the same moment, customer after customer; one
        // of them starts up to 3 ms later (which one and by how much varies), so that every
        // interleaving of their statements comes up.
        QRandomGenerator random(15);
        int stored = 0, deleted = 0;
        for (qint64 customer = firstId; customer <= lastId; ++customer) {
            const qint64 start = soon();
            const qint64 offset = random.bounded(-3000, 3001);
            go(adder, start + std::max<qint64>(offset, 0));
            go(deleter, start + std::max<qint64>(-offset, 0));
            const QList<QByteArray> add = nextLine(adder).split(' ');
            const QList<QByteArray> del = nextLine(deleter).split(' ');
            QCOMPARE(add.size(), 2);
            QCOMPARE(del.size(), 2);
            QCOMPARE(add[0].toLongLong(), customer);
            QCOMPARE(del[0].toLongLong(), customer);
            // Exactly one of the two wins: a stored picture keeps its customer, a deleted
            // customer gets no picture.
            const bool added = add[1] != "refused";
            QCOMPARE(del[1] == "deleted", !added);
            stored += added;
            deleted += !added;
        }
        for (QProcess* child : {&adder, &deleter}) {
            QCOMPARE(nextLine(*child), QByteArray("done"));
            QVERIFY(child->waitForFinished(30000));
            QCOMPARE(child->exitCode(), 0);
        }
        qInfo("%d pictures stored, %d customers deleted", stored, deleted);

        QCOMPARE(scalar(*dm,
                        QStringLiteral("select count(*) from Image_info i where not exists "
                                       "(select 1 from Customer c where c.id = i.Radif_customer)")),
                 0);
        QCOMPARE(scalar(*dm, QStringLiteral("select count(*) from Image_info")), stored);
        QCOMPARE(scalar(*dm, QStringLiteral("select count(*) from Images")), stored);
        QCOMPARE(scalar(*dm, QStringLiteral("select count(*) from Customer")), kCustomers - deleted);
    }
};

MORVANA_TEST_MAIN(TestConcurrentPictures)
#include "test_concurrent_pictures.moc"
