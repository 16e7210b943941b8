// Backup and restore of a large database of picture records, step by step: the database's backup,
// Zip and the copy to the drive (the two-step way), the packing straight onto the drive (the
// window's way), and back: Unzip, validation, restore. On SQLite always; on PostgreSQL
// too when MORVANA_BENCH_PG_URL names a database (it is filled once with the SQLite database's rows).
// Only the backend-independent entry points are used. The comparison with the command-line tools, and
// with an older build of this program, is made by backup_bench.sh.
//
// Environment: MORVANA_BENCH_DIR (work folder, default /tmp/morvana-backup-bench),
// MORVANA_BENCH_DB_MB (database size, default 1024), MORVANA_BENCH_PG_URL
// (postgresql://user@host:port/dbname). The databases are generated once and reused.

#include "backup/BackupCompression.h"
#include "backup/BackupRun.h"
#include "backup/DriveCopy.h"
#include "backup/BackupContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QProcess>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads the variable as raw bytes and converts it with the local 8-bit encoding; an unset or empty
// variable gives the default folder. Every path below is built on this, so one variable moves the
// database, the working files and the drive folder together.
QString benchDir()
{
    const QByteArray dir = qgetenv("MORVANA_BENCH_DIR");
    return dir.isEmpty() ? QStringLiteral("/tmp/morvana-backup-bench") : QString::fromLocal8Bit(dir);
}
QString dbPath()
{
    return benchDir() + QStringLiteral("/Morvana.db");
}
QString workDir()
{
    return benchDir() + QStringLiteral("/BackUp");
}
// The backup and packed files in the working folder are shared between benchmarks: later ones read
// what earlier ones left at these paths.
QString bakPath()
{
    return workDir() + QStringLiteral("/Backup_Morvana.bak");
}
QString zipPath()
{
    return workDir() + QStringLiteral("/Backup_Morvana.Zip");
}
QString driveRoot()
{
    return benchDir() + QStringLiteral("/drive");
}

