// What the backup's files may do to the machine: a decompression bomb stops at the working file
// system's room and at a ratio to its size, leaving nothing; the working copies are their owner's
// alone from their first byte; links and FIFOs where the backup reads are refused, not followed.

#include "BackupFixtures.h"
#include "testutils.h"

#include "backup/BackupCompression.h"
#include "backup/BackupVolumes.h"
#include "backup/BackupRun.h"
#include "backup/BackupError.h"
#include "backup/PostgresBackupContent.h"
#include "backup/BackupContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace {

/// A zlib stream of `size` zero bytes, made piece by piece (the bytes themselves are never held).
QByteArray zeroBomb(qint64 size)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 piece = std::min<qint64>(left, zeros.size());
        left -= piece;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
}

} // namespace

class TestBackupBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void bombStopsAndLeavesNothing_data();
    void bombStopsAndLeavesNothing();
    void workingCopiesArePrivateFromTheStart_data() { testutils::AddBackendRows(); }
    void workingCopiesArePrivateFromTheStart();
    void linksAndFifosAreNotRead_data();
    void linksAndFifosAreNotRead();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestBackupBounds::bombStopsAndLeavesNothing_data()
{
    QTest::addColumn<bool>("smallFileSystem");
    QTest::addColumn<qint64>("inflated");
    // 40 MiB fit no 32 MiB file system with its reserve; 512 MiB is beyond any ratio to its 0.5 MB.
    QTest::newRow("working file system of 32 MiB") << true << (qint64(40) << 20);
    QTest::newRow("ratio to the backup's size") << false << (qint64(512) << 20);
}

void TestBackupBounds::bombStopsAndLeavesNothing()
{
    QFETCH(bool, smallFileSystem);
    QFETCH(qint64, inflated);
    const QString drive = path("drive");
    const QString work = path("work");
    QVERIFY(QDir().mkpath(drive));
    QVERIFY(QDir().mkpath(work));
    bool mounted = false;
    if (smallFileSystem) {
        mounted
            = ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(work).constData(), "tmpfs", 0, "size=32m") == 0;
        if (!mounted)
            QSKIP("a memory file system cannot be mounted here (needs root)");
    }
    struct Unmount {
        QString path;
        bool mounted;
        ~Unmount()
        {
            if (mounted)
                ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
        }
    } unmount{work, mounted};

    fixtures::writeFile(QDir(drive).filePath("Backup_Morvana.Zip"), zeroBomb(inflated));
    const QString bak = QDir(work).filePath("Backup_Morvana.bak");
    try {
        BackupVolumes::decompressFromDrive(drive, bak);
        QFAIL("the bomb was decompressed");
    } catch (const BackupError& error) {
        qInfo("stopped: %s", qPrintable(error.reason()));
    }
    QCOMPARE(QDir(work).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // A real backup still restores through the same folder.
    QFile::remove(path("source.db"));
    QSqlDatabase source = fixtures::openSqlite(path("source.db"), "source");
    fixtures::createTables(source);
    fixtures::fillTables(source, 20, 2, 20000, 3);
    BackupContent::copySqliteDatabase(source, path("good.bak"));
    source.close();
    source = {};
    QSqlDatabase::removeDatabase("source");
    BackupCompression::compressFile(path("good.bak"), QDir(drive).filePath("Backup_Morvana.Zip"));
    BackupVolumes::decompressFromDrive(drive, bak);
    QCOMPARE(fixtures::readFile(bak), fixtures::readFile(path("good.bak")));
    QFile::remove(bak);
}

void TestBackupBounds::workingCopiesArePrivateFromTheStart()
{
    // With the usual umask the file would be 0644 if it were created by SQLite; the backup's own
    // writer makes it 0600 before the first byte, which the file shows before any narrowing.
    QFETCH(QString, backend);
    auto dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 3, 1, 1000, 4);
    const mode_t oldMask = ::umask(022);
    const QString bak = path("private-" + backend + ".bak");
    QFile::remove(bak);
    if (backend == "sqlite")
        BackupContent::copySqliteDatabase(db, bak);
    else
        PostgresBackupContent::write(db, bak);
    ::umask(oldMask);
    QCOMPARE(modeOf(bak), mode_t(0600));
}

void TestBackupBounds::linksAndFifosAreNotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a backup") << "link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

void TestBackupBounds::linksAndFifosAreNotRead()
{
    // At the working copy's name and at the kept file's name on the drive: the restore reads neither
    // what a link points to nor waits on a FIFO.
    QFETCH(QString, kind);
    QFile::remove(path("linked.db"));
    QSqlDatabase source = fixtures::openSqlite(path("linked.db"), "linked");
    fixtures::createTables(source);
    fixtures::fillTables(source, 2, 1, 500, 6);
    BackupContent::copySqliteDatabase(source, path("real.bak"));
    source.close();
    source = {};
    QSqlDatabase::removeDatabase("linked");
    BackupCompression::compressFile(path("real.bak"), path("real.Zip"));

    const QString drive = path("linkdrive-" + kind);
    QVERIFY(QDir().mkpath(drive));
    const auto plant = [&](const QString& at, const QString& target) {
        if (kind == "link")
            QVERIFY(QFile::link(target, at));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(at));
    };
    const QString working = path("working-" + kind + ".bak");
    plant(working, path("real.bak"));
    QVERIFY_THROWS_EXCEPTION(BackupError, BackupContent::validate(working));
    plant(QDir(drive).filePath("Backup_Morvana.Zip"), path("real.Zip"));
    QVERIFY(!BackupVolumes::hasBackup(drive));
    QVERIFY_THROWS_EXCEPTION(
        BackupError,
        BackupCompression::decompressFile(QDir(drive).filePath("Backup_Morvana.Zip"), path("out-" + kind + ".bak")));
    QVERIFY(!QFileInfo::exists(path("out-" + kind + ".bak")));
}

MORVANA_GUILESS_TEST_MAIN(TestBackupBounds)
#include "tst_backup_bounds.moc"
