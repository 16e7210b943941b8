// libFuzzer target for the restore path: a backup file from the drive is decompressed, the result
// checked as a backup of this program, and, when it passes, its rows read as the restore loads them
// (the live database itself is not part of the target).
// Build and run with fuzz/restore_build.sh.

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupContent.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

/// A private folder for the decompressed file, in memory where possible; removed at exit.
QString workFolder()
{
    // Never destroyed, so the exit handler below can still use it.
    static const QString* dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto* path = new QString(base + QStringLiteral("/morvana-restore-fuzz-%1").arg(::getpid()));
        QDir().mkpath(*path);
        std::atexit([] { QDir(workFolder()).removeRecursively(); });
        return path;
    }();
    return *dir;
}

QString workFile()
{
    return workFolder() + QStringLiteral("/Backup_Morvana.bak");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBuffer src;
    src.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    src.open(QIODevice::ReadOnly);
    QFile out(workFile());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    try {
        BackupCompression::DecompressStream(src, out, 16 << 20);
        out.close();
        const BackupContent::BackupFile file(workFile(), Schema::kProgramIdMax);
        for (const Schema::Table& table : Schema::kTables) {
            qint64 rows = 0;
            file.forEachRow(table, [&](const QVariantList&) { ++rows; });
            if (file.lastId(table) < 0 || file.lastId(table) > Schema::kProgramIdMax)
                std::abort(); // the check let a sequence through that the program cannot hold
        }
    } catch (const BackupError&) { }
    return 0;
}
