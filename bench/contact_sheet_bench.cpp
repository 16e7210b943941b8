// The pictures window's contact sheet: from the moment the window is shown until every small
// picture in view is painted, for a customer with 200 pictures in an archive of 100,000 picture
// records, on SQLite and (with MORVANA_BENCH_PG_URL, else MORVANA_TEST_PG_URL) PostgreSQL. Side
// by side: small pictures made from the stored previews (what the sheet does) and from the whole
// pictures (what it does for a record whose preview is not made yet), and all 200 small pictures
// made at once.
//
// The customer's pictures are 3000 x 2000 photographs kept as their files, with their stored
// previews; the other records have a small picture and preview each.

#include "BenchPhoto.h"
#include "data/DataModule.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "pictures/ContactSheet.h"
#include "pictures/PictureBlob.h"
#include "pictures/PictureRecords.h"
#include "pictures/PicturesWindow.h"
#include "pictures/Thumbnails.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>

namespace {
constexpr qint64 kCustomer = 1;
constexpr int kCustomerPictures = 200;
constexpr int kArchiveRecords = 100000;
constexpr int kOtherCustomers = 1000;

enum Backend { Sqlite = 0, Postgres = 1 };
const char* backendName(Backend b)
{
    return b == Sqlite ? "sqlite" : "postgresql";
}

QString pgUrl()
{
    const QString url = qEnvironmentVariable("MORVANA_BENCH_PG_URL");
    return url.isEmpty() ? qEnvironmentVariable("MORVANA_TEST_PG_URL") : url;
}

std::map<Backend, std::unique_ptr<DataModule>> g_modules;
/// The PostgreSQL database the bench made, dropped at the end.
QUrl g_pgDatabase;

void dropPostgresDatabase()
{
    if (g_pgDatabase.isEmpty())
        return;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(g_pgDatabase.host());
        admin.setPort(g_pgDatabase.port(5432));
        admin.setUserName(g_pgDatabase.userName());
        admin.setPassword(g_pgDatabase.password());
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open())
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS ") + g_pgDatabase.path().mid(1));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
}

/// The numbers 1...n as a one-column subquery `i`, in the backend's SQL.
QString series(Backend backend, int n)
{
    return backend == Sqlite ? QStringLiteral("(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE "
                                              "i < %1) SELECT i FROM s) AS n")
                                   .arg(n)
                             : QStringLiteral("(SELECT generate_series(1, %1) AS i) AS n").arg(n);
}

QByteArray jpegOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return bytes;
}

/// The archive of a backend, made on first use.
DataModule& archive(Backend backend)
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/morvana-sheet-bench-XXXXXX"));
    auto& dm = g_modules[backend];
    if (dm)
        return *dm;
    if (backend == Sqlite) {
        dm = std::make_unique<DataModule>(
            std::make_unique<SqliteDriver>(folder.filePath(QStringLiteral("Morvana.db"))));
    } else {
        QUrl url(pgUrl());
        url.setPath(QStringLiteral("/morvana_sheet_") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        g_pgDatabase = url;
        dm = std::make_unique<DataModule>(std::make_unique<PostgresDriver>(url));
    }
    dm->OpenDataBase();
    QElapsedTimer made;
    made.start();
    dm->Execute(QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) VALUES "
                               "('bench', 'bench', 'bench bench', '0', '09000000000')"));
    dm->Execute(QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) SELECT 'n', 'f', 'n f', '0', "
                               "'m' || i FROM %1")
                    .arg(series(backend, kOtherCustomers)));
    PictureRecords store(*dm);
    // One photograph of the customer and one small picture of another, stored as the program
    // stores them (with their previews); the rest are copies made by the database itself.
    const QImage photo
        = QImage(benchphoto::photoPath()).scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const qint64 real = store.addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("عروسی"),
                                         PictureBlob::encodeOriginal(jpegOf(photo), photo.size()));
    const QImage small = photo.scaled(120, 80);
    const qint64 tiny = store.addPicture(2, QStringLiteral("1402/01/01"), QStringLiteral("x"),
                                         PictureBlob::encodeOriginal(jpegOf(small), small.size()));
    auto copyRecords = [&](const QString& customer, int count, qint64 from) {
        dm->Execute(QStringLiteral("INSERT INTO Image_info (Radif_customer, DDate, Description) SELECT %1, "
                                   "'1403/05/12', 'picture ' || i FROM %2")
                        .arg(customer, series(backend, count)));
        dm->Execute(QStringLiteral("INSERT INTO Images (radif_info, fldfile) SELECT r.id, (SELECT fldfile FROM Images "
                                   "WHERE radif_info = %1) FROM Image_info r WHERE r.id NOT IN (SELECT radif_info FROM "
                                   "Images)")
                        .arg(from));
        dm->Execute(
            QStringLiteral(
                "INSERT INTO Image_preview (radif_info, width, height, whole_width, whole_height, jpeg) SELECT "
                "r.id, p.width, "
                "p.height, p.whole_width, p.whole_height, p.jpeg FROM Image_info r, Image_preview p WHERE p.radif_info = %1 AND "
                "r.id NOT IN (SELECT radif_info FROM Image_preview)")
                .arg(from));
    };
    copyRecords(QString::number(kCustomer), kCustomerPictures - 1, real);
    copyRecords(QStringLiteral("2 + i % ") + QString::number(kOtherCustomers), kArchiveRecords - kCustomerPictures - 1,
                tiny);
    QSqlQuery count(QSqlDatabase::database(dm->ConnectionName()));
    count.exec(
        QStringLiteral("SELECT (SELECT count(*) FROM Image_info), (SELECT count(*) FROM Images), (SELECT "
                       "count(*) FROM Image_preview), (SELECT count(*) FROM Image_info WHERE Radif_customer = 1)"));
    count.next();
    std::fprintf(stderr, "%s archive: %lld records, %lld pictures, %lld previews, %lld of the customer (%.1f s)\n",
                 backendName(backend), count.value(0).toLongLong(), count.value(1).toLongLong(),
                 count.value(2).toLongLong(), count.value(3).toLongLong(), made.elapsed() / 1000.0);
    return *dm;
}

