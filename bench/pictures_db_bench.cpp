// The picture archive's database paths on a 24-megapixel photograph, all in one process:
//   (b) save: encode the view's picture into a blob and store the record with it (one
//       transaction, as the picture editor does), and the insert alone;
//   (c) show a stored picture in the preview: select the blob, decode it, fit it into 361 x 310
//       and paint (as the pictures window does on every move), and the select alone;
//   (d) QImage::load of the original JPEG, what a Qt image viewer pays to open it;
//   (e) the floors: inflating the blob's pixel stream alone (for c), deflating the raw raster
//       alone at the blob's level (for b), the database engine storing the same blob with no
//       client in between, and the first writes into fresh memory of the blob's size;
// and the peak memory while showing a stored picture, select included (in this process, and in
// a process of its own for each backend and storage mode: bench/picture_show_probe.cpp).
//
// The storage modes side by side (Pictures/Storage: raster, original), each a row:
//   save from the file (open the file as the editor does, make the blob, store the record), the
//   same after the file is open (what the save button costs), and the reference for `original`:
//   reading the file and inserting its bytes; show a stored picture of each kind; and an archive
//   of MORVANA_BENCH_ARCHIVE (default 200) such pictures: the database file's size against the sum
//   of the files (SQLite) and the stored previews' share of it, with the whole backup of that archive (database backup, compression,
//   copy to a drive folder, checked) and its whole restore (decompression, validation, loading).
//
// Showing a stored picture by its stored preview, as the pictures window does (BM_ShowStoredPreview),
// sits beside showing it from the picture itself (BM_ShowStoredIn), and BM_MakePreview is the work
// the background pass does for a picture stored without a preview.
//
// Showing a stored picture and QImage::load are also reported with the CPU time of the whole
// process (rows named .../process_time): Qt scales a large 32-bit picture on its thread pool, which
// the calling thread's time leaves out.
//
// The database is a fresh SQLite file in a temporary folder; with MORVANA_BENCH_PG_URL set
// (postgresql://user@host:port/) the same runs on a new PostgreSQL database too. MORVANA_BENCH_SQL
// holds statements (";"-separated, e.g. "PRAGMA wal_autocheckpoint=0") run on each database once
// it is open, to try settings. The allocator's handling of fresh memory weighs on the 50 MB blob
// copies: compare with GLIBC_TUNABLES=glibc.malloc.hugetlb=1, for this process and for the server
// (in the server's environment when it starts), which holds a picture three times while storing it.
//
// The photograph is the one bench/pictures_bench.cpp uses: a real wallpaper from Debian's
// lomiri-wallpapers-20.04, enlarged to 6000 x 4000 and saved as JPEG in MORVANA_BENCH_DIR
// (default /tmp/morvana-pictures-bench); MORVANA_BENCH_WALLPAPER names another source.
//
// Typical run: pictures_db_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Each save takes longer than a repetition's minimum time, so a repetition is one save; add
// --benchmark_min_warmup_time=4 to leave out the first saves of the process, while its heap (and on
// PostgreSQL libpq's send buffer, which doubles up to the blob's size and is then kept) still grows.

#include "backup/BackupCompression.h"
#include "backup/BackupVolumes.h"
#include "backup/BackupRun.h"
#include "backup/DriveCopy.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "data/DataModule.h"
#include "pictures/PictureBlob.h"
#include "pictures/PictureFile.h"
#include "pictures/PicturePreview.h"
#include "pictures/PictureStorageKind.h"
#include "pictures/PictureRecords.h"
#include "pictures/PictureView.h"
#include "pictures/PixelMemory.h"

#include <QApplication>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include "BenchPhoto.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <sys/mman.h>

#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

using benchphoto::benchDir;
using benchphoto::kPhotoSize;
using benchphoto::photoPath;
using benchphoto::photo;
using benchphoto::blob;
using benchphoto::raster24;
using benchphoto::pixelStream;
using benchphoto::rawBitmapSize;
using benchphoto::resetPeak;
using benchphoto::statusKilobytes;

