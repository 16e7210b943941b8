// One keystroke in the main window's search box, as the window does it: the statements of the
// search, then the grid's model ready to paint its first screen. Measured on generated registers
// of Persian customers, on SQLite (100,000 and 1,000,000 customers) and, when a server is named,
// on PostgreSQL; and, for comparison, the same statements on the same register without indexes
// and without the id rewrite. The registers mix spellings (customers_generator.h); the search
// compares search keys, so a name typed on today's layout finds every spelling of it.
//
// upgrade/<backend>/<size> measures the schema upgrade of an existing register of the first
// search-key-less version (schema version 1) to this build's: a copy of the register
// customers-<size>.db in MORVANA_BENCH_DIR, or a copy of the database morvana_bench_<size> on the
// server, as a build of that version leaves them (run its customers_bench first); skipped when
// there is none.
//
// Environment:
//   MORVANA_BENCH_DIR     work folder for the SQLite files (default /tmp/morvana-customers-bench);
//                         registers are generated once and reused
//   MORVANA_BENCH_SIZES   register sizes, comma-separated (default 100000,1000000)
//   MORVANA_BENCH_PG_URL  postgresql://user@host:port/ of a server to measure as well (databases
//                         morvana_bench_<size> and morvana_bench_plain_<size> are made there)
//   MORVANA_BENCH_PG_SIZES sizes on PostgreSQL (default 100000)
//
// Report the medians:  customers_bench --benchmark_repetitions=10
//                      --benchmark_report_aggregates_only=true

#include "customers/CustomerStore.h"
#include "customers_generator.h"
#include "widgets/DatasetGrid.h"
#include "data/PostgresDriver.h"
#include "data/Schema.h"
#include "data/SchemaUpgrade.h"
#include "data/SqliteDriver.h"
#include "data/DataModule.h"
#include "platform/SearchKey.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

struct SearchCase {
    const char* name;
    QString text;
};

const SearchCase kCases[] = {
    {"nothing-matches", QStringLiteral("ژژ")},
    {"nothing-matches-digits", QStringLiteral("00000")},
    {"name-2-letters", QStringLiteral("مح")},
    {"mobile-0912", QStringLiteral("0912")},
    {"name-older-keyboard", QStringLiteral("علي")},
    {"mobile-persian-digits", QStringLiteral("۰۹۱۲")},
    {"id-1", QStringLiteral("1")},
    {"whole-register", QString()},
    // The full name, found only by the last step; and a name with a family nobody has, which
    // every step looks for in vain (the last one among every customer of that name).
    {"full-name", QStringLiteral("علی کریمی")},
    {"full-name-nothing-matches", QStringLiteral("محمد ژژ")},
};

QString envOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QList<qint64> sizesFrom(const QString& list)
{
    QList<qint64> sizes;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes << part.trimmed().toLongLong();
    return sizes;
}

qint64 customerCount(DataModule& dm)
{
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    query.exec(QStringLiteral("select count(*) from Customer"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

/// Fills the register once; later runs find it ready.
void ensureFilled(DataModule& dm, qint64 size, const char* label)
{
    const qint64 present = customerCount(dm);
    if (present == size)
        return;
    if (present != 0) {
        dm.Execute(QStringLiteral("DELETE FROM Customer"));
    }
    std::fprintf(stderr, "generating %lld customers (%s)…\n", static_cast<long long>(size), label);
    customersbench::FillCustomers(dm.ConnectionName(), 0, std::uint64_t(size));
    dm.Execute(dm.Driver().Kind() == QLatin1String("sqlite") ? QStringLiteral("ANALYZE")
                                                             : QStringLiteral("ANALYZE Customer"));
}

void dropSearchIndexes(DataModule& dm)
{
    for (const Schema::KeyColumn& key : Schema::kCustomer.keys)
        dm.Execute(
            QStringLiteral("DROP INDEX IF EXISTS %1").arg(DatabaseDriver::SearchKeyIndexName(Schema::kCustomer, key)));
    for (const Schema::KeyIndex& index : Schema::kKeyIndexes)
        dm.Execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name)));
}

/// Registers of this build's schema are named after its version, so that a build of an earlier
/// version keeps its own beside them (and they are the source of the upgrade case).
QString versionTag()
{
    return QStringLiteral("v%1-").arg(SchemaUpgrade::CurrentVersion());
}

QString sqliteRegisterPath(qint64 size, const QString& tag)
{
    const QString dir = envOr("MORVANA_BENCH_DIR", QStringLiteral("/tmp/morvana-customers-bench"));
    QDir().mkpath(dir);
    return QStringLiteral("%1/customers-%2%3.db").arg(dir, tag).arg(size);
}

