// One keystroke in the main window's search box, as the window does it: the statements of the
// search, then the grid's model ready to paint its first screen. Measured on generated registers
// of Persian customers, on SQLite (100,000 and 1,000,000 customers) and, when a server is named,
// on PostgreSQL; and, for comparison, the same statements on the same register without indexes
// and without the id rewrite.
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
#include "data/DBGrid.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "data/UnitDM.h"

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
    {"id-1", QStringLiteral("1")},
    {"whole-register", QString()},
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

qint64 customerCount(TDM& dm)
{
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    query.exec(QStringLiteral("select count(*) from Customer"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

/// Fills the register once; later runs find it ready.
void ensureFilled(TDM& dm, qint64 size, const char* label)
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

void dropSearchIndexes(TDM& dm)
{
    for (const char* index : {"Customer_name", "Customer_family", "Customer_phone", "Customer_mobail"})
        dm.Execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));
}

/// A register for one backend and size, with or without the search indexes.
struct Register {
    std::unique_ptr<TDM> dm;
    std::unique_ptr<DBGrid> grid;
};

std::map<QString, Register> registers;

Register& openRegister(const QString& backend, qint64 size, bool plain)
{
    const QString key = QStringLiteral("%1/%2/%3").arg(backend).arg(size).arg(plain);
    Register& reg = registers[key];
    if (reg.dm)
        return reg;
    std::unique_ptr<DatabaseDriver> driver;
    if (backend == QLatin1String("sqlite")) {
        const QString dir = envOr("MORVANA_BENCH_DIR", QStringLiteral("/tmp/morvana-customers-bench"));
        QDir().mkpath(dir);
        driver = std::make_unique<SqliteDriver>(
            QStringLiteral("%1/customers-%2%3.db").arg(dir).arg(size).arg(plain ? "-plain" : ""));
    } else {
        QUrl url(qEnvironmentVariable("MORVANA_BENCH_PG_URL"));
        url.setPath(QStringLiteral("/morvana_bench_%1%2").arg(plain ? "plain_" : "").arg(size));
        driver = std::make_unique<PostgresDriver>(url);
    }
    reg.dm = std::make_unique<TDM>(std::move(driver));
    reg.dm->OpenDataBase();
    if (plain)
        dropSearchIndexes(*reg.dm);
    ensureFilled(*reg.dm, size, qPrintable(key));
    reg.grid = std::make_unique<DBGrid>();
    reg.grid->resize(985, 497);
    reg.grid->SetColumns({{QStringLiteral("name"), QStringLiteral("نام"), 310},
                          {QStringLiteral("family"), QStringLiteral("فاميلي"), 309},
                          {QStringLiteral("phone"), QStringLiteral("تلفن"), 171},
                          {QStringLiteral("mobail"), QStringLiteral("موبايل"), 154}});
    return reg;
}

/// The statements of the search written plainly: each column's LIKE, the id as text.
void plainCascade(TDM& dm, const QString& text)
{
    const QString pattern = text + QLatin1Char('%');
    for (auto column :
         {CustomerStore::SearchColumn::Id, CustomerStore::SearchColumn::Name, CustomerStore::SearchColumn::Family,
          CustomerStore::SearchColumn::Phone, CustomerStore::SearchColumn::Mobail}) {
        dm.Query_Customer->SetSql(
            QStringLiteral("select * from Customer where ")
            + dm.Driver().PrefixLike(CustomerStore::ColumnExpression(column), QStringLiteral(":P1")));
        dm.Query_Customer->ParamText(QStringLiteral("P1"), pattern);
        dm.Query_Customer->Open();
        if (!dm.Query_Customer->IsEmpty())
            return;
    }
}

/// The grid's first screen: the rows that fit, every shown column read for painting.
int readFirstScreen(DBGrid& grid)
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
    TDM& dm = *reg.dm;
    DM = &dm;
    CustomerStore store(dm);
    qint64 shownRows = 0;
    for (auto _ : state) {
        reg.grid->SetDataset(nullptr);
        if (plain)
            plainCascade(dm, text);
        else
            store.searchCascade(text);
        reg.grid->SetDataset(dm.Query_Customer);
        benchmark::DoNotOptimize(readFirstScreen(*reg.grid));
        shownRows = reg.grid->Model()->rowCount();
    }
    state.counters["fetched_rows"] = double(shownRows);
    reg.grid->SetDataset(nullptr);
    dm.Query_Customer->Close();
}

void fullList(benchmark::State& state, QString backend, qint64 size)
{
    Register& reg = openRegister(backend, size, false);
    DM = reg.dm.get();
    CustomerStore store(*reg.dm);
    for (auto _ : state) {
        reg.grid->SetDataset(nullptr);
        store.loadAll();
        reg.grid->SetDataset(reg.dm->Query_Customer);
        benchmark::DoNotOptimize(readFirstScreen(*reg.grid));
    }
    reg.grid->SetDataset(nullptr);
    reg.dm->Query_Customer->Close();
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