namespace {

constexpr QSize kPreview(361, 310);
constexpr qint64 kCustomer = 1;

enum Backend { Sqlite = 0, Postgres = 1 };

/// The data modules, one a backend; closed before the application object goes.
std::map<Backend, std::unique_ptr<DataModule>> g_modules;
/// Each backend's database as DatabaseDriver::FromUrl takes it, for the probe processes.
std::map<Backend, QString> g_urls;

/// The data module of a backend, with its database created on first use.
DataModule& database(Backend backend)
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/morvana-db-bench-XXXXXX"));
    auto& dm = g_modules[backend];
    if (!dm) {
        if (backend == Sqlite) {
            g_urls[backend] = QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("Morvana.db"));
            dm = std::make_unique<DataModule>(
                std::make_unique<SqliteDriver>(folder.filePath(QStringLiteral("Morvana.db"))));
        } else {
            QUrl url(qEnvironmentVariable("MORVANA_BENCH_PG_URL"));
            url.setPath(QStringLiteral("/morvana_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(12));
            g_urls[backend] = url.toString();
            dm = std::make_unique<DataModule>(std::make_unique<PostgresDriver>(url));
        }
        dm->OpenDataBase();
        // The records belong to a stored customer (the first, so kCustomer); a picture is never
        // added for one who is not.
        dm->Execute(QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) "
                                   "VALUES ('bench', 'bench', 'bench bench', '0', '09000000000')"));
        for (const QString& statement : qEnvironmentVariable("MORVANA_BENCH_SQL").split(u';', Qt::SkipEmptyParts))
            dm->Execute(statement);
    }
    return *dm;
}

/// A stored record of the photograph (made once a backend).
qint64 storedRecord(Backend backend)
{
    static std::map<Backend, qint64> ids;
    auto it = ids.find(backend);
    if (it == ids.end())
        it = ids.emplace(backend,
                         PictureRecords(database(backend))
                             .addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("stored"), blob()))
                 .first;
    return it->second;
}

void removeRecord(DataModule& dm, qint64 id)
{
    PictureRecords(dm).removePicture(id);
}

void paint(PictureView& view)
{
    // The paint the preview gets on screen, with the scaling it does once per picture.
    benchmark::DoNotOptimize(view.viewport()->grab());
}

const char* backendName(int backend)
{
    return backend == Sqlite ? "SQLite" : "PostgreSQL";
}

// --- (b) save --------------------------------------------------------------------------------------

/// What the editor's save does: encode the view's picture, then store the record and its blob in
/// one transaction; then the pictures window reloads the customer's list.
void BM_SaveRecord(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    PictureView view;
    view.setPicture(photo());
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray b = view.toBlob();
        size = b.size();
        PictureRecords store(dm);
        const qint64 id = store.addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("benchmark"), b);
        store.loadList(*dm.Query_imageinfo, kCustomer);
        state.PauseTiming();
        removeRecord(dm, id);
        state.ResumeTiming();
    }
    state.counters["blob_MB"] = double(size) / 1e6;
    state.SetLabel(backendName(backend));
}

/// The store alone, for a blob encoded before.
void BM_InsertBlob(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    const QByteArray& b = blob();
    for (auto _ : state) {
        const qint64 id
            = PictureRecords(dm).addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("benchmark"), b);
        state.PauseTiming();
        removeRecord(dm, id);
        state.ResumeTiming();
    }
    state.SetLabel(backendName(backend));
}

// --- (c) show a stored picture in the preview --------------------------------------------------------

/// What the pictures window does on every move in the grid.
void BM_ShowStoredPicture(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    const qint64 id = storedRecord(backend);
    PictureView view;
    view.resize(kPreview);
    for (auto _ : state) {
        if (const auto stored = PictureRecords(dm).picture(id))
            view.loadFromBlob(*stored, PictureView::LoadZoom::FitWidthThenHeight);
        view.fitWidthThenHeight();
        paint(view);
        state.PauseTiming();
        view.clear(); // each showing starts from fresh memory, as in the program
        state.ResumeTiming();
    }
    state.SetLabel(backendName(backend));
}

