// What a committed save costs on the embedded SQLite database, by how far a commit is synced:
//   synchronous=NORMAL  the write-ahead log is synced only when it is copied into the database
//                       (a save the user saw succeed may be lost on a power loss), the setting of
//                       builds before;
//   synchronous=FULL    the log is synced at every commit: what the program uses now.
// Rows: one customer added as the customer editor adds it, and one picture record with its
// picture (1 MiB and 8 MiB of incompressible bytes, a stored JPEG's size) as the picture editor
// stores it. The database lies in MORVANA_BENCH_DIR (default: the current folder), which must be
// on the disk whose syncs are to be measured (not a tmpfs).
//   save_sync_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "customers/CustomerStore.h"
#include "data/SqliteDriver.h"
#include "data/DataModule.h"
#include "pictures/PictureRecords.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
QString benchFolder()
{
    const QString dir = qEnvironmentVariable("MORVANA_BENCH_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

/// A fresh program database with the program's settings, then the synchronous mode of the row.
struct Database {
    QTemporaryDir folder{benchFolder() + QStringLiteral("/save-sync-XXXXXX")};
    std::unique_ptr<DataModule> dm;
    explicit Database(bool full)
    {
        dm = std::make_unique<DataModule>(
            std::make_unique<SqliteDriver>(folder.path() + QStringLiteral("/Morvana.db")));
        dm->OpenDataBase();
        QSqlQuery(QSqlDatabase::database(dm->ConnectionName(), false))
            .exec(full ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
};

const char* modeName(bool full)
{
    return full ? "FULL" : "NORMAL";
}

void BM_CustomerSave(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    Database db(full);
    CustomerStore store(*db.dm);
    int n = 0;
    for (auto _ : state) {
        ++n;
        store.add({QStringLiteral("علی"), QStringLiteral("کریمی"), QStringLiteral("02144556677"),
                   QStringLiteral("091%1").arg(n, 8, 10, QLatin1Char('0'))});
    }
    state.SetLabel(modeName(full));
}

void BM_PictureSave(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    Database db(full);
    CustomerStore(*db.dm).add(
        {QStringLiteral("علی"), QStringLiteral("کریمی"), QStringLiteral("021"), QStringLiteral("09120000000")});
    QByteArray blob(qsizetype(state.range(1)) << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(blob.data()), blob.size() / 4);
    PictureRecords store(*db.dm);
    for (auto _ : state)
        store.addPicture(1, QStringLiteral("1403/01/01"), QStringLiteral("عروسي"), blob);
    state.SetLabel(QStringLiteral("%1, %2 MiB").arg(QLatin1String(modeName(full))).arg(state.range(1)).toStdString());
}
} // namespace

BENCHMARK(BM_CustomerSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PictureSave)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
