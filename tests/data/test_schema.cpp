// Schema versions: a database of the first schema, on either backend, is brought to this build's
// version when it is opened (rows, ids and sequences kept, today's indexes made, the search keys of
// every row filled), and a database of a newer version is refused with a message naming both
// versions and left as it was.

#include "data/DatabaseError.h"
#include "data/PostgresDriver.h"
#include "data/SchemaUpgrade.h"
#include "data/SqliteDriver.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "platform/SearchKey.h"
#include "testutils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// Thrown by the program-end action that init installs, so a test whose open ends the program
// unwinds back into the test instead of quitting; newerVersionIsRefusedAndLeftAlone and
// upgradeThatFailsChangesNothing catch it.
struct ProgramEnded { };

// Folder of the first-schema fixtures (an SQLite file and a PostgreSQL script), fixed when the
// tests are built.
const QString kFixtures = QStringLiteral(MORVANA_SCHEMA_FIXTURES);

/// Records the object names of the top-level windows shown while it lives.
class ShownWindows : public QObject
{
public:
    // Installed on the application object, so events of every object pass through eventFilter; it
    // is removed in the destructor so no filter outlives this object.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    // Records objectName, not the window title, so tests compare against names such as
    // "BusyNotice".
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only Show events of top-level windows count; child widgets being shown are ignored.
        if (event->type() == QEvent::Show && widget && widget->isWindow())
            titles << widget->objectName();
        // Returning false lets the event go on to its target unchanged.
        return false;
    }
};