/// The select alone.
void BM_SelectBlob(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    const qint64 id = storedRecord(backend);
    for (auto _ : state)
        benchmark::DoNotOptimize(PictureRecords(dm).picture(id));
    state.SetLabel(backendName(backend));
}

void backends(benchmark::internal::Benchmark* b)
{
    b->Arg(Sqlite);
    if (!qEnvironmentVariableIsEmpty("MORVANA_BENCH_PG_URL"))
        b->Arg(Postgres);
}

BENCHMARK(BM_SaveRecord)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertBlob)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowStoredPicture)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectBlob)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Storage modes side by side ----------------------------------------------------------------------

using PictureStorageKind::Mode;

const char* modeName(Mode mode)
{
    return mode == Mode::Original ? "original" : "raster";
}

const QByteArray& photoFile()
{
    static const QByteArray bytes = [] {
        QFile file(photoPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

/// The blob of the photograph in `mode`, made once.
const QByteArray& blobIn(Mode mode)
{
    static std::map<Mode, QByteArray> blobs;
    auto it = blobs.find(mode);
    if (it == blobs.end())
        it = blobs.emplace(mode, PictureStorageKind::blobOf(PictureFile::open(photoPath()), mode)).first;
    return it->second;
}

qint64 storedRecordIn(Backend backend, Mode mode)
{
    static std::map<std::pair<Backend, Mode>, qint64> ids;
    auto key = std::make_pair(backend, mode);
    auto it = ids.find(key);
    if (it == ids.end())
        it = ids.emplace(
                    key,
                    PictureRecords(database(backend))
                        .addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("stored"), blobIn(mode)))
                 .first;
    return it->second;
}

/// Open the file as the editor does, make the blob of the mode, store the record.
void BM_SaveFromFile(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    const auto mode = Mode(state.range(1));
    DataModule& dm = database(backend);
    qsizetype size = 0;
    for (auto _ : state) {
        const PictureFile::Opened opened = PictureFile::open(photoPath());
        const QByteArray b = PictureStorageKind::blobOf(opened, mode);
        size = b.size();
        const qint64 id
            = PictureRecords(dm).addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("benchmark"), b);
        state.PauseTiming();
        removeRecord(dm, id);
        state.ResumeTiming();
    }
    state.counters["blob_MB"] = double(size) / 1e6;
    state.SetLabel(
        QStringLiteral("%1 %2").arg(QLatin1String(backendName(backend)), QLatin1String(modeName(mode))).toStdString());
}

/// The save button once the file is open: make the blob of the mode, store the record.
void BM_SaveOpenedFile(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    const auto mode = Mode(state.range(1));
    DataModule& dm = database(backend);
    const PictureFile::Opened opened = PictureFile::open(photoPath());
    for (auto _ : state) {
        const QByteArray b = PictureStorageKind::blobOf(opened, mode);
        const qint64 id
            = PictureRecords(dm).addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("benchmark"), b);
        state.PauseTiming();
        removeRecord(dm, id);
        state.ResumeTiming();
    }
    state.SetLabel(
        QStringLiteral("%1 %2").arg(QLatin1String(backendName(backend)), QLatin1String(modeName(mode))).toStdString());
}

/// The floor for `original`: read the file, insert its bytes as they are.
void BM_ReadFileInsertBytes(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    for (auto _ : state) {
        QFile file(photoPath());
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const qint64 id = PictureRecords(dm).addPicture(kCustomer, QStringLiteral("1403/05/12"),
                                                        QStringLiteral("benchmark"), bytes);
        state.PauseTiming();
        removeRecord(dm, id);
        state.ResumeTiming();
    }
    state.SetLabel(backendName(backend));
}