/// splitmix64: fast, reproducible.
struct Rng {
    // The seed. Each next() adds a fixed step to it before mixing, so the whole sequence depends
    // only on this value; makeDatabase seeds it with 1400, so every generated database holds the
    // same bytes.
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

/// A picture as stored: a JPEG-like file, i.e. a fixed header with tables and an entropy-coded body
/// (nearly random, slightly skewed byte values, every 0xFF followed by a stuffed 0x00).
QByteArray pictureBlob(Rng& rng, int size)
{
    // Built once on the first call and copied to the start of every blob. It is 20 + 2 × 69 + 19 +
    // 420 + 14 = 611 bytes long, so size must be at least 613 to leave room for the two closing
    // bytes.
    static const QByteArray header = [] {
        QByteArray h("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00", 20);
        for (int t = 0; t < 2; ++t) {
            h += QByteArray("\xFF\xDB\x00\x43", 4) + char(t);
            for (int i = 0; i < 64; ++i)
                h += char(2 + (i * (t + 3)) % 90);
        }
        h += QByteArray("\xFF\xC0\x00\x11\x08\x0F\xA0\x17\x70\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
        for (int i = 0; i < 420; ++i) // Huffman tables
            h += char((i * 37) % 251);
        h += QByteArray("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
        return h;
    }();
    // Maps 0..223 to themselves and folds 224..255 onto 128..159 (240 becomes 144), so the values
    // 128..159 come out twice as often as the others.
    static const auto skew = [] {
        std::array<uchar, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = uchar(i < 224 ? i : i - 96);
        return table;
    }();
    QByteArray blob(size, Qt::Uninitialized);
    char* out = blob.data();
    std::memcpy(out, header.constData(), size_t(header.size()));
    int pos = int(header.size());
    // Stops two bytes short of the end, which are kept for the closing pair written after the
    // loop.
    while (pos < size - 2) {
        quint64 r = rng.next();
        // One draw supplies eight bytes, taken from the low byte upward as r is shifted right by 8
        // after each.
        for (int k = 0; k < 8 && pos < size - 2; ++k, r >>= 8) {
            const uchar b = skew[r & 0xff];
            out[pos++] = char(b);
            if (b == 0xFF)
                out[pos++] = 0;
        }
    }
    // The last two bytes are always this fixed pair, whatever the loop wrote before them.
    out[size - 2] = char(0xFF);
    out[size - 1] = char(0xD9);
    return blob;
}

/// The file kept in a picture blob as the program frames one (a 4000 × 3000 picture, the file's
/// checksum left 0: the backup checks the framing, not the file).
QByteArray keptFileBlob(const QByteArray& file)
{
    // Appends v low byte first: 9030 = 0x2346 becomes 46 23 00 00.
    const auto i32 = [](QByteArray& out, qint32 v) {
        for (int k = 0; k < 4; ++k)
            out += char(quint32(v) >> (8 * k));
    };
    constexpr qint32 kKept = 0x464F564D;
    QByteArray blob;
    // Four placeholder bytes, overwritten once the record is appended with the byte count of
    // everything before the vector part.
    i32(blob, 0); // vector offset, below
    blob += "IMAGEENLAYERS";
    for (qint32 v : {9030, kKept, 1, 4000, 3000, 0})
        i32(blob, v);
    blob += '\1';
    blob += '\0';
    // The record's first four bytes start as zeros and are later replaced by the record's own
    // length, which counts those four bytes too.
    QByteArray record;
    for (qint32 v : {0, 9030, 0})
        i32(record, v);
    record += QByteArray(16, '\x5a');
    for (qint32 v : {0, 0, 4000, 3000})
        i32(record, v);
    record += '\1';
    i32(record, 255);
    record += QByteArray(8, '\0'); // rotation
    i32(record, 0); // name length
    record += QByteArray(13 + 9 + 24 + 2, '\0');
    record += '\1';
    i32(record, kKept);
    i32(record, qint32(file.size()));
    record += file;
    // With its fixed fields the record is 118 bytes plus the file, e.g. 100,118 for a 100,000-byte
    // file; the length is written over the placeholder at its start.
    const qint32 length = qint32(record.size());
    for (int k = 0; k < 4; ++k)
        record[k] = char(quint32(length) >> (8 * k));
    blob += record;
    // 43 bytes precede the record, so the offset is 161 plus the file size; it is patched into the
    // blob's first four bytes.
    const qint32 offset = qint32(blob.size());
    for (int k = 0; k < 4; ++k)
        blob[k] = char(quint32(offset) >> (8 * k));
    // The four bytes after the tag are patched below with this part's own size, 4 + 4 + 8 + 4 + 15
    // = 35.
    QByteArray vector("IEVW");
    i32(vector, 0);
    vector += QByteArray(8, '\0');
    i32(vector, 0);
    vector += QByteArray("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15);
    const qint32 vectorLength = qint32(vector.size());
    for (int k = 0; k < 4; ++k)
        vector[4 + k] = char(quint32(vectorLength) >> (8 * k));
    // The vector part starts exactly at the offset stored in the blob's first four bytes.
    return blob + vector;
}

void makeDatabase(qint64 targetBytes)
{
    // An existing file is reused when it reaches 95 % of the target: for 1,073,741,824 bytes, any
    // file of 1,020,054,732 bytes or more is kept. A missing file has size 0 and is rebuilt.
    if (QFileInfo(dbPath()).size() >= targetBytes * 95 / 100)
        return;
    QFile::remove(dbPath());
    {
        // The connection's handles live inside this block so they are destroyed before
        // removeDatabase is called after it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen"));
        db.setDatabaseName(dbPath());
        if (!db.open())
            qFatal("cannot create %s", qPrintable(dbPath()));
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("CREATE TABLE Customer(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
                              " family TEXT NOT NULL, nf TEXT NOT NULL, phone TEXT NOT NULL, mobail TEXT NOT NULL)"));
        q.exec(QStringLiteral("CREATE TABLE Image_info(id INTEGER PRIMARY KEY AUTOINCREMENT, Radif_customer INTEGER"
                              " NOT NULL, DDate TEXT NOT NULL, Description TEXT NOT NULL)"));
        q.exec(QStringLiteral("CREATE TABLE Images(id INTEGER PRIMARY KEY AUTOINCREMENT, radif_info INTEGER NOT NULL,"
                              " fldfile BLOB NOT NULL)"));
        // A fixed seed, so a rebuilt database gets the same rows and bytes every time.
        Rng rng{1400};
        // Counts only the raw picture sizes, not the framing keptFileBlob adds nor the other
        // columns, so the file ends up somewhat larger than the target.
        qint64 written = 0;
        QSqlQuery customer(db), info(db), image(db);
        customer.prepare(QStringLiteral("INSERT INTO Customer(name, family, nf, phone, mobail) VALUES (?,?,?,?,?)"));
        info.prepare(QStringLiteral("INSERT INTO Image_info(Radif_customer, DDate, Description) VALUES (?,?,?)"));
        image.prepare(QStringLiteral("INSERT INTO Images(radif_info, fldfile) VALUES (?,?)"));
        // All rows go in one transaction, so no commit is made per row.
        db.transaction();
        // The target is also checked after each picture, so the last customer may get fewer
        // records than were drawn for it.
        for (int c = 0; written < targetBytes; ++c) {
            const QString name = QStringLiteral("مشتری %1").arg(c);
            customer.addBindValue(name);
            customer.addBindValue(QStringLiteral("محمدی"));
            customer.addBindValue(name + QStringLiteral(" محمدی"));
            // The phone takes the customer number modulo 1,000,000 padded to six digits, so
            // customer 42 gets 02155000042; the mobile pads the full number to seven digits,
            // 09120000042.
            customer.addBindValue(QStringLiteral("02155%1").arg(c % 1000000, 6, 10, QLatin1Char('0')));
            customer.addBindValue(QStringLiteral("0912%1").arg(c, 7, 10, QLatin1Char('0')));
            customer.exec();
            const QVariant customerId = customer.lastInsertId();
            const int records = 1 + int(rng.next() % 4);
            for (int r = 0; r < records && written < targetBytes; ++r) {
                info.addBindValue(customerId);
                // r is below 4, so months run only 01..04, while the day cycles 01..29 with the
                // customer number: customer 30, record 2 gives 1403/03/02.
                info.addBindValue(QStringLiteral("1403/%1/%2")
                                      .arg(1 + r % 12, 2, 10, QLatin1Char('0'))
                                      .arg(1 + c % 29, 2, 10, QLatin1Char('0')));
                info.addBindValue(QStringLiteral("عکس %1").arg(r));
                info.exec();
                // Picture sizes run from 150,000 to 899,999 bytes.
                const int size = 150000 + int(rng.next() % 750000); // 150 KB .. 900 KB pictures
                image.addBindValue(info.lastInsertId());
                image.addBindValue(keptFileBlob(pictureBlob(rng, size)));
                if (!image.exec())
                    qFatal("%s", qPrintable(image.lastError().text()));
                written += size;
            }
        }
        db.commit();
        // Folds the write-ahead log into the database file and empties it, so next run's size
        // check sees all rows in the file itself.
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gen"));
}

// Declared ahead because pgDb copies its rows from the SQLite connection.
QSqlDatabase liveDb();

/// The PostgreSQL database of MORVANA_BENCH_PG_URL with the program's tables, filled with the rows
/// of the SQLite database the first time.
QSqlDatabase pgDb()
{
    // Qt keeps a connection added under "pg", so later calls return it without reconnecting or
    // refilling.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("pg"));
    if (db.isValid())
        return db;
    const QUrl url(qEnvironmentVariable("MORVANA_BENCH_PG_URL"));
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg"));
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    db.setUserName(url.userName());
    db.setDatabaseName(url.path().mid(1));
    if (!db.open())
        qFatal("%s", qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    // A failing query (no Images table yet) or an empty table falls through to the rebuild; any
    // rows at all mean the copy was made before.
    if (q.exec(QStringLiteral("SELECT count(*) FROM Images")) && q.next() && q.value(0).toLongLong() > 0)
        return db;
    q.exec(QStringLiteral("DROP TABLE IF EXISTS Images, Image_info, Customer"));
    q.exec(QStringLiteral("CREATE TABLE Images (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                          "radif_info bigint NOT NULL, fldfile bytea NOT NULL)"));
    q.exec(QStringLiteral("CREATE TABLE Image_info (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                          "Radif_customer bigint NOT NULL, DDate varchar(10) NOT NULL, "
                          "Description varchar(50) NOT NULL)"));
    q.exec(QStringLiteral("CREATE TABLE Customer (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                          "name varchar(60) NOT NULL, family varchar(60) NOT NULL, nf varchar(120) NOT NULL, "
                          "phone varchar(11) NOT NULL, mobail varchar(11) NOT NULL)"));
    // Parents before children, each with its column count. Rows are read with SELECT * and bound
    // by position, so these tables' column order must match the SQLite tables'.
    const std::array<std::pair<const char*, int>, 3> tables{{{"Customer", 6}, {"Image_info", 4}, {"Images", 3}}};
    QSqlQuery source(liveDb());
    // Forward-only, which lets the query go through the large blob rows with less memory.
    source.setForwardOnly(true);
    db.transaction();
    for (const auto& [table, columns] : tables) {
        QSqlQuery insert(db);
        QStringList marks;
        for (int i = 0; i < columns; ++i)
            marks << QStringLiteral("?");
        // GENERATED ALWAYS identity columns reject explicit ids unless OVERRIDING SYSTEM VALUE is
        // given; keeping the SQLite ids keeps the Image_info and Images references pointing at the
        // right rows.
        insert.prepare(QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE VALUES (%2)")
                           .arg(QLatin1String(table), marks.join(QLatin1Char(','))));
        source.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QLatin1String(table)));
        while (source.next()) {
            for (int i = 0; i < columns; ++i)
                insert.bindValue(i, source.value(i));
            if (!insert.exec())
                qFatal("%s", qPrintable(insert.lastError().text()));
        }
        // Moves each identity sequence to the largest copied id, so later inserts get ids above
        // the copied rows.
        q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), (SELECT max(id) FROM %1))")
                   .arg(QLatin1String(table)));
    }
    // The whole copy is one transaction, committed only after all three tables are filled.
    db.commit();
    return db;
}

QSqlDatabase liveDb()
{
    // Opened once and then reused by name, like the "pg" connection.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("live"));
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("live"));
        db.setDatabaseName(dbPath());
        db.open();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    return db;
}

