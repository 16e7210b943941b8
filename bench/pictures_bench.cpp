// The picture archive's costs on a 24-megapixel photograph, all in one process:
//   (a) open the JPEG file and fit it into the editor's view (593 x 481);
//   (c) show a stored picture: decode its blob and fit it into the preview (361 x 310)
//       (without the database select, which the pictures window adds), a raster and a kept JPEG;
//   (d) QImage::load of the JPEG, what a Qt image viewer pays to open it;
//   (e) the floors: inflating the blob's pixel stream alone, deflating the raw raster alone;
// and beside them encode/decode alone, the fit alone, blob sizes at level 1 and 6, and the peak
// memory while showing a stored picture.
//
// The photograph is generated once: a real wallpaper from Debian's lomiri-wallpapers-20.04,
// enlarged to 6000 x 4000 and saved as JPEG. Environment: MORVANA_BENCH_DIR (work folder, default
// /tmp/morvana-pictures-bench), MORVANA_BENCH_WALLPAPER (the source photograph).
//
// Typical run: pictures_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// For Qt's loader with huge pages as well, run again under GLIBC_TUNABLES=glibc.malloc.hugetlb=1.

#include "pictures/PictureBlob.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureScaling.h"
#include "pictures/PictureView.h"
#include "pictures/PixelMemory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include "BenchPhoto.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstring>
#include <optional>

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

constexpr QSize kEditorView(593, 481);
constexpr QSize kPreview(361, 310);

void paint(PictureView& view)
{
    // The paint the view would get on screen, with the scaling it does once per picture and zoom.
    benchmark::DoNotOptimize(view.viewport()->grab());
}

// --- (a) open the file and fit it into the editor's view ---------------------------------------