/// The preview showing a stored picture of each kind.
void BM_ShowStoredIn(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    const auto mode = Mode(state.range(1));
    DataModule& dm = database(backend);
    const qint64 id = storedRecordIn(backend, mode);
    PictureView view;
    view.resize(kPreview);
    for (auto _ : state) {
        if (const auto stored = PictureRecords(dm).picture(id))
            view.loadFromBlob(*stored, PictureView::LoadZoom::FitWidthThenHeight);
        view.fitWidthThenHeight();
        paint(view);
        state.PauseTiming();
        view.clear();
        state.ResumeTiming();
    }
    state.SetLabel(
        QStringLiteral("%1 %2").arg(QLatin1String(backendName(backend)), QLatin1String(modeName(mode))).toStdString());
}

/// The preview showing a stored picture of each kind as the pictures window does now: its stored
/// preview read and painted at the preview's size (the picture itself is not read).
void BM_ShowStoredPreview(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    const auto mode = Mode(state.range(1));
    DataModule& dm = database(backend);
    const qint64 id = storedRecordIn(backend, mode);
    PictureView view;
    view.resize(kPreview);
    bool wholeRead = false;
    for (auto _ : state) {
        if (const auto stored = PictureRecords(dm).previewOf(id)) {
            view.loadFromPreview(
                stored->jpeg, stored->wholeSize, [&dm, id] { return PictureRecords(dm).picture(id); },
                PictureView::LoadZoom::FitWidthThenHeight);
        }
        paint(view);
        wholeRead = wholeRead || !view.showsPreviewOnly();
        state.PauseTiming();
        view.clear();
        state.ResumeTiming();
    }
    state.counters["whole_read"] = wholeRead ? 1 : 0;
    state.SetLabel(
        QStringLiteral("%1 %2").arg(QLatin1String(backendName(backend)), QLatin1String(modeName(mode))).toStdString());
}

/// Making the preview of a stored blob of each kind (what the background pass does a picture).
void BM_MakePreview(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    const QByteArray& b = blobIn(mode);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray preview = PicturePreview::fromBlob(b);
        size = preview.size();
    }
    state.counters["preview_kB"] = double(size) / 1e3;
    state.SetLabel(modeName(mode));
}

/// The folder of the archive of each mode: its database, the backup's working folder and the
/// drive; removed once the archive's restore has been measured.
QString archiveFolder(Mode mode)
{
    static std::map<Mode, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[mode];
    if (!folder)
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/morvana-archive-bench-XXXXXX"));
    return folder->path();
}

/// An archive of many such pictures in a fresh SQLite file: its size against the files'.
void BM_ArchiveSize(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    const int count = qEnvironmentVariableIntValue("MORVANA_BENCH_ARCHIVE") > 0
        ? qEnvironmentVariableIntValue("MORVANA_BENCH_ARCHIVE")
        : 200;
    const QString path = archiveFolder(mode) + QStringLiteral("/Morvana.db");
    double seconds = 0;
    for (auto _ : state) {
        DataModule dm(std::make_unique<SqliteDriver>(path));
        dm.OpenDataBase();
        // The pictures belong to a stored customer (the first, so kCustomer).
        dm.Execute(QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) "
                                  "VALUES ('bench', 'bench', 'bench bench', '0', '09000000000')"));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            // Each picture opened from its file, as adding several pictures does.
            const QByteArray b = PictureStorageKind::blobOf(PictureFile::open(photoPath()), mode);
            PictureRecords(dm).addPicture(kCustomer, QStringLiteral("1403/05/12"), QStringLiteral("archive"), b);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double files = double(photoFile().size()) * count;
    const double database = double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size());
    state.counters["pictures"] = count;
    state.counters["db_MB"] = database / 1e6;
    state.counters["files_MB"] = files / 1e6;
    state.counters["db_over_files"] = database / files;
    state.counters["add_s_each"] = seconds / count;
    {
        // The stored previews' bytes against the whole database's.
        DataModule dm(std::make_unique<SqliteDriver>(path));
        dm.OpenDataBase();
        QSqlQuery query(QSqlDatabase::database(dm.ConnectionName(), false));
        if (query.exec(QStringLiteral("SELECT coalesce(sum(length(jpeg)), 0), count(*) FROM Image_preview"))
            && query.next()) {
            state.counters["previews"] = query.value(1).toDouble();
            state.counters["previews_MB"] = query.value(0).toDouble() / 1e6;
            state.counters["previews_share"] = query.value(0).toDouble() / database;
        }
    }
    state.SetLabel(modeName(mode));
}