QString picturesPath()
{
    return benchDir() + QStringLiteral("/pictures.bin");
}

/// The picture bytes of the database laid end to end in one file: what a plain copy of the
/// pictures moves (the yardstick of the one-file backup).
void makePictureBytes()
{
    QFile out(picturesPath());
    // Skipped when the file exists, is non-empty and is not older than the database; after the
    // database is rebuilt it is older and gets rewritten.
    if (out.exists() && out.size() > 0 && QFileInfo(out).lastModified() >= QFileInfo(dbPath()).lastModified())
        return;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(picturesPath()));
    QSqlQuery q(liveDb());
    q.setForwardOnly(true);
    // Writes each row's stored fldfile value as it is, in id order, with nothing in between.
    q.exec(QStringLiteral("SELECT fldfile FROM Images ORDER BY id"));
    while (q.next())
        out.write(q.value(0).toByteArray());
}

/// Wall-clock seconds of the rows compared in the ratios printed at the end.
struct Timings {
    // Each value is set by the timed iteration of its benchmark and stays 0 when that benchmark
    // did not run (e.g. when filtered out), which main uses to skip a ratio.
    double cpSync = 0, backup = 0, unzip = 0, pigzD = 0, restore = 0;
} timings;

/// Runs a shell command line (the tools of the comparison); false when it fails.
bool shell(const QString& line)
{
    // execute returns the exit code, or a negative value when the process cannot start or crashes,
    // so only a zero exit counts as success.
    return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line}) == 0;
}

