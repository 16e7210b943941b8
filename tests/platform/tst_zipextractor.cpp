// Unpacking release archives: content and permissions kept, unsafe or damaged archives refused whole.
#include "UpdateTestKit.h"
#include "platform/ZipExtractor.h"
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using Status = ZipExtractor::Status;
// Registers the Status enum so it can be a QTest data column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(ZipExtractor::Status)

namespace {

// Each entry holds a name, data and an optional st_mode-style mode: 0100755 is a regular file with
// exec bits, 0100644 one without. Names ending in '/' are folders. The three regular files here
// match the filesWritten count checked later.
const TestZip GoodEntries{
    {"Morvana", "#!/bin/sh\necho new\n", 0100755},
    {"lib/", {}},
    {"lib/libmorvana.so.1", QByteArray(5000, 'L'), 0100644},
    {"doc/readme.txt", "hello", 0100644},
    {"plugins/empty/", {}},
};

// Appends the bad entry after all the good ones. The refusal must therefore undo or prevent the
// good entries too, refusing the archive whole.
TestZip goodPlus(const TestZipEntry& bad)
{
    TestZip entries = GoodEntries;
    entries.append(bad);
    return entries;
}

} // namespace

class TestZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    // init runs before each test function. Replacing the unique_ptr deletes the previous test's
    // temporary folder and gives each test a fresh one with a stale Update target.
    void init();
    void extractsContentAndExecBits();
    void refusesWholeArchive_data();
    void refusesWholeArchive();
    void damagedArchive_data();
    void damagedArchive();
    void targetSymlinkIsReplacedNotFollowed();

private:
    void prepareOldTarget();
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_target;
    QString m_zip;
};

void TestZipExtractor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_target = m_dir->filePath(QStringLiteral("Update"));
    m_zip = m_dir->filePath(QStringLiteral("Morvana.zip"));
    prepareOldTarget();
}

void TestZipExtractor::prepareOldTarget()
{
    QVERIFY(QDir().mkpath(m_target));
    // The stale file stands in the target as if left by an interrupted run. Success must remove
    // it, and a refusal must leave it in place.
    QVERIFY(writeAll(m_target + QStringLiteral("/stale.txt"), "from an earlier attempt"));
}

void TestZipExtractor::extractsContentAndExecBits()
{
    QVERIFY(writeTestZip(m_zip, GoodEntries));
    const ZipExtractor::Result result = ZipExtractor::extractAll(m_zip, m_target);
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QCOMPARE(result.filesWritten, 3);

    // Exactly the archive's content: the stale file of an earlier attempt is gone.
    QCOMPARE(listTree(m_target),
             QStringList(
                 {"Morvana", "doc/", "doc/readme.txt", "lib/", "lib/libmorvana.so.1", "plugins/", "plugins/empty/"}));
    QCOMPARE(readAll(m_target + QStringLiteral("/lib/libmorvana.so.1")), QByteArray(5000, 'L'));
    QVERIFY(QFileInfo(m_target + QStringLiteral("/Morvana")).isExecutable());
    QVERIFY(!QFileInfo(m_target + QStringLiteral("/doc/readme.txt")).isExecutable());
    // Nothing but the archive and the target in the parent: the staging folder is gone.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"Morvana.zip", "Update"}));
    // The target is an ordinary folder, not the private one the staging started as.
    QVERIFY(QFileInfo(m_target).permissions().testFlag(QFileDevice::ExeOther));
}