QUrl postgresUrl(const QString& database)
{
    QUrl url(qEnvironmentVariable("MORVANA_BENCH_PG_URL"));
    url.setPath(QLatin1Char('/') + database);
    return url;
}

/// A register for one backend and size, with or without the search indexes.
struct Register {
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<DatasetGrid> grid;
};

std::map<QString, Register> registers;

bool copyPostgresDatabase(const QString& from, const QString& to);

Register& openRegister(const QString& backend, qint64 size, bool plain)
{
    const QString key = QStringLiteral("%1/%2/%3").arg(backend).arg(size).arg(plain);
    Register& reg = registers[key];
    if (reg.dm)
        return reg;
    std::unique_ptr<DatabaseDriver> driver;
    // A register of the first version with the same customers, when there is one, is copied and
    // upgraded rather than generated again.
    bool copied = false;
    if (backend == QLatin1String("sqlite")) {
        const QString path = sqliteRegisterPath(size, versionTag() + (plain ? "plain-" : ""));
        if (!QFile::exists(path))
            copied = QFile::copy(sqliteRegisterPath(size, QString()), path);
        driver = std::make_unique<SqliteDriver>(path);
    } else {
        const QString name
            = QStringLiteral("morvana_bench_%1%2%3").arg(versionTag().chopped(1), plain ? "_plain_" : "_").arg(size);
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-probe"));
        const QUrl url = postgresUrl(name);
        probe.setHostName(url.host());
        probe.setPort(url.port(5432));
        probe.setUserName(url.userName());
        probe.setDatabaseName(name);
        const bool exists = probe.open();
        probe.close();
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-probe"));
        if (!exists)
            copied = copyPostgresDatabase(QStringLiteral("morvana_bench_%1").arg(size), name);
        driver = std::make_unique<PostgresDriver>(postgresUrl(name));
    }
    reg.dm = std::make_unique<DataModule>(std::move(driver));
    reg.dm->OpenDataBase();
    if (plain)
        dropSearchIndexes(*reg.dm);
    if (copied)
        reg.dm->Execute(backend == QLatin1String("sqlite") ? QStringLiteral("ANALYZE")
                                                           : QStringLiteral("ANALYZE Customer"));
    ensureFilled(*reg.dm, size, qPrintable(key));
    reg.grid = std::make_unique<DatasetGrid>();
    reg.grid->resize(985, 497);
    reg.grid->SetColumns({{QStringLiteral("name"), QStringLiteral("نام"), 310},
                          {QStringLiteral("family"), QStringLiteral("فاميلي"), 309},
                          {QStringLiteral("phone"), QStringLiteral("تلفن"), 171},
                          {QStringLiteral("mobail"), QStringLiteral("موبايل"), 154}});
    return reg;
}

/// The statements of the search written plainly, on `list`: each column's LIKE, the id as text.
void plainCascade(DataModule& dm, Dataset& list, const QString& text)
{
    const QString pattern = SearchKey(text) + QLatin1Char('%');
    for (auto column :
         {CustomerStore::SearchColumn::Id, CustomerStore::SearchColumn::Name, CustomerStore::SearchColumn::Family,
          CustomerStore::SearchColumn::Phone, CustomerStore::SearchColumn::Mobail}) {
        const QString compared = CustomerStore::ColumnExpression(column);
        list.SetSql(QStringLiteral("select %1 from Customer where ").arg(Schema::ColumnList(Schema::kCustomer))
                    + (column == CustomerStore::SearchColumn::Id
                           ? dm.Driver().PrefixLike(compared, QStringLiteral(":P1"))
                           : dm.Driver().KeyPrefixLike(compared, QStringLiteral(":P1"))));
        list.ParamText(QStringLiteral("P1"), pattern);
        list.Open();
        if (!list.IsEmpty())
            return;
    }
}

/// The grid's first screen: the rows that fit, every shown column read for painting.
int readFirstScreen(DatasetGrid& grid)
{
    DatasetModel* model = grid.Model();
    const int visibleRows = grid.height() / grid.verticalHeader()->defaultSectionSize() + 1;
    while (model->rowCount() < visibleRows && model->canFetchMore({}))
        model->fetchMore({});
    int characters = 0;
    const int rows = std::min(visibleRows, model->rowCount());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model->columnCount(); ++column)
            characters += int(model->data(model->index(row, column), Qt::DisplayRole).toString().size());
    }
    return characters;
}