QString quoted(const QString& path)
{
    // Single quotes stop the shell from splitting a path at spaces.
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

void sizeCounter(benchmark::State& state, const QString& path)
{
    // Megabytes of 10^6 bytes, read after the loop from the file the last iteration left; a
    // missing file gives 0.
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

// --- backup -------------------------------------------------------------------------------------

void BM_SqliteBackup(benchmark::State& state)
{
    for (auto _ : state)
        BackupRun::backupDatabase(liveDb(), bakPath());
    sizeCounter(state, bakPath());
}

void BM_Zip(benchmark::State& state)
{
    for (auto _ : state)
        BackupCompression::compressFile(bakPath(), zipPath());
    sizeCounter(state, zipPath());
}

void BM_CopyToDrive(benchmark::State& state)
{
    // Registered with 1 and then 0, so the full check runs first and the read-back run then writes
    // over the drive's copy.
    const auto check = state.range(0) ? DriveCopy::CopyCheck::Full : DriveCopy::CopyCheck::ReadBack;
    state.SetLabel(state.range(0) ? "full stream check" : "read-back check");
    qint64 calls = 0;
    for (auto _ : state)
        DriveCopy::copyToDrive(
            zipPath(), driveRoot(), [&](qint64, qint64) { ++calls; }, check);
    sizeCounter(state, DriveCopy::backupFilePath(driveRoot()));
}

void BM_PackToDrive(benchmark::State& state)
{
    state.SetLabel("stream check and read-back");
    for (auto _ : state)
        DriveCopy::packToDrive(bakPath(), driveRoot());
    sizeCounter(state, DriveCopy::backupFilePath(driveRoot()));
}

void BM_ContentCopy(benchmark::State& state)
{
    state.SetLabel("the three tables' file, unchecked");
    for (auto _ : state) {
        // Removed first, so every copy starts with no file at that path.
        QFile::remove(bakPath());
        BackupContent::copySqliteDatabase(liveDb(), bakPath());
    }
    sizeCounter(state, bakPath());
}

/// The yardstick: cp of the pictures' bytes to the drive and sync of the copy.
void BM_CpSync(benchmark::State& state)
{
    state.SetLabel("cp of the picture bytes + sync");
    // The copy is deleted after the benchmark, so the drive keeps only the backup file.
    const QString copy = driveRoot() + QStringLiteral("/cp.bin");
    for (auto _ : state) {
        QElapsedTimer timer;
        // Timed separately to keep the seconds for the closing ratios; with Iterations(1) that one
        // run's time is what is stored.
        timer.start();
        if (!shell(QStringLiteral("cp %1 %2 && sync %2").arg(quoted(picturesPath()), quoted(copy))))
            state.SkipWithError("cp failed");
        timings.cpSync = double(timer.nsecsElapsed()) / 1e9;
    }
    sizeCounter(state, copy);
    QFile::remove(copy);
}

/// The backup window's whole backup: the database's backup, packed straight onto the drive while it
/// is checked, and its working file removed (the files of the rows before are gone before it
/// starts, as after a run of the window).
void BM_WholeBackup(benchmark::State& state)
{
    state.SetLabel("packed straight to the drive");
    for (auto _ : state) {
        // The removals run with the timer paused, so only the window's own steps are measured.
        state.PauseTiming();
        QFile::remove(bakPath());
        QFile::remove(zipPath());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The returned id is captured by the check callback, which packToDrive runs and which
        // passes it to checkBackupFile on the working file.
        const qint64 largestId = BackupRun::writeBackupFile(liveDb(), bakPath());
        DriveCopy::packToDrive(bakPath(), driveRoot(), {},
                               [largestId] { BackupRun::checkBackupFile(bakPath(), largestId); });
        // Removal stays in the timed part, as it is part of the window's run.
        QFile::remove(bakPath()); // the window removes its working file at the end
        timings.backup = double(timer.nsecsElapsed()) / 1e9;
    }
    sizeCounter(state, DriveCopy::backupFilePath(driveRoot()));
}

// --- restore ------------------------------------------------------------------------------------

void BM_Unzip(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Rebuilds the working file that BM_WholeBackup removed; BM_Validate then reads it.
        BackupCompression::decompressFile(DriveCopy::backupFilePath(driveRoot()), bakPath());
        timings.unzip = double(timer.nsecsElapsed()) / 1e9;
    }
    sizeCounter(state, bakPath());
}

void BM_Validate(benchmark::State& state)
{
    for (auto _ : state)
        BackupContent::validate(bakPath());
}

/// The yardstick of the restore: pigz -d of the backup file into the working folder.
void BM_PigzD(benchmark::State& state)
{
    state.SetLabel("pigz -d -z of the backup file");
    const QString out = workDir() + QStringLiteral("/pigz.out");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // -z makes pigz read the zlib format instead of gzip; the output goes to a scratch file in
        // the working folder, removed after the loop.
        if (!shell(QStringLiteral("pigz -d -z -c %1 > %2")
                       .arg(quoted(DriveCopy::backupFilePath(driveRoot())), quoted(out))))
            state.SkipWithError("pigz failed");
        timings.pigzD = double(timer.nsecsElapsed()) / 1e9;
    }
    QFile::remove(out);
}