void TestZipExtractor::refusesWholeArchive_data()
{
    QTest::addColumn<TestZip>("entries");
    QTest::newRow("parent escape") << goodPlus({"../evil", "x"});
    QTest::newRow("parent escape deeper") << goodPlus({"lib/../../evil", "x"});
    QTest::newRow("parent as folder") << goodPlus({"../evil/", {}});
    QTest::newRow("absolute path") << goodPlus({"/tmp/evil", "x"});
    QTest::newRow("backslash escape") << goodPlus({"..\\evil", "x"});
    QTest::newRow("backslash inside") << goodPlus({"lib\\evil", "x"});
    QTest::newRow("dot component") << goodPlus({"./evil", "x"});
    QTest::newRow("empty component") << goodPlus({"lib//evil", "x"});
    // 0120777 marks a symlink whose data is the link target. Every symlink is refused, even one
    // pointing at "Morvana" inside the archive.
    QTest::newRow("symlink leading out") << goodPlus({"evil", "/etc", 0120777});
    QTest::newRow("symlink then write through it") << TestZip{{"link", "..", 0120777}, {"link/evil", "x", 0100644}};
    QTest::newRow("symlink inside") << goodPlus({"evil", "Morvana", 0120777});
    // 0010644 marks a FIFO, a special file that is refused like a symlink.
    QTest::newRow("fifo") << goodPlus({"evil", {}, 0010644});
    // The bad entry comes first, so refusal does not rely on good entries having been handled
    // before it.
    QTest::newRow("bad entry first") << TestZip{{"../evil", "x"}, {"Morvana", "new"}};
}

void TestZipExtractor::refusesWholeArchive()
{
    QFETCH(TestZip, entries);
    QVERIFY(writeTestZip(m_zip, entries));
    // A snapshot of the whole temporary folder, including stale.txt in the target. An unchanged
    // listing shows that nothing was written, removed or left behind in staging.
    const QStringList before = listTree(m_dir->path());

    const ZipExtractor::Result result = ZipExtractor::extractAll(m_zip, m_target);
    QCOMPARE(result.status, Status::UnsafeEntry);
    QVERIFY(!result.entry.isEmpty());
    QCOMPARE(listTree(m_dir->path()), before);
}

void TestZipExtractor::damagedArchive_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<Status>("expected");
    QTest::newRow("truncated") << "truncate" << Status::OpenFailed;
    QTest::newRow("not a zip") << "garbage" << Status::OpenFailed;
    QTest::newRow("missing") << "delete" << Status::OpenFailed;
    QTest::newRow("entry data altered") << "flip" << Status::ReadFailed;
}

void TestZipExtractor::damagedArchive()
{
    QFETCH(QString, damage);
    QFETCH(Status, expected);
    TestZip entries = GoodEntries;
    // The marker's plain digits are what the "flip" damage searches for in the archive bytes.
    entries.append({"data/marker.bin", "MARKER-0123456789-MARKER", 0100644, true});
    QVERIFY(writeTestZip(m_zip, entries));
    QByteArray bytes = readAll(m_zip);
    // Halving the file cuts off the ZIP central directory at its end, so the archive no longer
    // opens.
    if (damage == u"truncate")
        bytes.truncate(bytes.size() / 2);
    else if (damage == u"garbage")
        bytes = QByteArray("PK\x03\x04 this is not an archive").repeated(20);
    else if (damage == u"flip")
        bytes[bytes.indexOf("0123456789")] = 'X';
    QVERIFY(writeAll(m_zip, bytes));
    // For "delete" the bytes are written first and then removed, so the archive path is missing
    // when extraction runs.
    if (damage == u"delete")
        QVERIFY(QFile::remove(m_zip));
    const QStringList before = listTree(m_dir->path());

    const ZipExtractor::Result result = ZipExtractor::extractAll(m_zip, m_target);
    QCOMPARE(result.status, expected);
    QCOMPARE(listTree(m_dir->path()), before);
}

void TestZipExtractor::targetSymlinkIsReplacedNotFollowed()
{
    // A planted "Update" link must not make the extractor empty the folder it points to.
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeAll(elsewhere + QStringLiteral("/precious.txt"), "keep"));
    // The Update folder made by init is removed so the symlink can take its name.
    QVERIFY(QDir(m_target).removeRecursively());
    QVERIFY(QFile::link(elsewhere, m_target));

    QVERIFY(writeTestZip(m_zip, GoodEntries));
    QVERIFY(ZipExtractor::extractAll(m_zip, m_target).ok());
    QCOMPARE(readAll(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep"));
    // The link itself is replaced by a real folder holding the archive's content. The folder it
    // pointed to keeps its file untouched.
    QVERIFY(!QFileInfo(m_target).isSymLink());
    QVERIFY(QFileInfo::exists(m_target + QStringLiteral("/Morvana")));
}

MORVANA_GUILESS_TEST_MAIN(TestZipExtractor)
#include "tst_zipextractor.moc"
