// Datasets: parameters, moves and the end flag, lazily fetched rows, fields, appends, and the
// grid that shows a dataset.

#include "data/DatabaseError.h"
#include "data/PgStatement.h"
#include "data/PostgresDriver.h"
#include "data/Transaction.h"
#include "widgets/DatasetGrid.h"
#include "testutils.h"

#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
void addImageInfo(DataModule& dm, int customer, const QString& description)
{
    dm.Table_imageinfo->Append();
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("Radif_customer"), customer);
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("DDate"), QStringLiteral("1403/01/01"));
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("Description"), description);
    dm.Table_imageinfo->Post();
}

/// Bytes that no compressor shortens (a picture is compressed already), or that any does.
QByteArray blobOf(qsizetype size, bool compressible)
{
    QByteArray blob(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        blob[i] = compressible ? char(i % 251 < 8 ? i % 7 : 0) : char(x);
    }
    return blob;
}

qint64 addPicture(DataModule& dm, qint64 record, const QByteArray& blob)
{
    dm.Table_Images->Append();
    dm.Table_Images->SetFieldValue(QStringLiteral("radif_info"), record);
    dm.Table_Images->SetFieldValue(QStringLiteral("fldfile"), blob);
    return dm.Table_Images->Post();
}

std::optional<QByteArray> readPicture(DataModule& dm, qint64 record)
{
    return dm.Driver().ReadBlob(testutils::ProgramDb(dm), Schema::kImages, "fldfile", "radif_info", record);
}

/// Opens the records of customer 1 ordered by id on Query_imageinfo.
void openList(DataModule& dm)
{
    dm.Query_imageinfo->SetSql(QStringLiteral("select * from Image_info where radif_customer=:P1 Order By id"));
    dm.Query_imageinfo->ParamInt(QStringLiteral("P1"), 1);
    dm.Query_imageinfo->Open();
}
} // namespace