void BM_WholeRestore(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Removed with the timer paused, so the decompression always writes a fresh file.
        QFile::remove(bakPath());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        BackupCompression::decompressFile(DriveCopy::backupFilePath(driveRoot()), bakPath());
        // Restores into the same SQLite database the backup was taken from.
        BackupRun::restoreDatabase(liveDb(), bakPath());
        timings.restore = double(timer.nsecsElapsed()) / 1e9;
    }
}

// --- PostgreSQL: the backup of the live database and the restore of that backup ----------------

QString pgBakPath()
{
    return workDir() + QStringLiteral("/pg.bak");
}

void BM_PgBackup(benchmark::State& state)
{
    // The first call connects and, on an empty database, copies all SQLite rows; doing it before
    // the loop keeps that copy out of the measured time.
    pgDb();
    for (auto _ : state) {
        QFile::remove(pgBakPath());
        BackupRun::backupDatabase(pgDb(), pgBakPath());
    }
    sizeCounter(state, pgBakPath());
}

void BM_PgRestore(benchmark::State& state)
{
    // Reads the file BM_PgBackup left. Both are registered in main, after the static
    // registrations, so they run last and in this order.
    for (auto _ : state)
        BackupRun::restoreDatabase(pgDb(), pgBakPath());
}

} // namespace