void BM_OpenFileAndFit(benchmark::State& state)
{
    const QString path = photoPath();
    PictureView view;
    view.resize(kEditorView);
    for (auto _ : state) {
        view.loadFile(path);
        view.fitWidthThenHeight();
        paint(view);
        state.PauseTiming();
        view.clear(); // each opening starts from fresh memory, as in the program
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFileAndFit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFile(benchmark::State& state)
{
    const QString path = photoPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(PictureFile::read(path));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- (b, without the insert) encode -------------------------------------------------------------

void BM_EncodeBlob(benchmark::State& state)
{
    const QImage& picture = photo();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray b = PictureBlob::encode(picture);
        size = b.size();
    }
    state.counters["blob_MB"] = double(size) / 1e6;
}
BENCHMARK(BM_EncodeBlob)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- (c, without the select) show a stored picture in the preview -------------------------------

void BM_ShowStoredPicture(benchmark::State& state)
{
    const QByteArray& b = blob();
    PictureView view;
    view.resize(kPreview);
    for (auto _ : state) {
        view.loadFromBlob(b);
        view.fitWidthThenHeight();
        paint(view);
        state.PauseTiming();
        view.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowStoredPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same for a picture stored as its JPEG file (the storage mode `original`): the preview's
/// fitted load decodes it reduced.
void BM_ShowKeptJpeg(benchmark::State& state)
{
    QFile file(photoPath());
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no photograph");
        return;
    }
    const QByteArray b = PictureBlob::encodeOriginal(file.readAll(), kPhotoSize);
    PictureView view;
    view.resize(kPreview);
    for (auto _ : state) {
        view.loadFromBlob(b, PictureView::LoadZoom::FitWidthThenHeight);
        paint(view);
        state.PauseTiming();
        view.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowKeptJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeBlob(benchmark::State& state)
{
    const auto layout = PictureBlob::PixelLayout(state.range(0));
    const QByteArray& b = blob();
    for (auto _ : state)
        benchmark::DoNotOptimize(PictureBlob::decode(b, layout));
    state.SetLabel(layout == PictureBlob::PixelLayout::Rgb32 ? "RGB32" : "BGR24");
}
BENCHMARK(BM_DecodeBlob)
    ->Arg(int(PictureBlob::PixelLayout::Rgb32))
    ->Arg(int(PictureBlob::PixelLayout::Bgr24))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The fit alone: from the 24-bit layout (the view's way), from 32-bit pixels (Qt), and Qt's smooth
/// scaling straight from 24 bits (which converts the whole picture first).
void BM_FitIntoPreview(benchmark::State& state)
{
    const QSize size(std::lround(6000 * 310 / 4000.0), 310);
    const QImage rgb32 = photo();
    const QImage& bgr24 = raster24();
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(PictureScaling::scaled(bgr24, size));
            break;
        case 1:
            benchmark::DoNotOptimize(rgb32.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            break;
        default:
            benchmark::DoNotOptimize(bgr24.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            break;
        }
    }
    state.SetLabel(state.range(0) == 0       ? "PictureScaling from BGR24"
                       : state.range(0) == 1 ? "QImage::scaled from RGB32"
                                             : "QImage::scaled from BGR24");
}
BENCHMARK(BM_FitIntoPreview)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- (d) what a Qt image viewer pays --------------------------------------------------------------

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

// --- (e) floors -----------------------------------------------------------------------------------

/// Inflating the blob's pixel stream alone, into fresh memory of the same kind decode uses.
void BM_InflatePixelStream(benchmark::State& state)
{
    const QByteArray stream = pixelStream(blob());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const std::size_t size = rawBitmapSize();
    for (auto _ : state) {
        PixelMemory::Block out(size);
        const auto result
            = libdeflate_zlib_decompress(d, stream.constData(), std::size_t(stream.size()), out.data(), size, nullptr);
        if (result != LIBDEFLATE_SUCCESS)
            state.SkipWithError("pixel stream does not inflate");
    }
    libdeflate_free_decompressor(d);
}
BENCHMARK(BM_InflatePixelStream)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Deflating the raw raster alone, at the level given, into a buffer written before.
void BM_DeflateRaster(benchmark::State& state)
{
    const QImage& raster = raster24();
    const std::size_t size = std::size_t(raster.sizeInBytes());
    libdeflate_compressor* c = libdeflate_alloc_compressor(int(state.range(0)));
    std::vector<char> out(libdeflate_zlib_compress_bound(c, size));
    std::memset(out.data(), 0, out.size());
    std::size_t compressed = 0;
    for (auto _ : state)
        compressed = libdeflate_zlib_compress(c, raster.constBits(), size, out.data(), out.size());
    libdeflate_free_compressor(c);
    state.counters["blob_MB"] = double(compressed) / 1e6;
    state.counters["ratio"] = double(size) / double(compressed);
}
BENCHMARK(BM_DeflateRaster)->Arg(PictureBlob::kCompressionLevel)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Inflating a stream deflated at the level given (how the level changes the reading side).
void BM_InflateAtLevel(benchmark::State& state)
{
    const QImage& raster = raster24();
    const std::size_t size = std::size_t(raster.sizeInBytes());
    libdeflate_compressor* c = libdeflate_alloc_compressor(int(state.range(0)));
    std::vector<char> stream(libdeflate_zlib_compress_bound(c, size));
    stream.resize(libdeflate_zlib_compress(c, raster.constBits(), size, stream.data(), stream.size()));
    libdeflate_free_compressor(c);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        PixelMemory::Block out(size);
        libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), size, nullptr);
    }
    libdeflate_free_decompressor(d);
}
BENCHMARK(BM_InflateAtLevel)->Arg(PictureBlob::kCompressionLevel)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Peak memory ----------------------------------------------------------------------------------

/// Peak memory above what was in use before, while a stored picture is decoded and shown in the
/// preview: in a view that was empty, and in one that already showed another picture (which stays
/// until the new one has decoded). The blob is in memory before and is counted apart.
void BM_PeakMemoryShowStoredPicture(benchmark::State& state)
{
    const QByteArray& b = blob();
    const QImage other = photo().mirrored(true, false);
    const QByteArray otherBlob = PictureBlob::encode(other);
    double emptyView = 0;
    double replacing = 0;
    for (auto _ : state) {
        PictureView view;
        view.resize(kPreview);
        view.loadFromBlob(QByteArray(4, '\0'));
        resetPeak();
        const qint64 before = statusKilobytes("VmRSS:");
        view.loadFromBlob(b);
        view.fitWidthThenHeight();
        paint(view);
        emptyView = double(statusKilobytes("VmHWM:") - before) / 1024.0;

        view.clear();
        view.loadFromBlob(otherBlob);
        view.fitWidthThenHeight();
        paint(view);
        resetPeak();
        const qint64 before2 = statusKilobytes("VmRSS:");
        view.loadFromBlob(b);
        paint(view);
        replacing = double(statusKilobytes("VmHWM:") - before2) / 1024.0;
    }
    state.counters["peak_MiB_empty_view"] = emptyView;
    state.counters["peak_MiB_replacing"] = replacing;
    state.counters["blob_MiB"] = double(b.size()) / 1048576.0;
    state.counters["raw24_MiB"] = 6000.0 * 4000 * 3 / 1048576.0;
}
BENCHMARK(BM_PeakMemoryShowStoredPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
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
    return 0;
}
