// A backup larger than the drive takes in one file, kept as volumes: how a set is cut and laid on the
// drive over whatever was there, that the volumes end to end are the one backup stream, and that a
// switch-over cut short is finished by the next copy while readers see the new set whole.

#include "BackupFixtures.h"
#include "testutils.h"

#include "backup/BackupCompression.h"
#include "backup/BackupVolumes.h"
#include "backup/DriveCopy.h"
#include "platform/Settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace BackupVolumes;

namespace {
const QString kLimitKey = QStringLiteral("Backup/VolumeLimitBytes");

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList namesOf(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << volumeName(i);
    names.sort();
    return names;
}

/// The backup on the drive as the restore reads it: the volumes end to end.
QByteArray joined(const QString& drive)
{
    VolumeReader reader(findVolumes(drive));
    reader.open(QIODevice::ReadOnly);
    return reader.readAll();
}
} // namespace

class TestBackupVolumes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void writtenSets_data();
    void writtenSets();
    void interruptedSwitchOver_data();
    void interruptedSwitchOver();

private:
    QTemporaryDir m_dir;
    QString m_bak, m_zip;
    QByteArray m_stream;
};

void TestBackupVolumes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_bak = m_dir.filePath("work.bak");
    m_zip = m_dir.filePath("work.Zip");
    fixtures::writeFile(m_bak, fixtures::pictureBytes(1200000, 5));
    BackupCompression::compressFile(m_bak, m_zip);
    m_stream = fixtures::readFile(m_zip);
}

void TestBackupVolumes::cleanup()
{
    Settings::SetValue(kLimitKey, QVariant());
}

void TestBackupVolumes::writtenSets_data()
{
    QTest::addColumn<qint64>("limit"); // 0: the file system's own
    QTest::addColumn<int>("previous"); // volumes of an older set on the drive (0: one file, -1: none)
    QTest::addColumn<int>("volumes");
    const qint64 size = m_stream.size();
    QTest::newRow("fits, empty drive") << qint64(0) << -1 << 1;
    QTest::newRow("fits, replaces one file") << qint64(0) << 0 << 1;
    QTest::newRow("exactly the limit") << size << 0 << 1;
    QTest::newRow("one byte over the limit") << size - 1 << -1 << 2;
    QTest::newRow("twelve volumes over one file") << (size + 11) / 12 << 0 << 12;
    QTest::newRow("three volumes over a larger set") << (size + 2) / 3 << 7 << 3;
    QTest::newRow("one file over a set") << qint64(0) << 5 << 1;
    QTest::newRow("a larger set over a smaller one") << (size + 9) / 10 << 4 << 10;
}

void TestBackupVolumes::writtenSets()
{
    QFETCH(qint64, limit);
    QFETCH(int, previous);
    QFETCH(int, volumes);
    QTemporaryDir drive;
    for (int i = 0; i <= previous; ++i)
        fixtures::writeFile(drive.filePath(volumeName(i)), "volume of an older backup " + QByteArray::number(i));
    if (limit > 0)
        Settings::SetValue(kLimitKey, limit);

    qint64 lastWritten = 0, announced = -1;
    DriveCopy::copyToDrive(m_zip, drive.path(), [&](qint64 written, qint64 total) {
        QVERIFY(written >= lastWritten);
        lastWritten = written;
        announced = total;
    });

    // Exactly the new set, every volume but the last at the limit, the progress over all of it.
    QCOMPARE(filesIn(drive.path()), namesOf(volumes));
    QCOMPARE(announced, qint64(m_stream.size()));
    QCOMPARE(lastWritten, qint64(m_stream.size()));
    const QList<Volume> found = findVolumes(drive.path());
    QCOMPARE(found.size(), volumes);
    for (int i = 0; i + 1 < volumes; ++i)
        QCOMPARE(found[i].size, limit);
    if (volumes == 1) // one file is byte for byte the backup stream, as it always was
        QCOMPARE(fixtures::readFile(DriveCopy::backupFilePath(drive.path())), m_stream);
    QCOMPARE(joined(drive.path()), m_stream);

    BackupVolumes::decompressFromDrive(drive.path(), m_dir.filePath("restored.bak"));
    QCOMPARE(fixtures::readFile(m_dir.filePath("restored.bak")), fixtures::readFile(m_bak));
}

void TestBackupVolumes::interruptedSwitchOver_data()
{
    QTest::addColumn<int>("renamed"); // temporary volumes already renamed when the program died
    QTest::addColumn<bool>("staleLeft"); // the older set's extra volumes still there
    QTest::newRow("list written, nothing renamed") << 0 << true;
    QTest::newRow("two of four renamed") << 2 << true;
    QTest::newRow("all renamed, old volumes left") << 4 << true;
    QTest::newRow("all renamed, old volumes gone") << 4 << false;
}

void TestBackupVolumes::interruptedSwitchOver()
{
    QFETCH(int, renamed);
    QFETCH(bool, staleLeft);
    // An older set of seven volumes, and a new one of four in the making.
    QTemporaryDir drive;
    const QByteArray old = fixtures::zlibCompress(fixtures::pictureBytes(700000, 8));
    Settings::SetValue(kLimitKey, (old.size() + 6) / 7);
    fixtures::writeFile(m_dir.filePath("old.Zip"), old);
    DriveCopy::copyToDrive(m_dir.filePath("old.Zip"), drive.path());
    QCOMPARE(filesIn(drive.path()), namesOf(7));

    const qint64 part = (m_stream.size() + 3) / 4;
    QStringList temporary;
    for (int i = 0; i < 4; ++i) {
        temporary << QStringLiteral(".%1.aB3dE%2").arg(volumeName(i)).arg(i);
        fixtures::writeFile(drive.filePath(temporary.last()), m_stream.mid(i * part, part));
    }
    writeSwitchOver(drive.path(), temporary);
    for (int i = 0; i < renamed; ++i)
        QCOMPARE(std::rename(QFile::encodeName(drive.filePath(temporary[i])).constData(),
                             QFile::encodeName(drive.filePath(volumeName(i))).constData()),
                 0);
    if (!staleLeft)
        removeVolumesFrom(drive.path(), 4);

    // Readers see the new set whole; the next copy finishes the switch-over before its own work.
    QVERIFY(hasBackup(drive.path()));
    QCOMPARE(joined(drive.path()), m_stream);
    BackupVolumes::decompressFromDrive(drive.path(), m_dir.filePath("restored.bak"));
    QCOMPARE(fixtures::readFile(m_dir.filePath("restored.bak")), fixtures::readFile(m_bak));
    settle(drive.path());
    QCOMPARE(filesIn(drive.path()), namesOf(4));
    QCOMPARE(joined(drive.path()), m_stream);
}

MORVANA_TEST_MAIN(TestBackupVolumes)
#include "tst_backup_volumes.moc"