// Each runs once on wall-clock time. They run in registration order and each uses the files the
// ones before left: backup, Zip, copy, pack, whole backup, then unpack, validate and restore.
BENCHMARK(BM_SqliteBackup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToDrive)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackToDrive)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpSync)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeBackup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PigzD)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRestore)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both folders must exist before any benchmark writes into them.
    QDir().mkpath(workDir());
    QDir().mkpath(driveRoot());
    const qint64 megabytes
        = qEnvironmentVariableIsSet("MORVANA_BENCH_DB_MB") ? qEnvironmentVariableIntValue("MORVANA_BENCH_DB_MB") : 1024;
    // Megabytes become bytes by shifting 20 places: 1024 << 20 = 1,073,741,824.
    makeDatabase(megabytes << 20);
    // Comes after makeDatabase, since it reads the database's rows and compares its timestamp.
    makePictureBytes();
    std::fprintf(stderr, "database %s: %lld bytes, its pictures %lld bytes\n", qPrintable(dbPath()),
                 QFileInfo(dbPath()).size(), QFileInfo(picturesPath()).size());
    // The PostgreSQL benchmarks are registered only when a URL is set, and before Initialize, so
    // the command-line filter also applies to them.
    if (!qEnvironmentVariableIsEmpty("MORVANA_BENCH_PG_URL")) {
        benchmark::RegisterBenchmark("BM_PgBackup", BM_PgBackup)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PgRestore", BM_PgRestore)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The goals, side by side in this run.
    if (timings.cpSync > 0 && timings.backup > 0)
        std::printf("whole backup / (cp + sync of the picture bytes): %.2f s / %.2f s = %.2fx\n", timings.backup,
                    timings.cpSync, timings.backup / timings.cpSync);
    // Each ratio is printed only when both of its timings were set: 12.0 s of unpacking against
    // 4.0 s of pigz prints 3.00x.
    if (timings.pigzD > 0 && timings.unzip > 0)
        std::printf("unpacking of the backup file / pigz -d: %.2f s / %.2f s = %.2fx\n", timings.unzip, timings.pigzD,
                    timings.unzip / timings.pigzD);
    if (timings.pigzD > 0 && timings.restore > 0)
        std::printf("whole restore / pigz -d: %.2f s / %.2f s = %.2fx\n", timings.restore, timings.pigzD,
                    timings.restore / timings.pigzD);
    // Closes the connections that liveDb and pgDb opened on demand.
    QSqlDatabase::database(QStringLiteral("live")).close();
    QSqlDatabase::database(QStringLiteral("pg")).close();
    return 0;
}