void keystroke(benchmark::State& state, QString backend, qint64 size, bool plain, QString text)
{
    Register& reg = openRegister(backend, size, plain);
    DataModule& dm = *reg.dm;
    CustomerStore store(dm);
    Dataset plainList(QStringLiteral("plainList"), dm.ConnectionName());
    std::unique_ptr<Dataset> shown;
    qint64 shownRows = 0;
    for (auto _ : state) {
        if (plain) {
            // The plain statements on one list, which the grid lets go of meanwhile.
            reg.grid->SetDataset(nullptr);
            plainCascade(dm, plainList, text);
            reg.grid->SetDataset(&plainList);
        } else {
            // As the main window does it: the search's own list, shown in place of the last one.
            std::unique_ptr<Dataset> list = store.searchCascade(text).customers;
            reg.grid->SetDataset(list.get());
            shown = std::move(list);
        }
        benchmark::DoNotOptimize(readFirstScreen(*reg.grid));
        shownRows = reg.grid->Model()->rowCount();
    }
    state.counters["fetched_rows"] = double(shownRows);
    reg.grid->SetDataset(nullptr);
}

void fullList(benchmark::State& state, QString backend, qint64 size)
{
    Register& reg = openRegister(backend, size, false);
    CustomerStore store(*reg.dm);
    std::unique_ptr<Dataset> shown;
    for (auto _ : state) {
        std::unique_ptr<Dataset> list = store.loadAll();
        reg.grid->SetDataset(list.get());
        shown = std::move(list);
        benchmark::DoNotOptimize(readFirstScreen(*reg.grid));
    }
    reg.grid->SetDataset(nullptr);
}

/// Copies the database `from` to `to` on the bench server (replacing `to`); whether it worked.
bool copyPostgresDatabase(const QString& from, const QString& to)
{
    bool copied = false;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        const QUrl url = postgresUrl(QStringLiteral("postgres"));
        admin.setHostName(url.host());
        admin.setPort(url.port(5432));
        admin.setUserName(url.userName());
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery query(admin);
            query.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + to);
            copied = query.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(to, from));
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return copied;
}

/// The upgrade of a first-version register to this build's schema: the copy is made outside the
/// measured time, the open that upgrades it is measured.
void upgrade(benchmark::State& state, QString backend, qint64 size)
{
    const QString copyName = QStringLiteral("morvana_bench_upgrade_%1").arg(size);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DatabaseDriver> driver;
        if (backend == QLatin1String("sqlite")) {
            const QString source = sqliteRegisterPath(size, QString());
            const QString copy = sqliteRegisterPath(size, QStringLiteral("upgrade-"));
            QFile::remove(copy);
            if (!QFile::copy(source, copy)) {
                state.SkipWithError("no register of the first version (run that build's bench first)");
                return;
            }
            driver = std::make_unique<SqliteDriver>(copy);
        } else {
            if (!copyPostgresDatabase(QStringLiteral("morvana_bench_%1").arg(size), copyName)) {
                state.SkipWithError("no register of the first version (run that build's bench first)");
                return;
            }
            driver = std::make_unique<PostgresDriver>(postgresUrl(copyName));
        }
        DataModule dm(std::move(driver));
        if (!dm.Driver().OpenNormal(dm.ConnectionName())
            || dm.Driver().SchemaVersion(QSqlDatabase::database(dm.ConnectionName())) != 1) {
            state.SkipWithError("the register to upgrade is not of version 1");
            return;
        }
        dm.CloseDataBase();
        state.ResumeTiming();
        dm.OpenDataBase();
        state.PauseTiming();
        state.counters["rows"] = double(customerCount(dm));
        dm.CloseDataBase();
        state.ResumeTiming();
    }
}

void registerBackend(const QString& backend, const QList<qint64>& sizes)
{
    for (qint64 size : sizes) {
        for (const SearchCase& c : kCases) {
            benchmark::RegisterBenchmark(QStringLiteral("keystroke/%1/%2/%3")
                                             .arg(backend)
                                             .arg(size)
                                             .arg(QLatin1String(c.name))
                                             .toUtf8()
                                             .constData(),
                                         keystroke, backend, size, false, c.text)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(QStringLiteral("view/%1/%2/full-list").arg(backend).arg(size).toUtf8().constData(),
                                     fullList, backend, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(QStringLiteral("upgrade/%1/%2").arg(backend).arg(size).toUtf8().constData(),
                                     upgrade, backend, size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        // Without indexes and without the id rewrite: the worst case only (it reads the table).
        benchmark::RegisterBenchmark(
            QStringLiteral("plain/%1/%2/nothing-matches").arg(backend).arg(size).toUtf8().constData(), keystroke,
            backend, size, true, kCases[0].text)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerBackend(QStringLiteral("sqlite"),
                    sizesFrom(envOr("MORVANA_BENCH_SIZES", QStringLiteral("100000,1000000"))));
    if (!qEnvironmentVariableIsEmpty("MORVANA_BENCH_PG_URL"))
        registerBackend(QStringLiteral("postgresql"),
                        sizesFrom(envOr("MORVANA_BENCH_PG_SIZES", QStringLiteral("100000"))));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    registers.clear();
    return 0;
}