/// The archive's database, opened as the program opens it (WAL, its own tables).
std::unique_ptr<DataModule> openArchive(Mode mode)
{
    auto dm = std::make_unique<DataModule>(
        std::make_unique<SqliteDriver>(archiveFolder(mode) + QStringLiteral("/Morvana.db")));
    dm->OpenDataBase();
    return dm;
}

/// The whole backup of the archive, as the backup window makes it: the database's backup, the
/// compressed copy, the copy to the drive (a folder on this disk, so no volumes), checked in full.
void BM_ArchiveBackup(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    const QString folder = archiveFolder(mode);
    const QString work = folder + QStringLiteral("/BackUp");
    const QString drive = folder + QStringLiteral("/drive");
    QDir().mkpath(work);
    QDir().mkpath(drive);
    const auto dm = openArchive(mode);
    const QSqlDatabase db = QSqlDatabase::database(dm->ConnectionName(), false);
    const QString bak = work + QStringLiteral("/") + QLatin1String(BackupRun::kWorkingBackupName);
    const QString zip = work + QStringLiteral("/") + QLatin1String(BackupRun::kWorkingZipName);
    for (auto _ : state) {
        BackupRun::removeWorkingFiles(work);
        BackupRun::backupDatabase(db, bak);
        BackupCompression::compressFile(bak, zip);
        DriveCopy::copyToDrive(zip, drive, {}, DriveCopy::CopyCheck::Full);
        BackupRun::removeWorkingFiles(work);
    }
    state.counters["db_MB"] = double(QFileInfo(folder + QStringLiteral("/Morvana.db")).size()) / 1e6;
    state.counters["backup_MB"] = double(QFileInfo(DriveCopy::backupFilePath(drive)).size()) / 1e6;
    state.SetLabel(modeName(mode));
}

/// The whole restore of that backup into the archive's database, as the restore window does it:
/// decompress from the drive, validate, load the rows. The archive is removed afterwards.
void BM_ArchiveRestore(benchmark::State& state)
{
    const auto mode = Mode(state.range(0));
    const QString folder = archiveFolder(mode);
    const QString work = folder + QStringLiteral("/BackUp");
    const QString drive = folder + QStringLiteral("/drive");
    const QString bak = work + QStringLiteral("/") + QLatin1String(BackupRun::kWorkingBackupName);
    {
        const auto dm = openArchive(mode);
        const QSqlDatabase db = QSqlDatabase::database(dm->ConnectionName(), false);
        for (auto _ : state) {
            BackupRun::removeWorkingFiles(work);
            BackupVolumes::decompressFromDrive(drive, bak);
            BackupRun::restoreDatabase(db, bak);
            BackupRun::removeWorkingFiles(work);
        }
    }
    state.SetLabel(modeName(mode));
    QDir(folder).removeRecursively();
}

void backendsAndModes(benchmark::internal::Benchmark* b)
{
    for (Mode mode : {Mode::Raster, Mode::Original}) {
        b->Args({Sqlite, int(mode)});
        if (!qEnvironmentVariableIsEmpty("MORVANA_BENCH_PG_URL"))
            b->Args({Postgres, int(mode)});
    }
}

BENCHMARK(BM_SaveFromFile)->Apply(backendsAndModes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOpenedFile)->Apply(backendsAndModes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileInsertBytes)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowStoredIn)->Apply(backendsAndModes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowStoredIn)
    ->Apply(backendsAndModes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ShowStoredPreview)->Apply(backendsAndModes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakePreview)
    ->Arg(int(Mode::Raster))
    ->Arg(int(Mode::Original))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ArchiveSize)
    ->Arg(int(Mode::Raster))
    ->Arg(int(Mode::Original))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ArchiveBackup)
    ->Arg(int(Mode::Raster))
    ->Arg(int(Mode::Original))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ArchiveRestore)
    ->Arg(int(Mode::Raster))
    ->Arg(int(Mode::Original))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// --- (d) what a Qt image viewer pays ------------------------------------------------------------------

