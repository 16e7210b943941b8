// The copy of the backup file to the chosen drive: replacing, progress, and never losing the
// previous backup when the copy fails.

#include "BackupFixtures.h"

#include "backup/BackupCompression.h"
#include "backup/BackupError.h"
#include "backup/BackupVolumes.h"
#include "backup/DriveCopy.h"
#include "platform/Settings.h"
#include "testutils.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace DriveCopy;

class TestBackupDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyReplacesExistingBackup_data();
    void copyReplacesExistingBackup();
    void damagedSourceKeepsPreviousBackup();
    void packStraightToDrive_data();
    void packStraightToDrive();
    void checkMeanwhileDecides();
    void fullDriveKeepsPreviousBackup();
    void copyWhileAnotherRunsIsRefused();
    void unzipIntoFullFolderLeavesNothing();
    void driveChecks();
    void fileSystemLimits_data();
    void fileSystemLimits();

private:
    QStringList filesIn(const QString& dir) const
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir m_dir;
    QString m_zip; // a compressed working file of a few blocks
};

void TestBackupDrive::initTestCase()
{
    QVERIFY(m_dir.isValid());
    fixtures::writeFile(m_dir.filePath("work.bak"), fixtures::pictureBytes(1500000, 21));
    m_zip = m_dir.filePath("work.Zip");
    BackupCompression::compressFile(m_dir.filePath("work.bak"), m_zip);
}

void TestBackupDrive::copyReplacesExistingBackup_data()
{
    QTest::addColumn<bool>("previous");
    QTest::addColumn<int>("check");
    QTest::newRow("new file, full check") << false << int(CopyCheck::Full);
    QTest::newRow("replaces, full check") << true << int(CopyCheck::Full);
    QTest::newRow("replaces, read-back check") << true << int(CopyCheck::ReadBack);
}

void TestBackupDrive::copyReplacesExistingBackup()
{
    QFETCH(bool, previous);
    QFETCH(int, check);
    QTemporaryDir drive;
    // A stale temporary copy from an interrupted run is cleared away too.
    fixtures::writeFile(drive.filePath(".Backup_Morvana.Zip.a1B2c3"), "left by a killed run");
    if (previous)
        fixtures::writeFile(backupFilePath(drive.path()), "an older backup");

    QList<QPair<qint64, qint64>> calls;
    copyToDrive(
        m_zip, drive.path(),
        [&](qint64 written, qint64 total) {
            calls.append({written, total});
        },
        CopyCheck(check));

    const QByteArray expected = fixtures::readFile(m_zip);
    QCOMPARE(fixtures::readFile(backupFilePath(drive.path())), expected);
    QCOMPARE(filesIn(drive.path()), QStringList{"Backup_Morvana.Zip"});
    // First the range is announced with nothing written, then one call per 4096-byte block.
    QCOMPARE(calls.first(), qMakePair(qint64(0), qint64(expected.size())));
    QCOMPARE(calls.last(), qMakePair(qint64(expected.size()), qint64(expected.size())));
    QCOMPARE(calls.size(), 1 + int((expected.size() + 4095) / 4096));
    QCOMPARE(calls[1].first, qint64(4096));
}

void TestBackupDrive::damagedSourceKeepsPreviousBackup()
{
    QTemporaryDir drive;
    fixtures::writeFile(backupFilePath(drive.path()), "the previous backup");
    QByteArray damaged = fixtures::readFile(m_zip);
    damaged[damaged.size() / 3] = char(damaged[damaged.size() / 3] ^ 0x40);
    fixtures::writeFile(m_dir.filePath("damaged.Zip"), damaged);

    QVERIFY_THROWS_EXCEPTION(BackupError, copyToDrive(m_dir.filePath("damaged.Zip"), drive.path()));
    QCOMPARE(fixtures::readFile(backupFilePath(drive.path())), QByteArray("the previous backup"));
    QCOMPARE(filesIn(drive.path()), QStringList{"Backup_Morvana.Zip"});
}

void TestBackupDrive::packStraightToDrive_data()
{
    QTest::addColumn<int>("previousLimit"); // 0: no previous backup; otherwise its volume limit
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("pictureSize"); // the picture bytes between the texts
    const int none = 0, oneFile = std::numeric_limits<int>::max();
    QTest::newRow("new file") << none << 0 << QStringList{"Backup_Morvana.Zip"} << 1200000;
    QTest::newRow("one file over one file") << oneFile << 0 << QStringList{"Backup_Morvana.Zip"} << 1200000;
    QTest::newRow("volumes over one file")
        << oneFile << 600000 << QStringList{"Backup_Morvana.Z01", "Backup_Morvana.Z02", "Backup_Morvana.Zip"}
        << 1200000;
    QTest::newRow("one file over volumes") << 500000 << 0 << QStringList{"Backup_Morvana.Zip"} << 1200000;
    // Larger than a few parts of what the disk is set to write at once: the parts on the medium are
    // read back while the rest is written, within one file and across volumes.
    QTest::newRow("large, read back while written") << oneFile << 0 << QStringList{"Backup_Morvana.Zip"} << 40000000;
    QTest::newRow("large volumes") << none << 20000000
                                   << QStringList{"Backup_Morvana.Z01", "Backup_Morvana.Z02", "Backup_Morvana.Zip"}
                                   << 40000000;
}