/// A data module on a copy of the first-schema fixture of `backend`, not yet opened.
std::unique_ptr<DataModule> firstSchemaDatabase(const QString& backend)
{
    if (backend == QLatin1String("sqlite")) {
        // The counter gives each call its own folder (first1, first2, …), because QFile::copy does
        // not overwrite an existing file and earlier copies have already been changed by upgrades.
        static int counter = 0;
        const QString folder = testutils::SandboxRoot() + QStringLiteral("/first%1").arg(++counter);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/Morvana.db");
        QFile::copy(kFixtures + QStringLiteral("/first-schema-sqlite.db"), path);
        // Owner read and write are set on the copy so the upgrade can write to it whatever
        // permissions the fixture file carries.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return std::make_unique<DataModule>(std::make_unique<SqliteDriver>(path));
    }
    // PostgreSQL: a new empty database is made and filled from the fixture script through a
    // separate connection, then handed to a fresh driver on the same URL.
    const QString url = testutils::NewPostgresUrl();
    {
        PostgresDriver loader{QUrl(url)};
        const QString connection = QStringLiteral("fixture-loader");
        // The order is fixed: connect to the server, create the database, then connect to the
        // database just created; each failure stops the whole test run.
        if (!loader.ConnectMaster(connection))
            qFatal("no PostgreSQL server");
        loader.CreateDatabase(connection);
        if (!loader.ConnectCreated(connection))
            qFatal("the new database cannot be opened");
        QFile script(kFixtures + QStringLiteral("/first-schema-postgresql.sql"));
        if (!script.open(QIODevice::ReadOnly))
            qFatal("no fixture");
        QSqlQuery query(QSqlDatabase::database(connection, false));
        // Statements are split at a semicolon that ends a line, so each statement in the script
        // must end its line with ";".
        for (const QString& statement :
             QString::fromUtf8(script.readAll()).split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
            // Blank pieces, such as the text after the last ";\n", are skipped rather than sent to
            // the server.
            if (!statement.trimmed().isEmpty() && !query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
        // The query is released before the connection is closed and removed, since Qt keeps a
        // connection in use while a query still refers to it.
        query = QSqlQuery();
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    // The module is returned unopened; callers choose between OpenNormal and OpenDataBase.
    return std::make_unique<DataModule>(std::make_unique<PostgresDriver>(QUrl(url)));
}

// Flattens Customer, Image_info and Images into one "value|value|…" line per row, each table in id
// order, so two snapshots compare as plain lists.
QStringList rowsOf(DataModule& dm)
{
    QStringList rows;
    QSqlQuery query(testutils::ProgramDb(dm));
    for (const QString& sql :
         {QStringLiteral("SELECT id, name, family, nf, phone, mobail FROM Customer ORDER BY id"),
          QStringLiteral("SELECT id, Radif_customer, DDate, Description FROM Image_info ORDER BY id"),
          QStringLiteral("SELECT id, radif_info, fldfile FROM Images ORDER BY id")}) {
        if (!query.exec(sql))
            qFatal("%s", qPrintable(query.lastError().text()));
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i) {
                const QVariant value = query.value(i);
                // Blobs are hex-encoded so picture bytes compare exactly instead of through a
                // lossy text conversion.
                values << (value.typeId() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray().toHex())
                                                                   : value.toString());
            }
            rows << values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

/// The names of the indexes the upgrade steps leave: those they make, less those they drop.
QStringList expectedIndexes(const DatabaseDriver& driver)
{
    // Walks every upgrade step in order, so an index made by one step and dropped by a later one
    // is left out; names are lowercased to match indexesOf.
    QStringList names;
    static const QRegularExpression created(QStringLiteral("^CREATE INDEX IF NOT EXISTS (\\w+)"));
    static const QRegularExpression dropped(QStringLiteral("^DROP INDEX IF EXISTS (\\w+)"));
    for (const SchemaUpgrade::Step& step : SchemaUpgrade::Steps()) {
        for (const QString& sql : step.statements(driver)) {
            // Only statements that start exactly with "CREATE INDEX IF NOT EXISTS" count; for
            // example "CREATE INDEX IF NOT EXISTS Foo_Idx ON …" adds "foo_idx".
            if (const auto made = created.match(sql); made.hasMatch())
                names << made.captured(1).toLower();
            if (const auto gone = dropped.match(sql); gone.hasMatch())
                names.removeAll(gone.captured(1).toLower());
        }
    }
    return names;
}

QStringList indexesOf(DataModule& dm)
{
    QSqlQuery query(testutils::ProgramDb(dm));
    // On SQLite, indexes with a null sql are skipped, because those are the ones SQLite makes
    // itself for keys. On PostgreSQL, names ending in "_pkey" are skipped, so only the schema's
    // own indexes remain.
    query.exec(dm.Driver().Kind() == QLatin1String("sqlite")
                   ? QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
                   : QStringLiteral("SELECT lower(indexname) FROM pg_indexes WHERE schemaname = current_schema()"
                                    " AND indexname NOT LIKE '%_pkey'"));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    // Sorted so comparisons do not depend on the order the catalogue lists them.
    names.sort();
    return names;
}

/// How PostgreSQL keeps the picture column ("x": compressed when it pays, "e": as it comes);
/// empty on SQLite, which keeps every value as it comes.
QString blobStorageOf(DataModule& dm)
{
    if (dm.Driver().Kind() != QLatin1String("postgresql"))
        return {};
    QSqlQuery query(testutils::ProgramDb(dm));
    // The table is looked up in lowercase, the form PostgreSQL gives the unquoted name Images; a
    // missing row is as fatal as a failed query.
    if (!query.exec(QStringLiteral("SELECT attstorage FROM pg_attribute"
                                   " WHERE attrelid = 'images'::regclass AND attname = 'fldfile'"))
        || !query.next())
        qFatal("%s", qPrintable(query.lastError().text()));
    return query.value(0).toString();
}

/// The storage every new or upgraded database gives the picture column.
QString expectedBlobStorage(const QString& backend)
{
    return backend == QLatin1String("postgresql") ? QStringLiteral("e") : QString();
}

/// The upgrade step that stops the server compressing pictures.
constexpr int kBlobStorageStep = 3;
/// The upgrade step that adds the index of the full-name search.
constexpr int kFullNameIndexStep = 4;

int versionOf(DataModule& dm)
{
    // Reads the version stored in the database itself, as the driver keeps it.
    return dm.Driver().SchemaVersion(testutils::ProgramDb(dm));
}

// Inserts one customer without an id, so the backend assigns it, and returns that id; for example
// 6 after an upgrade whose sequence had given out 5.
qint64 addCustomer(DataModule& dm)
{
    QSqlQuery insert(testutils::ProgramDb(dm));
    if (!insert.exec(QStringLiteral(
            "INSERT INTO Customer (name, family, nf, phone, mobail) VALUES ('n', 'f', 'n f', '', '09120000000')")))
        qFatal("%s", qPrintable(insert.lastError().text()));
    QSqlQuery max(testutils::ProgramDb(dm));
    // Relies on the new row having the largest id in the table.
    max.exec(QStringLiteral("SELECT max(id) FROM Customer"));
    max.next();
    return max.value(0).toLongLong();
}
} // namespace

class TestSchema : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // init runs before each test function, so every test starts with program end turned into a
        // ProgramEnded throw.
        ProgramEnd::SetActionForTests([](int) { throw ProgramEnded{}; });
    }

    // The indexes are declared once, beside their tables, and rendered per backend: each backend
    // still makes the indexes of the first schema under the same names and in the same form, so
    // the upgrade's "if not exists" finds them on older databases. Asked of the drivers alone,
    // without a server.
    void indexesKeepTheFormOfTheFirstSchema_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void indexesKeepTheFormOfTheFirstSchema()
    {
        QFETCH(QString, backend);
        QStringList made, first;
        // Drops "IF NOT EXISTS ", semicolons and extra whitespace, so the driver's statements and
        // the fixture's stored index SQL compare as the same text.
        const auto normalized = [](QString sql) {
            return sql.remove(QStringLiteral("IF NOT EXISTS ")).remove(QLatin1Char(';')).simplified();
        };
        if (backend == QLatin1String("sqlite")) {
            // The driver is built on an empty path only to ask for its statements; no file is
            // opened.
            for (const QString& sql : SqliteDriver(QString()).CreateIndexStatements())
                made << normalized(sql);
            const QString connection = QStringLiteral("first-schema-indexes");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                db.setDatabaseName(kFixtures + QStringLiteral("/first-schema-sqlite.db"));
                // Opened read-only so reading the fixture never changes it for the tests that copy
                // it.
                db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                QVERIFY(db.open());
                // The inner scope destroys the query and the handle before removeDatabase, which
                // would otherwise find the connection still in use.
                QSqlQuery query(db);
                QVERIFY(
                    query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL")));
                while (query.next())
                    first << normalized(query.value(0).toString());
            }
            QSqlDatabase::removeDatabase(connection);
        } else {
            for (const QString& sql :
                 PostgresDriver(QUrl(QStringLiteral("postgresql://studio@localhost/Morvana"))).CreateIndexStatements())
                made << normalized(sql);
            QFile fixture(kFixtures + QStringLiteral("/first-schema-postgresql.sql"));
            QVERIFY(fixture.open(QIODevice::ReadOnly));
            // Each index in the script sits on a single line starting with "CREATE INDEX".
            for (const QString& line : QString::fromUtf8(fixture.readAll()).split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("CREATE INDEX")))
                    first << normalized(line);
            }
        }
        // Both fixtures hold seven indexes; this keeps two empty lists from passing the comparison
        // below.
        QCOMPARE(first.size(), 7);
        made.sort();
        first.sort();
        QCOMPARE(made, first);
    }

    void firstSchemaIsUpgradedOnOpen_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("withoutIndexes");
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::newRow(qPrintable(backend + QStringLiteral(" as first created"))) << backend << false;
            // The earliest builds made no index at all.
            QTest::newRow(qPrintable(backend + QStringLiteral(" without indexes"))) << backend << true;
        }
    }
    void firstSchemaIsUpgradedOnOpen()
    {
        QFETCH(QString, backend);
        QFETCH(bool, withoutIndexes);
        // OpenNormal connects without the upgrade, as the version read of 0 confirms.
        auto dm = firstSchemaDatabase(backend);
        QVERIFY(dm->Driver().OpenNormal(dm->ConnectionName()));
        QCOMPARE(versionOf(*dm), 0);
        // Dropping every index recreates the earliest databases, so the upgrade must make them
        // rather than find them.
        if (withoutIndexes) {
            for (const QString& index : indexesOf(*dm))
                dm->Execute(QStringLiteral("DROP INDEX ") + index);
        }
        const QStringList before = rowsOf(*dm);
        // The fixture holds nine rows across the three tables.
        QCOMPARE(before.size(), 9);
        // The fixture starts with compressed pictures, so the later check shows the upgrade
        // changed the column's storage.
        if (backend == QLatin1String("postgresql"))
            QCOMPARE(blobStorageOf(*dm), QStringLiteral("x"));
        dm->CloseDataBase();

        // The seam records message boxes instead of showing them; a clean upgrade shows none.
        MessageBoxes::Seam boxes;
        // Only log lines written after this mark are inspected.
        const qint64 mark = testutils::LogMark();
        dm->OpenDataBase();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        QCOMPARE(rowsOf(*dm), before);
        const QString logged = testutils::LoggedSince(mark);
        QVERIFY2(logged.contains(QStringLiteral(" schema upgraded %1 from version 0 to %2\n")
                                     .arg(dm->Driver().Description())
                                     .arg(SchemaUpgrade::CurrentVersion())),
                 qPrintable(logged));
        QStringList expected = expectedIndexes(dm->Driver());
        expected.sort();
        // The indexes present must be exactly those the steps leave, whether or not the fixture
        // had them before.
        QCOMPARE(indexesOf(*dm), expected);
        QCOMPARE(blobStorageOf(*dm), expectedBlobStorage(backend));
        // The sequences ran ahead of the largest id (5 given out, 4 the largest kept).
        QCOMPARE(addCustomer(*dm), qint64(6));

        // Opening it again changes nothing, and logs nothing.
        dm->CloseDataBase();
        const qint64 again = testutils::LogMark();
        // The second open finds the current version and must write no log line at all.
        dm->OpenDataBase();
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        QCOMPARE(testutils::LoggedSince(again), QString());
    }

    void blobStorageOfNewAndOlderDatabases_data() { testutils::AddBackendRows(); }
    void blobStorageOfNewAndOlderDatabases()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        QCOMPARE(blobStorageOf(*dm), expectedBlobStorage(backend));

        // A database of the build before: the pictures stored then keep their form and are read
        // as they were, new ones are kept as they come.
        QSqlDatabase db = testutils::ProgramDb(*dm);
        if (backend == QLatin1String("postgresql"))
            testutils::RunSql(db, QStringLiteral("ALTER TABLE Images ALTER COLUMN fldfile SET STORAGE EXTENDED"));
        dm->Driver().SetSchemaVersion(db, kBlobStorageStep - 1);
        // 3 << 20 is 3 MiB of one repeated byte, which PostgreSQL compresses when the column
        // allows it.
        const QByteArray compressible(3 << 20, 'a');
        const auto addPicture = [&compressible](const QSqlDatabase& on, int record) {
            QSqlQuery insert(on);
            insert.prepare(QStringLiteral("INSERT INTO Images (radif_info, fldfile) VALUES (?, ?)"));
            insert.addBindValue(record);
            insert.addBindValue(compressible);
            if (!insert.exec())
                qFatal("%s", qPrintable(insert.lastError().text()));
        };
        // Picture 1 is stored before the upgrade, picture 2 after it; both must read back as the
        // same bytes.
        addPicture(db, 1);
        dm->CloseDataBase();
        dm->OpenDataBase();
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        QCOMPARE(blobStorageOf(*dm), expectedBlobStorage(backend));
        // The handle is taken again after reopening rather than reusing the one from the closed
        // connection.
        db = testutils::ProgramDb(*dm);
        addPicture(db, 2);
        QVERIFY(dm->Driver().ReadBlob(db, Schema::kImages, "fldfile", "radif_info", 1) == compressible);
        QVERIFY(dm->Driver().ReadBlob(db, Schema::kImages, "fldfile", "radif_info", 2) == compressible);
        if (backend == QLatin1String("postgresql")) {
            QSqlQuery compression(db);
            // pg_column_compression is null for a value stored uncompressed, so the flag shows how
            // each picture was kept.
            QVERIFY(compression.exec(QStringLiteral("SELECT radif_info, pg_column_compression(fldfile) IS NOT NULL"
                                                    " FROM Images ORDER BY radif_info")));
            QVERIFY(compression.next());
            QVERIFY(compression.value(1).toBool()); // stored before: compressed
            QVERIFY(compression.next());
            QVERIFY(!compression.value(1).toBool()); // stored after: as it came
        }
    }

    void fullNameIndexReachesOlderDatabases_data() { testutils::AddBackendRows(); }
    void fullNameIndexReachesOlderDatabases()
    {
        // A database of the build before, without the index of the full-name search, has it
        // once it is opened.
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        // Lowercased to match the names indexesOf returns.
        const QString index = QString::fromLatin1(Schema::kCustomerFullNameIndex.name).toLower();
        QVERIFY(indexesOf(*dm).contains(index));
        dm->Execute(QStringLiteral("DROP INDEX ") + index);
        // The version just below step 4 makes reopening run that step again, which must restore
        // the dropped index.
        dm->Driver().SetSchemaVersion(testutils::ProgramDb(*dm), kFullNameIndexStep - 1);
        dm->CloseDataBase();
        dm->OpenDataBase();
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        QVERIFY(indexesOf(*dm).contains(index));
    }

    void upgradeFillsSearchKeys_data() { testutils::AddBackendRows(); }
    void upgradeFillsSearchKeys()
    {
        // Rows of an older build, in older spellings and digits: after the upgrade every key is
        // the program's own key of its text.
        QFETCH(QString, backend);
        auto dm = firstSchemaDatabase(backend);
        QVERIFY(dm->Driver().OpenNormal(dm->ConnectionName()));
        // PostgreSQL needs OVERRIDING SYSTEM VALUE to insert an explicit id into an identity
        // column; SQLite takes the id as given.
        const QString overriding
            = backend == QLatin1String("postgresql") ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString();
        // The row uses Arabic Yeh and Kaf, a zero-width non-joiner, Persian digits in the phone
        // and Arabic-Indic digits in the mobile number.
        dm->Execute(QStringLiteral("INSERT INTO Customer (id, name, family, nf, phone, mobail)%1 VALUES "
                                   "(3, 'علي', 'كاظمي\u200Cپور', 'علي كاظمي\u200Cپور', '۰۲۱۴۴', '٠٩١٢٣٤٥٦٧٨٩')")
                        .arg(overriding));
        dm->Execute(QStringLiteral("INSERT INTO Image_info (id, Radif_customer, DDate, Description)%1 VALUES "
                                   "(3, 3, '1402/01/01', 'عروسي ۱۴۰۲ Studio')")
                        .arg(overriding));
        dm->CloseDataBase();

        MessageBoxes::Seam boxes;
        dm->OpenDataBase();
        QVERIFY(boxes.shown.isEmpty());
        QSqlQuery query(testutils::ProgramDb(*dm));
        int keys = 0;
        // Every key column of every table is compared with SearchKey of its source column, so the
        // SQL the upgrade runs must agree with the program's own rule.
        for (const Schema::Table& table : Schema::kTables) {
            for (const Schema::KeyColumn& key : table.keys) {
                QVERIFY(query.exec(
                    QStringLiteral("SELECT %1, %2 FROM %3")
                        .arg(QLatin1String(key.source), QLatin1String(key.name), QLatin1String(table.name))));
                int rows = 0;
                while (query.next()) {
                    QCOMPARE(query.value(1).toString(), SearchKey(query.value(0).toString()));
                    ++rows;
                }
                // Each keyed table holds four rows once the extra row is inserted.
                QCOMPARE(rows, 4);
                ++keys;
            }
        }
        // Five key columns in all: name, family, phone and mobail of Customer, and Description of
        // Image_info.
        QCOMPARE(keys, 5);
        QVERIFY(query.exec(
            QStringLiteral("SELECT name_key, family_key, phone_key, mobail_key FROM Customer WHERE id = 3")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("علی"));
        QCOMPARE(query.value(1).toString(), QStringLiteral("کاظمیپور"));
        QCOMPARE(query.value(2).toString(), QStringLiteral("02144"));
        QCOMPARE(query.value(3).toString(), QStringLiteral("09123456789"));
        QVERIFY(query.exec(QStringLiteral("SELECT Description_key FROM Image_info WHERE id = 3")));
        QVERIFY(query.next());
        // The Persian digits become 1402 and "Studio" is lowercased.
        QCOMPARE(query.value(0).toString(), QStringLiteral("عروسی 1402 studio"));
    }

    void busyNoticeWhileAnExistingDatabaseIsUpgraded_data() { testutils::AddBackendRows(); }
    void busyNoticeWhileAnExistingDatabaseIsUpgraded()
    {
        // The steps may take minutes on a large register: the user sees why the program waits.
        // A database made just now gets its steps too, quickly and without a notice.
        QFETCH(QString, backend);
        ShownWindows shown;
        // A database made just now is opened first: its steps run without any window being shown.
        auto fresh = testutils::NewDataModule(backend);
        fresh->OpenDataBase();
        QCOMPARE(shown.titles, QStringList());

        auto dm = firstSchemaDatabase(backend);
        dm->OpenDataBase();
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        // The old database shows exactly one notice while it upgrades.
        QCOMPARE(shown.titles, QStringList{QStringLiteral("BusyNotice")});
        // The notice is no longer among the top-level widgets, which include hidden ones, and the
        // wait cursor has been restored.
        const QWidgetList open = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(open.begin(), open.end(),
                             [](QWidget* w) { return w->objectName() == QLatin1String("BusyNotice"); }));
        QVERIFY(!QApplication::overrideCursor());

        // Opened again: nothing left to do, nothing shown.
        shown.titles.clear();
        // A further open with nothing left to do shows no window.
        dm->OpenDataBase();
        QCOMPARE(shown.titles, QStringList());
    }

    void newerVersionIsRefusedAndLeftAlone_data() { testutils::AddBackendRows(); }
    void newerVersionIsRefusedAndLeftAlone()
    {
        QFETCH(QString, backend);
        auto dm = testutils::NewDataModule(backend);
        dm->OpenDataBase();
        addCustomer(*dm);
        // The stored version is one past what this build knows, as a newer build would leave it.
        const int newer = SchemaUpgrade::CurrentVersion() + 1;
        dm->Driver().SetSchemaVersion(testutils::ProgramDb(*dm), newer);
        // An index the newer build dropped must not come back.
        const QString dropped = expectedIndexes(dm->Driver()).constFirst();
        dm->Execute(QStringLiteral("DROP INDEX ") + dropped);
        const QStringList rows = rowsOf(*dm);
        const QStringList indexes = indexesOf(*dm);
        dm->CloseDataBase();

        MessageBoxes::Seam boxes;
        const qint64 mark = testutils::LogMark();
        bool ended = false;
        try {
            // Opening ends the program through the throwing action installed in init.
            dm->OpenDataBase();
        } catch (const ProgramEnded&) {
            ended = true;
        }
        QVERIFY(ended);
        QVERIFY2(testutils::LoggedSince(mark).contains(
                     QStringLiteral(" schema refused: %1 has schema version %2, this build knows up to %3\n")
                         .arg(dm->Driver().Description())
                         .arg(newer)
                         .arg(SchemaUpgrade::CurrentVersion())),
                 qPrintable(testutils::LoggedSince(mark)));
        const QString message = SchemaUpgrade::NewerSchemaMessage(newer, SchemaUpgrade::CurrentVersion());
        QCOMPARE(boxes.texts(), QStringList{message});
        // The message must show both versions in Persian digits.
        const QLocale persian(QLocale::Persian, QLocale::Iran);
        QVERIFY(message.contains(persian.toString(newer)));
        QVERIFY(message.contains(persian.toString(SchemaUpgrade::CurrentVersion())));

        // OpenNormal is used to look inside, since OpenDataBase would refuse again; version, rows
        // and indexes are as they were left.
        QVERIFY(dm->Driver().OpenNormal(dm->ConnectionName()));
        QCOMPARE(versionOf(*dm), newer);
        QCOMPARE(rowsOf(*dm), rows);
        QCOMPARE(indexesOf(*dm), indexes);
    }

    void secondWorkstationWaitsForAnUpgrade_data() { testutils::AddBackendRows(); }
    void secondWorkstationWaitsForAnUpgrade()
    {
        // Another workstation is upgrading the same old database, for longer than any one lock
        // wait: this one says so and goes on once the other has committed. The other holds its
        // upgrade open until this one shows that it waits, so no timing decides the outcome.
        QFETCH(QString, backend);
        auto dm = firstSchemaDatabase(backend);
        QVERIFY(dm->Driver().OpenNormal(dm->ConnectionName()));
        const QStringList before = rowsOf(*dm);
        dm->CloseDataBase();
        QString url;
        if (backend == QLatin1String("sqlite")) {
            // The cast holds because firstSchemaDatabase built an SqliteDriver for this backend;
            // the child is given the file as an "sqlite:" URL.
            url = QStringLiteral("sqlite:") + static_cast<SqliteDriver&>(dm->Driver()).Path();
        } else {
            // The description is the server's URL without the password (from the environment).
            url = dm->Driver().Description();
        }

        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child starts its upgrade, prints "upgrading\n" and then holds it open until it reads
        // "go\n".
        other.start(QStringLiteral(UPGRADE_CHILD), {url});
        QVERIFY(other.waitForStarted());
        QByteArray said;
        // Output is collected until that line arrives; two minutes without any output ends the
        // wait and fails the check below.
        while (!said.contains("upgrading\n") && other.waitForReadyRead(120000))
            said += other.readAll();
        QVERIFY2(said.contains("upgrading\n"), said.constData());

        ShownWindows shown;
        // On the first Show of the notice, which appears only while this open is waiting, the
        // filter tells the child to commit, so the wait is proved before it can end.
        struct Release : QObject {
            QProcess* other;
            bool released = false;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (!released && event->type() == QEvent::Show
                    && watched->objectName() == QLatin1String("BusyNotice")) {
                    released = true;
                    other->write("go\n");
                    // The line is flushed to the child before the event goes on, so the child is
                    // not left waiting on a buffered write.
                    other->waitForBytesWritten();
                }
                return false;
            }
        } release;
        release.other = &other;
        // The filter is installed only around this open, so no other Show event releases the
        // child.
        qApp->installEventFilter(&release);
        MessageBoxes::Seam boxes;
        dm->OpenDataBase();
        qApp->removeEventFilter(&release);

        QVERIFY(release.released);
        QVERIFY(boxes.shown.isEmpty());
        // The notice appears once, and no error box is shown; this open then finds the upgraded
        // version with the rows unchanged.
        QCOMPARE(shown.titles, QStringList{QStringLiteral("BusyNotice")});
        QCOMPARE(versionOf(*dm), SchemaUpgrade::CurrentVersion());
        QCOMPARE(rowsOf(*dm), before);
        QVERIFY(other.waitForFinished(120000));
        said += other.readAll();
        QCOMPARE(other.exitCode(), 0);
        // The child must exit cleanly and report that it opened the database at the current
        // version.
        QVERIFY2(said.contains(QByteArray("opened ") + QByteArray::number(SchemaUpgrade::CurrentVersion())),
                 said.constData());
    }

    void upgradeThatFailsChangesNothing_data() { testutils::AddBackendRows(); }
    void upgradeThatFailsChangesNothing()
    {
        // A first-schema database that lacks a table the indexes need: the upgrade fails as a whole.
        QFETCH(QString, backend);
        auto dm = firstSchemaDatabase(backend);
        QVERIFY(dm->Driver().OpenNormal(dm->ConnectionName()));
        // With every index and the Images table gone, the upgrade must create an index on a table
        // that does not exist, so one statement fails partway through.
        for (const QString& index : indexesOf(*dm))
            dm->Execute(QStringLiteral("DROP INDEX ") + index);
        dm->Execute(QStringLiteral("DROP TABLE Images"));
        dm->CloseDataBase();

        MessageBoxes::Seam boxes;
        const qint64 mark = testutils::LogMark();
        // The failure ends the program after showing the general database-error message.
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, dm->OpenDataBase());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("خطا در ارتباط با پایگاه داده")});
        QVERIFY2(
            testutils::LoggedSince(mark).contains(QStringLiteral(" schema upgrade of %1 from version 0 to %2 failed: ")
                                                      .arg(dm->Driver().Description())
                                                      .arg(SchemaUpgrade::CurrentVersion())),
            qPrintable(testutils::LoggedSince(mark)));
        QVERIFY(dm->Driver().OpenNormal(dm->ConnectionName()));
        // The version is still 0 and no index exists, so nothing the upgrade had done before the
        // failure was kept.
        QCOMPARE(versionOf(*dm), 0);
        QCOMPARE(indexesOf(*dm), QStringList());
    }
};

MORVANA_TEST_MAIN(TestSchema)
#include "test_schema.moc"