void BM_QImageLoad(benchmark::State& state)
{
    const QString path = photoPath();
    for (auto _ : state) {
        QImage image;
        image.load(path);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_QImageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QImageLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// --- (e) floors ---------------------------------------------------------------------------------------

/// Inflating the blob's pixel stream alone, into fresh memory of the kind decoding uses.
void BM_InflatePixelStream(benchmark::State& state)
{
    const QByteArray stream = pixelStream(blob());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const std::size_t size = rawBitmapSize();
    for (auto _ : state) {
        PixelMemory::Block out(size);
        if (libdeflate_zlib_decompress(d, stream.constData(), std::size_t(stream.size()), out.data(), size, nullptr)
            != LIBDEFLATE_SUCCESS)
            state.SkipWithError("pixel stream does not inflate");
    }
    libdeflate_free_decompressor(d);
}
BENCHMARK(BM_InflatePixelStream)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Deflating the raw raster alone at the blob's level, into a buffer written before.
void BM_DeflateRaster(benchmark::State& state)
{
    const QImage& raster = raster24();
    const std::size_t size = std::size_t(raster.sizeInBytes());
    libdeflate_compressor* c = libdeflate_alloc_compressor(PictureBlob::kCompressionLevel);
    std::vector<char> out(libdeflate_zlib_compress_bound(c, size));
    std::memset(out.data(), 0, out.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_zlib_compress(c, raster.constBits(), size, out.data(), out.size()));
    libdeflate_free_compressor(c);
}
BENCHMARK(BM_DeflateRaster)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The database engine storing the stored photograph's blob once more, with no client in between:
/// INSERT ... SELECT of the stored value, so nothing travels and nothing is encoded. What is left is
/// the engine's own cost of keeping that many bytes (on PostgreSQL: reading the stored value back
/// into one piece of memory, forming the row around it, cutting it into TOAST chunks, WAL).
void BM_EngineStoresSameBlob(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    const QString stored = QString::number(storedRecord(backend));
    const QString copyOf = QStringLiteral("insert into Images (radif_info, fldfile) select radif_info, fldfile "
                                          "from Images where radif_info=%1")
                               .arg(stored);
    for (auto _ : state) {
        dm.Execute(copyOf);
        state.PauseTiming();
        // The copy shares the stored record's radif_info; only the first row is the stored one.
        dm.Execute(QStringLiteral("delete from Images where radif_info=%1 and id > "
                                  "(select min(id) from Images where radif_info=%1)")
                       .arg(stored));
        state.ResumeTiming();
    }
    state.SetLabel(backendName(backend));
}
BENCHMARK(BM_EngineStoresSameBlob)->Apply(backends)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Writing into a block of fresh memory the size of the blob, one byte a page: what each fresh
/// copy of a blob this large costs on this machine before any byte is copied. A server receiving
/// the blob makes such copies (the message, the value, the row).
void BM_FreshMemoryOfBlobSize(benchmark::State& state)
{
    const std::size_t size = std::size_t(blob().size());
    for (auto _ : state) {
        // Mapped as glibc maps a block this large for a process that keeps the default limits.
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            state.SkipWithError("no memory");
            return;
        }
        for (std::size_t i = 0; i < size; i += 4096)
            static_cast<volatile char*>(block)[i] = char(i);
        munmap(block, size);
    }
}
BENCHMARK(BM_FreshMemoryOfBlobSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Peak memory --------------------------------------------------------------------------------------

/// Peak memory above what was in use before, while the preview selects a stored picture, decodes
/// and shows it: in an empty preview, and in one that still shows another picture (which stays
/// until the new one has decoded). The blob comes from the database, so its copies count.
void BM_PeakMemoryShowStoredPicture(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    DataModule& dm = database(backend);
    const qint64 id = storedRecord(backend);
    double emptyView = 0;
    double replacing = 0;
    for (auto _ : state) {
        PictureView view;
        view.resize(kPreview);
        resetPeak();
        const qint64 before = statusKilobytes("VmRSS:");
        if (const auto stored = PictureRecords(dm).picture(id))
            view.loadFromBlob(*stored);
        view.fitWidthThenHeight();
        paint(view);
        emptyView = double(statusKilobytes("VmHWM:") - before) / 1024.0;

        resetPeak();
        const qint64 before2 = statusKilobytes("VmRSS:");
        if (const auto stored = PictureRecords(dm).picture(id))
            view.loadFromBlob(*stored);
        view.fitWidthThenHeight();
        paint(view);
        replacing = double(statusKilobytes("VmHWM:") - before2) / 1024.0;
    }
    state.counters["peak_MiB_empty_view"] = emptyView;
    state.counters["peak_MiB_replacing"] = replacing;
    state.counters["blob_MiB"] = double(blob().size()) / 1048576.0;
    state.counters["raw24_MiB"] = 6000.0 * 4000 * 3 / 1048576.0;
    state.SetLabel(backendName(backend));
}
BENCHMARK(BM_PeakMemoryShowStoredPicture)->Apply(backends)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same in a process of its own (picture_show_probe), one a case: the peak above the
/// process's resident memory just before the showing, of each backend and storage mode, in an
/// empty preview and in one replacing a picture. Works where the peak counter cannot be reset.
void BM_PeakMemoryShowInProcess(benchmark::State& state)
{
    const auto backend = Backend(state.range(0));
    const auto mode = Mode(state.range(1));
    const int shownBefore = int(state.range(2));
    database(backend);
    const qint64 id = storedRecordIn(backend, mode);
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/picture_show_probe");
    std::map<QString, double> figures;
    for (auto _ : state) {
        QProcess process;
        process.start(probe, {g_urls[backend], QString::number(id), QString::number(shownBefore)});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError(("the probe failed: " + process.readAllStandardError().toStdString()).c_str());
            return;
        }
        for (const QByteArray& pair : process.readAllStandardOutput().trimmed().split(' ')) {
            const QList<QByteArray> parts = pair.split('=');
            if (parts.size() == 2)
                figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
        }
    }
    state.counters["peak_MiB"] = figures[QStringLiteral("peak_above_baseline_kB")] / 1024.0;
    state.counters["peak_from_show"] = figures[QStringLiteral("peak_from_show")];
    state.counters["baseline_MiB"] = figures[QStringLiteral("baseline_kB")] / 1024.0;
    state.counters["blob_MiB"] = figures[QStringLiteral("blob_bytes")] / 1048576.0;
    state.counters["raw24_MiB"] = double(kPhotoSize.width()) * kPhotoSize.height() * 3 / 1048576.0;
    state.SetLabel(QStringLiteral("%1 %2 %3")
                       .arg(QLatin1String(backendName(backend)), QLatin1String(modeName(mode)),
                            shownBefore ? QStringLiteral("replacing") : QStringLiteral("empty view"))
                       .toStdString());
}

void backendsModesAndViews(benchmark::internal::Benchmark* b)
{
    for (int shownBefore : {0, 1}) {
        for (Mode mode : {Mode::Raster, Mode::Original}) {
            b->Args({Sqlite, int(mode), shownBefore});
            if (!qEnvironmentVariableIsEmpty("MORVANA_BENCH_PG_URL"))
                b->Args({Postgres, int(mode), shownBefore});
        }
    }
}
BENCHMARK(BM_PeakMemoryShowInProcess)
    ->Apply(backendsModesAndViews)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The program's own memory set-up, unless asked to measure without it.
    if (!qEnvironmentVariableIsSet("MORVANA_BENCH_DEFAULT_MALLOC"))
        PixelMemory::KeepPictureSizedBlocks();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Made before timing starts.
    photo();
    blob();
    raster24();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_modules.clear();
    return 0;
}