void TestBackupDrive::packStraightToDrive()
{
    QFETCH(int, previousLimit);
    QFETCH(int, limit);
    QFETCH(QStringList, files);
    QFETCH(int, pictureSize);
    const auto useLimit = [](int bytes) {
        Settings::SetValue(QStringLiteral("Backup/VolumeLimitBytes"), bytes > 0 ? QVariant(bytes) : QVariant());
    };
    QTemporaryDir drive;
    if (previousLimit > 0) {
        useLimit(previousLimit);
        copyToDrive(m_zip, drive.path());
    }
    fixtures::writeFile(drive.filePath(".Backup_Morvana.Zip.a1B2c3"), "left by a killed run");
    // Rows and pictures, as a database file holds them.
    const QByteArray bak
        = fixtures::textBytes(300000) + fixtures::pictureBytes(pictureSize, 22) + fixtures::textBytes(9000);
    fixtures::writeFile(m_dir.filePath("pack.bak"), bak);
    useLimit(limit);

    QList<QPair<qint64, qint64>> calls;
    packToDrive(m_dir.filePath("pack.bak"), drive.path(), [&](qint64 done, qint64 total) {
        calls.append({done, total});
    });
    useLimit(0);

    // The same stream as the packed working file, in place of the previous backup, nothing else left.
    BackupCompression::compressFile(m_dir.filePath("pack.bak"), m_dir.filePath("pack.Zip"));
    const QByteArray expected = fixtures::readFile(m_dir.filePath("pack.Zip"));
    BackupVolumes::VolumeReader reader(BackupVolumes::findVolumes(drive.path()));
    reader.open(QIODevice::ReadOnly);
    QCOMPARE(reader.readAll(), expected);
    QCOMPARE(filesIn(drive.path()), files);
    BackupVolumes::decompressFromDrive(drive.path(), m_dir.filePath("unpacked.bak"));
    QCOMPARE(fixtures::readFile(m_dir.filePath("unpacked.bak")), bak);
    // Progress: over the packing from 0 to the file's size, then over the read-back of the stream.
    QCOMPARE(calls.first(), qMakePair(qint64(0), qint64(bak.size())));
    QVERIFY(calls.contains(qMakePair(qint64(bak.size()), qint64(bak.size()))));
    QVERIFY(calls.contains(qMakePair(qint64(0), qint64(expected.size()))));
    QCOMPARE(calls.last(), qMakePair(qint64(expected.size()), qint64(expected.size())));
}

void TestBackupDrive::checkMeanwhileDecides()
{
    // The check of the file that runs while it is packed: when it refuses the file, the previous
    // backup stays and nothing of the new one is left; when it passes, the new backup is in place.
    QTemporaryDir drive;
    fixtures::writeFile(backupFilePath(drive.path()), "the previous backup");
    const QString bak = m_dir.filePath("work.bak");
    std::atomic<bool> checked = false;
    QVERIFY_THROWS_EXCEPTION(BackupError, packToDrive(bak, drive.path(), {}, [&] {
                                 checked = true;
                                 throw BackupError(QStringLiteral("refused"));
                             }));
    QVERIFY(checked);
    QCOMPARE(fixtures::readFile(backupFilePath(drive.path())), QByteArray("the previous backup"));
    QCOMPARE(filesIn(drive.path()), QStringList{"Backup_Morvana.Zip"});

    checked = false;
    packToDrive(bak, drive.path(), {}, [&] { checked = true; });
    QVERIFY(checked);
    QCOMPARE(fixtures::readFile(backupFilePath(drive.path())), fixtures::readFile(m_zip));
    QCOMPARE(filesIn(drive.path()), QStringList{"Backup_Morvana.Zip"});
}

