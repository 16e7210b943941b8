// One showing of a stored picture in a process of its own, for its peak memory: the kernel's
// peak counter (VmHWM) cannot be reset in every container, so pictures_db_bench starts this
// program for each case and reads what it prints.
//
//   picture_show_probe DATABASE_URL RECORD_ID [SHOWN_BEFORE]
//
// DATABASE_URL is a postgresql:// address or sqlite:PATH of a database that holds the record.
// The program starts as Morvana does (its memory set-up, the data module, an empty preview),
// shows the record's picture SHOWN_BEFORE times (default 0) so that the preview is replacing a
// picture, then takes its resident memory as the baseline, shows it once more (select, decode,
// fit into the preview, paint) and prints one line:
//   baseline_kB=... peak_kB=... peak_above_baseline_kB=... peak_from_show=0|1 blob_bytes=...
// peak_from_show is 0 when the process had a higher peak before the measured showing (then the
// figure is only a bound).

#include "data/DatabaseDriver.h"
#include "data/DataModule.h"
#include "pictures/PictureRecords.h"
#include "pictures/PictureView.h"
#include "pictures/PixelMemory.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

namespace {

qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

qsizetype show(DataModule& dm, PictureView& view, qint64 record)
{
    qsizetype size = -1;
    if (const auto stored = PictureRecords(dm).picture(record)) {
        size = stored->size();
        view.loadFromBlob(*stored);
    }
    view.fitWidthThenHeight();
    view.viewport()->grab();
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    PixelMemory::KeepPictureSizedBlocks();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: picture_show_probe DATABASE_URL RECORD_ID [SHOWN_BEFORE]\n");
        return 2;
    }
    auto driver = DatabaseDriver::FromUrl(QString::fromLocal8Bit(argv[1]));
    if (!driver) {
        std::fprintf(stderr, "not a database address: %s\n", argv[1]);
        return 2;
    }
    const qint64 record = QByteArray(argv[2]).toLongLong();
    const int shownBefore = argc > 3 ? QByteArray(argv[3]).toInt() : 0;

    DataModule dm(std::move(driver));
    dm.OpenDataBase();
    PictureView view;
    view.resize(361, 310);
    for (int i = 0; i < shownBefore; ++i)
        show(dm, view, record);

    const qint64 peakBefore = statusKilobytes("VmHWM:");
    const qint64 baseline = statusKilobytes("VmRSS:");
    const qsizetype size = show(dm, view, record);
    const qint64 peak = statusKilobytes("VmHWM:");
    std::printf("baseline_kB=%lld peak_kB=%lld peak_above_baseline_kB=%lld peak_from_show=%d blob_bytes=%lld\n",
                static_cast<long long>(baseline), static_cast<long long>(peak), static_cast<long long>(peak - baseline),
                peak > peakBefore ? 1 : 0, static_cast<long long>(size));
    return size < 0 ? 1 : 0;
}