class TestDataset : public QObject
{
    Q_OBJECT
private slots:
    void movesAndEndFlag_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("moves");
        QTest::addColumn<int>("recNo");
        QTest::addColumn<bool>("eof");
        // Moves: F first, L last, N next, P prior.
        QTest::newRow("open") << 3 << "" << 1 << false;
        QTest::newRow("next") << 3 << "N" << 2 << false;
        QTest::newRow("last sets the flag") << 3 << "L" << 3 << true;
        QTest::newRow("next on last sets the flag") << 3 << "NNN" << 3 << true;
        QTest::newRow("next with the flag set does nothing") << 3 << "LPNN" << 3 << true;
        QTest::newRow("prior clears the flag") << 3 << "LP" << 2 << false;
        QTest::newRow("prior on first stays") << 3 << "P" << 1 << false;
        QTest::newRow("first clears the flag") << 3 << "LF" << 1 << false;
        QTest::newRow("one row: next sets the flag") << 1 << "N" << 1 << true;
        QTest::newRow("one row: first clears it") << 1 << "NF" << 1 << false;
        QTest::newRow("empty: flag set") << 0 << "" << 0 << true;
        QTest::newRow("empty: first keeps it") << 0 << "F" << 0 << true;
        QTest::newRow("deep list: last") << 1000 << "L" << 1000 << true;
        QTest::newRow("deep list: last then prior") << 1000 << "LP" << 999 << false;
    }
    void movesAndEndFlag()
    {
        QFETCH(int, rows);
        QFETCH(QString, moves);
        QFETCH(int, recNo);
        QFETCH(bool, eof);
        auto dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        {
            Transaction t(dm->ConnectionName());
            for (int i = 0; i < rows; ++i)
                addImageInfo(*dm, 1, QStringLiteral("r%1").arg(i + 1));
            t.Commit();
        }
        openList(*dm);
        for (QChar move : moves) {
            switch (move.toLatin1()) {
            case 'F':
                dm->Query_imageinfo->First();
                break;
            case 'L':
                dm->Query_imageinfo->Last();
                break;
            case 'N':
                dm->Query_imageinfo->Next();
                break;
            case 'P':
                dm->Query_imageinfo->Prior();
                break;
            }
        }
        QCOMPARE(dm->Query_imageinfo->RecNo(), recNo);
        QCOMPARE(dm->Query_imageinfo->Eof(), eof);
        if (recNo > 0)
            QCOMPARE(dm->Query_imageinfo->FieldText(QStringLiteral("description")), QStringLiteral("r%1").arg(recNo));
    }

    void rowsArriveLazilyAndPositionsStayRight_data() { testutils::AddBackendRows(); }
    void rowsArriveLazilyAndPositionsStayRight()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        {
            Transaction t(dm->ConnectionName());
            for (int i = 0; i < 700; ++i)
                addImageInfo(*dm, 1, QStringLiteral("r%1").arg(i + 1));
            addImageInfo(*dm, 2, QStringLiteral("other customer"));
            t.Commit();
        }
        openList(*dm);
        Dataset& list = *dm->Query_imageinfo;
        QVERIFY(list.FetchedCount() < 700);
        QVERIFY(!list.IsEmpty());
        list.SetRecNo(600);
        QCOMPARE(list.FieldText(QStringLiteral("DESCRIPTION")), QStringLiteral("r600"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.SetRecNo(701));
        QCOMPARE(list.RecNo(), 600);
        QCOMPARE(list.RecordCount(), 700);
        QCOMPARE(list.FieldInt(QStringLiteral("Radif_Customer")), 1);
    }

    void anOpenListHoldsNoSnapshot_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("in id order") << QStringLiteral("select * from Image_info where radif_customer=:P1 Order By id");
        QTest::newRow("in no order") << QStringLiteral("select * from Image_info where radif_customer=:P1");
    }
    void anOpenListHoldsNoSnapshot()
    {
        QFETCH(QString, sql);
        auto dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        {
            Transaction t(dm->ConnectionName());
            for (int i = 0; i < 700; ++i)
                addImageInfo(*dm, 1, QStringLiteral("r%1").arg(i + 1));
            t.Commit();
        }
        // Another workstation on the same file.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(QSqlDatabase::database(dm->ConnectionName()).databaseName());
        other.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(other.open());
        auto otherWrites = [&] {
            QSqlQuery insert(other);
            QVERIFY(insert.exec(QStringLiteral("insert into Image_info (Radif_customer, DDate, Description) "
                                               "values (1, '1403/01/01', 'other')")));
        };
        auto checkpointCompletes = [&] {
            // The data module's background checkpoint may be at work; it ends by itself, a
            // reader's snapshot would not.
            for (int attempt = 0; attempt < 100; ++attempt) {
                QSqlQuery checkpoint(other);
                QVERIFY(checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
                QVERIFY(checkpoint.next());
                if (checkpoint.value(0).toInt() == 0)
                    return;
                QTest::qWait(50);
            }
            QFAIL("the log could not be checkpointed");
        };

        dm->Query_imageinfo->SetSql(sql);
        dm->Query_imageinfo->ParamInt(QStringLiteral("P1"), 1);
        dm->Query_imageinfo->Open();
        Dataset& list = *dm->Query_imageinfo;
        QVERIFY(list.CanFetchMore());
        otherWrites();
        // This connection's next write waits for no one and sees no stale snapshot.
        addImageInfo(*dm, 1, QStringLiteral("own"));
        checkpointCompletes();

        list.SetRecNo(300);
        QCOMPARE(list.FieldText(QStringLiteral("Description")), QStringLiteral("r300"));
        otherWrites();
        addImageInfo(*dm, 1, QStringLiteral("own"));
        checkpointCompletes();

        // Read on to the end: every row once, the ones written meanwhile included.
        QCOMPARE(list.RecordCount(), 704);
        QSet<qint64> ids;
        for (int row = 0; row < list.RecordCount(); ++row)
            ids.insert(list.Value(row, list.FieldIndex(QStringLiteral("id"))).toLongLong());
        QCOMPARE(ids.size(), 704);
        checkpointCompletes();
        other.close();
        other = {};
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    void parametersAndBlobs_data() { testutils::AddBackendRows(); }
    void parametersAndBlobs()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        // On PostgreSQL, statements take libpq's binary way, never Qt's hex text for pictures.
        QCOMPARE(PgStatement::Applies(QSqlDatabase::database(dm->ConnectionName())),
                 backend == QLatin1String("postgresql"));
        QByteArray blob(70000, '\0');
        for (int i = 0; i < blob.size(); ++i)
            blob[i] = char(i * 7);
        dm->Table_Images->Append();
        dm->Table_Images->SetFieldValue(QStringLiteral("radif_info"), 5);
        dm->Table_Images->SetFieldValue(QStringLiteral("fldfile"), blob);
        const qint64 id = dm->Table_Images->Post();

        dm->Query_Images->SetSql(QStringLiteral("select * from Images where radif_info=:P1 Order By id"));
        dm->Query_Images->ParamInt(QStringLiteral("P1"), 5);
        dm->Query_Images->Open();
        QCOMPARE(dm->Query_Images->FieldBlob(QStringLiteral("fldFile")), blob);
        // The insert reports the id of the row it stored.
        QCOMPARE(dm->Query_Images->FieldInt(QStringLiteral("id")), id);

        // A colon inside quotes is text, not a parameter.
        dm->StatementQuery->SetSql(
            QStringLiteral("select ':P9' as quoted, radif_info from Images where radif_info=:P1"));
        dm->StatementQuery->ParamInt(QStringLiteral("P1"), 5);
        dm->StatementQuery->Open();
        QCOMPARE(dm->StatementQuery->FieldText(QStringLiteral("quoted")), QStringLiteral(":P9"));
        QCOMPARE(dm->StatementQuery->FieldInt(QStringLiteral("radif_info")), 5);

        // An apostrophe in a bound text is an ordinary character.
        addImageInfo(*dm, 1, QStringLiteral("it's"));
        dm->StatementQuery->SetSql(QStringLiteral("update Image_info set description=:p1 where ID=:p2"));
        dm->StatementQuery->ParamText(QStringLiteral("p1"), QStringLiteral("x' or '1'='1"));
        dm->StatementQuery->ParamInt(QStringLiteral("p2"), 1);
        QCOMPARE(dm->StatementQuery->ExecSQL(), 1);
        openList(*dm);
        QCOMPARE(dm->Query_imageinfo->FieldText(QStringLiteral("Description")), QStringLiteral("x' or '1'='1"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->Query_imageinfo->FieldByName(QStringLiteral("nosuchfield")));

        dm->StatementQuery->SetSql(QStringLiteral("select * from NoSuchTable"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->StatementQuery->Open());
    }

    void blobsAreReadWhole_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("compressedByServer");
        constexpr qsizetype piece = PostgresDriver::kBlobPieceBytes;
        for (const QString& backend : testutils::AvailableBackends()) {
            const auto row = [&](const char* name, qsizetype size, bool compressed = false) {
                QTest::newRow(qPrintable(backend + QLatin1Char(' ') + QLatin1String(name)))
                    << backend << size << compressed;
            };
            // PostgreSQL reads a blob in pieces: the sizes around a piece's end.
            row("empty", 0);
            row("one byte", 1);
            row("a piece less one byte", piece - 1);
            row("one piece", piece);
            row("one piece and a byte", piece + 1);
            row("several pieces and a part", 3 * piece + 12345);
            if (backend == QLatin1String("postgresql"))
                // Stored by an older build, before the column kept values uncompressed.
                row("compressed by the server", 3 * piece + 777, true);
        }
    }
    void blobsAreReadWhole()
    {
        QFETCH(QString, backend);
        QFETCH(qsizetype, size);
        QFETCH(bool, compressedByServer);
        auto dm = testutils::OpenedDataModule(backend);
        QSqlDatabase db = testutils::ProgramDb(*dm);
        if (compressedByServer)
            testutils::RunSql(db, QStringLiteral("ALTER TABLE Images ALTER COLUMN fldfile SET STORAGE EXTENDED"));
        const QByteArray blob = blobOf(size, compressedByServer);
        const QByteArray other = blobOf(size + 3, false).right(size + 1);
        addPicture(*dm, 7, other);
        // The first picture of a record (by id) is its picture.
        addPicture(*dm, 8, blob);
        addPicture(*dm, 8, other);
        addPicture(*dm, 9, other);
        if (compressedByServer) {
            QSqlQuery compression(db);
            QVERIFY(compression.exec(
                QStringLiteral("SELECT pg_column_compression(fldfile) FROM Images WHERE radif_info = 8 ORDER BY id")));
            QVERIFY(compression.next());
            QVERIFY(!compression.value(0).isNull());
        }

        const std::optional<QByteArray> read = readPicture(*dm, 8);
        QVERIFY(read.has_value());
        QCOMPARE(read->size(), blob.size());
        QVERIFY(*read == blob);
        QVERIFY(!readPicture(*dm, 6).has_value());

        // Within a transaction too, seeing its own rows.
        Transaction transaction(dm->ConnectionName());
        addPicture(*dm, 6, blob);
        QVERIFY(readPicture(*dm, 6) == blob);
    }

    void piecesThatDoNotMakeUpTheValueAreRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected"); // the value's bytes as text, or "error"
        const auto row = [](const char* name, const char* sql, const char* expected) {
            QTest::newRow(name) << QString::fromLatin1(sql) << QString::fromLatin1(expected);
        };
        row("in order", "SELECT 6, p, substring('\\x616263646566'::bytea FROM p FOR 2) FROM generate_series(1, 6, 2) p",
            "abcdef");
        row("no rows", "SELECT 1, 1, ''::bytea WHERE false", "none");
        row("a gap", "SELECT 6, p, substring('\\x616263646566'::bytea FROM p FOR 1) FROM generate_series(1, 6, 2) p",
            "error");
        row("out of order",
            "SELECT 6, p, substring('\\x616263646566'::bytea FROM p FOR 3) FROM generate_series(4, 1, -3) p", "error");
        row("beyond the length", "SELECT 2, 1, '\\x616263'::bytea", "error");
        row("short of the length", "SELECT 4, 1, '\\x616263'::bytea", "error");
        row("the length changes", "SELECT 3 + p, p, '\\x61'::bytea FROM generate_series(1, 3) p", "error");
        row("a negative length", "SELECT -1, 1, ''::bytea", "error");
        row("not a piece", "SELECT 3, 1, 'abc'::text", "error");
        // The server fails after some pieces have arrived.
        row("failing midway",
            "SELECT 3, p, CASE WHEN p < 3 THEN '\\x61'::bytea ELSE (1 / (p - 3))::text::bytea END"
            " FROM generate_series(1, 3) p",
            "error");
    }
    void piecesThatDoNotMakeUpTheValueAreRefused()
    {
        if (!testutils::PostgresAvailable())
            QSKIP("no PostgreSQL server");
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        auto dm = testutils::OpenedDataModule(QStringLiteral("postgresql"));
        const QSqlDatabase db = testutils::ProgramDb(*dm);
        if (expected == QLatin1String("error")) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, PgStatement::ReadPieces(db, sql, {}));
        } else {
            const std::optional<QByteArray> value = PgStatement::ReadPieces(db, sql, {});
            QCOMPARE(value.has_value(), expected != QLatin1String("none"));
            if (value)
                QCOMPARE(QString::fromLatin1(*value), expected);
        }
        // Nothing of the statement is left waiting on the connection.
        QCOMPARE(PgStatement::InTransaction(db), false);
        QCOMPARE(PgStatement::Run(db, QStringLiteral("SELECT 42"), {}).rows.value(0).value(0).toInt(), 42);
    }

    void picturesArePlannedWithoutTheirValues_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("planned"); // the setting the statement runs with
        const auto row = [](const char* name, qsizetype size, bool inTransaction, bool fails, const char* planned) {
            QTest::newRow(name) << size << inTransaction << fails << QString::fromLatin1(planned);
        };
        row("small value", 1000, false, false, "auto");
        row("picture", 2 << 20, false, false, "force_generic_plan");
        row("picture in a transaction", 2 << 20, true, false, "force_generic_plan");
        row("picture, failing", 2 << 20, false, true, "force_generic_plan");
        row("picture in a transaction, failing", 2 << 20, true, true, "force_generic_plan");
    }
    void picturesArePlannedWithoutTheirValues()
    {
        if (!testutils::PostgresAvailable())
            QSKIP("no PostgreSQL server");
        QFETCH(qsizetype, size);
        QFETCH(bool, inTransaction);
        QFETCH(bool, fails);
        QFETCH(QString, planned);
        auto dm = testutils::OpenedDataModule(QStringLiteral("postgresql"));
        const QSqlDatabase db = testutils::ProgramDb(*dm);
        const auto setting = [&] {
            return PgStatement::Run(db, QStringLiteral("SELECT current_setting('plan_cache_mode')"), {})
                .rows.value(0)
                .value(0)
                .toString();
        };
        const QVariantHash picture{{QStringLiteral(":b"), QByteArray(size, 'x')}};
        std::optional<Transaction> transaction;
        if (inTransaction)
            transaction.emplace(dm->ConnectionName());
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(
                DatabaseError,
                PgStatement::Run(db, QStringLiteral("SELECT length(:b) / (length(:b) - length(:b))"), picture));
        } else {
            const auto result = PgStatement::Run(
                db, QStringLiteral("SELECT current_setting('plan_cache_mode'), length(:b)"), picture);
            QCOMPARE(result.rows.value(0).value(0).toString(), planned);
            QCOMPARE(result.rows.value(0).value(1).toLongLong(), qint64(size));
            if (transaction) {
                // The rest of the transaction is planned as before.
                QCOMPARE(setting(), QStringLiteral("auto"));
                transaction->Commit();
            }
        }
        transaction.reset(); // a failed transaction rolls back
        // Searches are planned with their values again.
        QCOMPARE(setting(), QStringLiteral("auto"));
    }

    void transactionRollsBackWhenNotCommitted()
    {
        auto dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        try {
            Transaction t(dm->ConnectionName());
            addImageInfo(*dm, 1, QStringLiteral("kept only with its picture"));
            throw DatabaseError(QStringLiteral("the picture could not be stored"));
        } catch (const DatabaseError&) { }
        openList(*dm);
        QVERIFY(dm->Query_imageinfo->IsEmpty());
    }

    // A transaction the backend began its own way (a restore's load) is handed to the same guard:
    // rolled back when the scope is left without Commit, kept with it; afterwards the connection
    // takes the next transaction.
    void adoptedTransactionEndsWithTheGuard_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("commit");
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::newRow(qPrintable(backend + QStringLiteral(" left"))) << backend << false;
            QTest::newRow(qPrintable(backend + QStringLiteral(" committed"))) << backend << true;
        }
    }
    void adoptedTransactionEndsWithTheGuard()
    {
        QFETCH(QString, backend);
        QFETCH(bool, commit);
        auto dm = testutils::OpenedDataModule(backend);
        const QSqlDatabase db = testutils::ProgramDb(*dm);
        try {
            dm->Driver().BeginExclusiveLoad(db, 5000);
            Transaction load(db, Transaction::Adopt);
            addImageInfo(*dm, 1, QStringLiteral("loaded"));
            if (!commit)
                throw DatabaseError(QStringLiteral("the backup file is damaged"));
            load.Commit();
        } catch (const DatabaseError&) { }
        openList(*dm);
        QCOMPARE(dm->Query_imageinfo->RecordCount(), commit ? 1 : 0);
        {
            Transaction next(dm->ConnectionName());
            addImageInfo(*dm, 1, QStringLiteral("next"));
            next.Commit();
        }
        openList(*dm);
        QCOMPARE(dm->Query_imageinfo->RecordCount(), commit ? 2 : 1);
    }

    void gridShowsDatasetAndFollowsCurrentRow()
    {
        auto dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        {
            Transaction t(dm->ConnectionName());
            for (int i = 0; i < 1000; ++i)
                addImageInfo(*dm, 1, QStringLiteral("r%1").arg(i + 1));
            t.Commit();
        }
        DatasetGrid grid;
        grid.resize(400, 300);
        grid.SetColumns({{QStringLiteral("DDate"), QStringLiteral("تاريخ"), 103},
                         {QStringLiteral("Description"), QStringLiteral("توضيحات"), 200}});
        openList(*dm);
        grid.SetDataset(dm->Query_imageinfo);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(grid.model()->rowCount() < 1000);
        QCOMPARE(grid.model()->index(0, 1).data().toString(), QStringLiteral("r1"));
        QCOMPARE(grid.currentIndex().row(), 0);

        dm->Query_imageinfo->Last();
        QCOMPARE(grid.model()->rowCount(), 1000);
        QCOMPARE(grid.currentIndex().row(), 999);

        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(dm->Query_imageinfo->RecNo(), 1);
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(dm->Query_imageinfo->RecNo(), 2);

        dm->Query_imageinfo->Close();
        QCOMPARE(grid.model()->rowCount(), 0);
    }
};

MORVANA_TEST_MAIN(TestDataset)
#include "test_dataset.moc"