void TestBackupDrive::fullDriveKeepsPreviousBackup()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small drive needs root");
    QTemporaryDir mountPoint;
    if (::mount("morvana-test", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=4m") != 0)
        QSKIP("cannot mount a tmpfs here");
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    const QString root = mountPoint.path();
    const QByteArray previous = fixtures::pictureBytes(1000000, 3);
    fixtures::writeFile(backupFilePath(root), previous);

    // Too little room from the start: refused before anything is written.
    fixtures::writeFile(root + "/filler", QByteArray(2700000, 'f'));
    QVERIFY_THROWS_EXCEPTION(DriveSpaceError, copyToDrive(m_zip, root));
    QCOMPARE(filesIn(root), (QStringList{"Backup_Morvana.Zip", "filler"}));
    QFile::remove(root + "/filler");

    // The drive fills up during the copy (another program writes to it): the write fails.
    bool filled = false;
    auto fillDrive = [&](qint64, qint64) {
        if (!filled) {
            filled = true;
            QFile filler(root + "/filler");
            filler.open(QIODevice::WriteOnly);
            const QByteArray chunk(65536, 'f');
            while (filler.write(chunk) == chunk.size() && filler.flush()) { }
        }
    };
    QVERIFY_THROWS_EXCEPTION(BackupError, copyToDrive(m_zip, root, fillDrive));
    QVERIFY(filled);
    QCOMPARE(fixtures::readFile(backupFilePath(root)), previous);
    QCOMPARE(filesIn(root), (QStringList{"Backup_Morvana.Zip", "filler"}));

    // Packed straight to the drive, the backup outgrows the room left: stopped, nothing left of it.
    QFile::remove(root + "/filler");
    fixtures::writeFile(root + "/filler", QByteArray(1600000, 'f'));
    fixtures::writeFile(m_dir.filePath("large.bak"), fixtures::pictureBytes(2500000, 23));
    QVERIFY_THROWS_EXCEPTION(DriveSpaceError, packToDrive(m_dir.filePath("large.bak"), root));
    QCOMPARE(fixtures::readFile(backupFilePath(root)), previous);
    QCOMPARE(filesIn(root), (QStringList{"Backup_Morvana.Zip", "filler"}));
}

void TestBackupDrive::copyWhileAnotherRunsIsRefused()
{
    // Another run (another window, another user of the machine) is writing to the drive: it holds
    // the drive's root; this copy leaves its files and the previous backup alone.
    QTemporaryDir drive;
    fixtures::writeFile(backupFilePath(drive.path()), "the previous backup");
    fixtures::writeFile(drive.filePath(".Backup_Morvana.Zip.x1Y2z3"), "the other run's copy");
    const int other = ::open(QFile::encodeName(drive.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(other >= 0 && ::flock(other, LOCK_EX) == 0);
    QVERIFY_THROWS_EXCEPTION(BackupError, copyToDrive(m_zip, drive.path()));
    QCOMPARE(filesIn(drive.path()), (QStringList{".Backup_Morvana.Zip.x1Y2z3", "Backup_Morvana.Zip"}));
    ::close(other);
    copyToDrive(m_zip, drive.path());
    QCOMPARE(filesIn(drive.path()), QStringList{"Backup_Morvana.Zip"});
}

void TestBackupDrive::unzipIntoFullFolderLeavesNothing()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small folder needs root");
    QTemporaryDir mountPoint;
    if (::mount("morvana-test", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here");
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    // The decompressed working file (1.5 MB) does not fit: the write error ends the decompression.
    try {
        BackupCompression::decompressFile(m_zip, mountPoint.filePath("Backup_Morvana.bak"));
        QFAIL("the decompression into a full folder succeeded");
    } catch (const BackupError& error) {
        QVERIFY2(error.reason().contains("cannot write"), qPrintable(error.reason()));
    }
    QCOMPARE(filesIn(mountPoint.path()), QStringList());
}

void TestBackupDrive::driveChecks()
{
    QCOMPARE(backupFilePath("/media/usb"), QString("/media/usb/Backup_Morvana.Zip"));
    QCOMPARE(backupFilePath("/"), QString("/Backup_Morvana.Zip"));
    QVERIFY(hasFreeSpace(m_dir.path(), 1));
    QVERIFY(!hasFreeSpace(m_dir.path(), std::numeric_limits<qint64>::max()));
    QVERIFY(!hasFreeSpace(m_dir.filePath("no-such-drive"), 1));
    QVERIFY_THROWS_EXCEPTION(DriveSpaceError, copyToDrive(m_zip, m_dir.filePath("no-such-drive")));
}

void TestBackupDrive::fileSystemLimits_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fits");
    const qint64 fatMax = (qint64(1) << 32) - 1;
    QTest::newRow("vfat at the limit") << QByteArray("vfat") << fatMax << true;
    QTest::newRow("vfat over the limit") << QByteArray("vfat") << fatMax + 1 << false;
    QTest::newRow("msdos over the limit") << QByteArray("msdos") << fatMax + 1 << false;
    QTest::newRow("exfat, large") << QByteArray("exfat") << (qint64(1) << 40) << true;
    QTest::newRow("ext4, large") << QByteArray("ext4") << (qint64(1) << 40) << true;
}

void TestBackupDrive::fileSystemLimits()
{
    QFETCH(QByteArray, type);
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    QCOMPARE(size <= maxFileSizeOfType(type), fits);
}

MORVANA_GUILESS_TEST_MAIN(TestBackupDrive)
#include "tst_backup_drive.moc"