/// From show() until every item in view has its small picture painted. range(1): 0 the stored
/// previews, 1 the whole pictures.
void BM_ContactSheetPainted(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    const bool whole = state.range(1) == 1;
    DataModule& dm = archive(backend);
    int visible = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<PicturesWindow>(dm);
        if (whole)
            window->contactSheet->setSource([&dm](const QList<qint64>& ids) {
                QList<QByteArray> blobs;
                for (qint64 id : ids)
                    blobs << PictureRecords(dm).picture(id).value_or(QByteArray());
                return blobs;
            });
        window->customerId = kCustomer;
        window->showContactSheet(true);
        state.ResumeTiming();

        window->show();
        window->reload();
        QElapsedTimer limit;
        limit.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const QList<int> rows = window->contactSheet->visibleRows();
            if (!rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [&](int row) {
                    return window->contactSheet->hasThumbnail(row);
                })) {
                visible = int(rows.size());
                break;
            }
            if (limit.elapsed() > 60000) {
                state.SkipWithError("the small pictures did not come");
                return;
            }
        }
        // Painted with them, now.
        window->contactSheet->viewport()->repaint();

        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["items_in_view"] = visible;
    state.SetLabel(
        QStringLiteral("%1, %2").arg(backendName(backend), whole ? "whole pictures" : "stored previews").toStdString());
}

/// All 200 small pictures of the customer: read in one batch, decoded on the workers.
void BM_AllSmallPictures(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = archive(backend);
    QList<qint64> ids;
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    query.exec(QStringLiteral("SELECT id FROM Image_info WHERE Radif_customer = 1 ORDER BY id"));
    while (query.next())
        ids << query.value(0).toLongLong();
    QThreadPool pool;
    for (auto _ : state) {
        const QList<QByteArray> sources = Thumbnails::sourcesOf(dm, ids);
        std::vector<QImage> made(sources.size());
        for (qsizetype i = 0; i < sources.size(); ++i)
            pool.start([&, i] { made[i] = Thumbnails::decode(sources[i], ContactSheet::kThumbnailBox); });
        pool.waitForDone();
        benchmark::DoNotOptimize(made);
    }
    state.counters["pictures"] = double(ids.size());
    state.SetLabel(backendName(backend));
}

void backends(benchmark::internal::Benchmark* b)
{
    b->Args({Sqlite, 0})->Args({Sqlite, 1});
    if (!pgUrl().isEmpty())
        b->Args({Postgres, 0})->Args({Postgres, 1});
}
void backendsOnly(benchmark::internal::Benchmark* b)
{
    b->Arg(Sqlite);
    if (!pgUrl().isEmpty())
        b->Arg(Postgres);
}
} // namespace

BENCHMARK(BM_ContactSheetPainted)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_AllSmallPictures)->Apply(backendsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_modules.clear();
    dropPostgresDatabase();
    return 0;
}
