// The update steps end to end against a real HTTP server on loopback, signatures made with
// minisign, and the hand-over script run for real.
#include "LoopbackHttpServer.h"
#include "UpdateTestKit.h"
#include "about/UpdateInstaller.h"
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using Behaviour = LoopbackHttpServer::Behaviour;

namespace {

// The version every step compares against.
const QString RunningVersion = QStringLiteral("1400.08.10");
// The offered version; sign uses its trusted comment by default.
const QString NextVersion = QStringLiteral("1401.01.05");

// Modes are given for the files, and the empty "plugins/empty/" entry checks that an empty
// directory is unpacked too.
const TestZip Release{
    {"Morvana", "#!/bin/sh\necho new\n", 0100755},
    {"lib/libmorvana.so.1", QByteArray("new library ").repeated(500), 0100644},
    {"doc/readme.txt", "new readme", 0100644},
    {"plugins/empty/", {}},
};
// Includes the empty plugin directory, so unpacking must make directories that hold no files.
const QStringList ReleaseTree{"Morvana",  "doc/",          "doc/readme.txt", "lib/", "lib/libmorvana.so.1",
                              "plugins/", "plugins/empty/"};

// The release with one extra entry, used for entries that must stop unpacking.
TestZip releasePlus(const TestZipEntry& entry)
{
    TestZip entries = Release;
    entries.append(entry);
    return entries;
}

} // namespace

class TestUpdateInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void checkVersion_data();
    void checkVersion();
    void prepareFoldersClearsArchiveKeepsUpdate();
    void failedDownloadLeavesNoArchive_data();
    void failedDownloadLeavesNoArchive();
    void discardAllNeverFollowsALink();
    void install_data();
    void install();
    void signedVersion_data();
    void signedVersion();
    void scriptReplacesProgram_data();
    void scriptReplacesProgram();

private:
    QString makeProgramDir(const QString& name);
    QByteArray archiveBytes(const TestZip& entries);
    /// The signature of \a bytes, its trusted comment naming \a version as releases do.
    QByteArray sign(const QByteArray& bytes, const TestKeyPair& keys, bool legacy = false,
                    const QByteArray& trustedComment = UpdateInstaller::trustedCommentFor(NextVersion));
    // A config with the server root, the folder, the key and a 2 s stall time-out.
    UpdateInstaller installer(const QString& programDir, const QByteArray& key) const;

    LoopbackHttpServer m_server;
    QTemporaryDir m_scratch;
    TestKeyPair m_maker;
    TestKeyPair m_stranger;
    // Replaced in each init, so every test row starts under an empty folder.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestUpdateInstaller::initTestCase()
{
    QVERIFY(m_server.listen());
    QVERIFY(m_scratch.isValid());
    m_maker = makeKeyPair(m_scratch.path(), QStringLiteral("maker"));
    m_stranger = makeKeyPair(m_scratch.path(), QStringLiteral("stranger"));
    // Empty public key lines mean minisign could not make the keys.
    QVERIFY2(!m_maker.publicKeyLine.isEmpty() && !m_stranger.publicKeyLine.isEmpty(), "minisign must be installed");
}

void TestUpdateInstaller::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // By default the server publishes the running version and serves no archive or signature.
    m_server.setBody("/update/Morvana.txt", RunningVersion.toUtf8());
    m_server.removeRoute("/update/Morvana.zip");
    m_server.removeRoute("/update/Morvana.zip.minisig");
}

QString TestUpdateInstaller::makeProgramDir(const QString& name)
{
    const QString dir = m_root->filePath(name);
    // keep.txt is not in the release, so every test can check that files outside it survive.
    if (!QDir().mkpath(dir) || !writeAll(dir + QStringLiteral("/Morvana"), "old program")
        || !writeAll(dir + QStringLiteral("/keep.txt"), "not in the release"))
        return {};
    return dir;
}

QByteArray TestUpdateInstaller::archiveBytes(const TestZip& entries)
{
    const QString file = m_scratch.filePath(QStringLiteral("archive.zip"));
    return writeTestZip(file, entries) ? readAll(file) : QByteArray();
}

QByteArray TestUpdateInstaller::sign(const QByteArray& bytes, const TestKeyPair& keys, bool legacy,
                                     const QByteArray& trustedComment)
{
    const QString file = m_scratch.filePath(QStringLiteral("to-sign.zip"));
    return writeAll(file, bytes) ? signFile(keys, file, legacy, trustedComment) : QByteArray();
}

UpdateInstaller TestUpdateInstaller::installer(const QString& programDir, const QByteArray& key) const
{
    // The server root is passed with a "/" path here, while checkVersion and
    // failedDownloadLeavesNoArchive pass url() as it comes.
    return UpdateInstaller({m_server.url(QStringLiteral("/")), programDir, key, 2s});
}

void TestUpdateInstaller::checkVersion_data()
{
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("comparable"); // the published text is a version text
    // Only a newer release is offered; the numbers are compared, not the texts.
    QTest::newRow("same version") << QByteArray("1400.08.10") << true << Behaviour::Normal << false << true;
    QTest::newRow("newer version") << QByteArray("1401.01.05") << true << Behaviour::Normal << true << true;
    // 1400.08.10.1 is newer because it has one more number after equal ones.
    QTest::newRow("newer, one more number") << QByteArray("1400.08.10.1") << true << Behaviour::Normal << true << true;
    QTest::newRow("newer, a number past 64 bits")
        << QByteArray("1400.08.99999999999999999999999") << true << Behaviour::Normal << true << true;
    QTest::newRow("older version") << QByteArray("1400.08.09") << true << Behaviour::Normal << false << true;
    // 999 is less than 1400, so the longer text is still older.
    QTest::newRow("older, though longer text")
        << QByteArray("999.0100.0010") << true << Behaviour::Normal << false << true;
    // 8 equals 08, so 1400.8.10 is the running version written otherwise and is not offered.
    QTest::newRow("other writing") << QByteArray("1400.8.10") << true << Behaviour::Normal << false << true;
    // A trailing .0 adds nothing: 1400.08.10.0 is the same version.
    QTest::newRow("same, one more zero") << QByteArray("1400.08.10.0") << true << Behaviour::Normal << false << true;
    QTest::newRow("trailing line break") << QByteArray("1401.01.05\n") << true << Behaviour::Normal << false << false;
    QTest::newRow("persian digits") << QByteArray("۱۴۰۱.۰۱.۰۵") << true << Behaviour::Normal << false << false;
    QTest::newRow("empty number") << QByteArray("1401..05") << true << Behaviour::Normal << false << false;
    QTest::newRow("letters") << QByteArray("1401.01.05-beta") << true << Behaviour::Normal << false << false;
    QTest::newRow("empty") << QByteArray("") << true << Behaviour::Normal << false << false;
    // An unreachable server gives no comparable text and no offer.
    QTest::newRow("unreachable") << QByteArray("1401.01.05") << false << Behaviour::Normal << false << false;
    // Answered never; the 300 ms stall time-out ends it.
    QTest::newRow("server stalls") << QByteArray("1401.01.05") << true << Behaviour::NoResponse << false << false;
}

void TestUpdateInstaller::checkVersion()
{
    QFETCH(QByteArray, published);
    QFETCH(bool, reachable);
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, offered);
    QFETCH(bool, comparable);
    m_server.setRoute("/update/Morvana.txt", {200, published, {}, behaviour});
    const QString dir = makeProgramDir(QStringLiteral("Morvana"));
    const QStringList before = listTree(dir);

    // The short 300 ms stall time-out keeps the stalling row quick.
    UpdateConfig config{reachable ? m_server.url() : LoopbackHttpServer::unreachableUrl(), dir, m_maker.publicKeyLine,
                        300ms};
    const UpdateInstaller::VersionCheck check = UpdateInstaller(config).checkVersion(RunningVersion);
    QCOMPARE(check.offered, offered);
    QCOMPARE(check.comparable, comparable);
    // The published text is compared only when the server answered.
    if (check.reachable)
        QCOMPARE(check.publishedVersion, QString::fromUtf8(published));
    QCOMPARE(listTree(dir), before); // a check alone changes nothing
}

void TestUpdateInstaller::prepareFoldersClearsArchiveKeepsUpdate()
{
    const QString dir = makeProgramDir(QStringLiteral("Morvana"));
    QVERIFY(writeAll(dir + QStringLiteral("/Morvana.zip"), "an old download"));
    const UpdateInstaller update = installer(dir, m_maker.publicKeyLine);
    QVERIFY(update.prepareFolders());
    // The old archive is removed, "Update" made, keep.txt left.
    QCOMPARE(listTree(dir), QStringList({"Morvana", "Update/", "keep.txt"}));
    // A second call must also succeed.
    QVERIFY(update.prepareFolders()); // "Update" already there is fine
}

void TestUpdateInstaller::failedDownloadLeavesNoArchive_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QString>("limit");
    QTest::newRow("not found") << 404 << Behaviour::Normal << "";
    QTest::newRow("connection cut") << 200 << Behaviour::CloseMidBody << "";
    QTest::newRow("server stalls") << 200 << Behaviour::StallMidBody << "";
    // The size limit is one byte less than the archive, so it is passed by exactly one byte.
    QTest::newRow("larger than the size limit") << 200 << Behaviour::Normal << "size";
    // Drips every 40 ms, never quiet for 300 ms, so only the 800 ms time limit ends it.
    QTest::newRow("drips past the time limit") << 200 << Behaviour::Drip << "time";
}

void TestUpdateInstaller::failedDownloadLeavesNoArchive()
{
    QFETCH(int, status);
    QFETCH(Behaviour, behaviour);
    QFETCH(QString, limit);
    const QByteArray archive = archiveBytes(Release);
    LoopbackHttpServer::Route route{status, archive, {}, behaviour};
    route.dripInterval = 40; // never quiet for the 300 ms stall time-out
    m_server.setRoute("/update/Morvana.zip", route);
    const QString dir = makeProgramDir(QStringLiteral("Morvana"));
    UpdateConfig config{m_server.url(), dir, m_maker.publicKeyLine, 300ms};
    if (limit == u"size")
        config.maxDownloadBytes = archive.size() - 1;
    else if (limit == u"time")
        config.downloadTimeLimit = 800ms;
    UpdateInstaller update(config);
    QVERIFY(update.prepareFolders());
    // Each failure must leave no partial archive behind.
    QVERIFY(!update.downloadArchive());
    QCOMPARE(listTree(dir), QStringList({"Morvana", "Update/", "keep.txt"})); // no part of an archive
    // The update ends there: nothing of it is left.
    QVERIFY(update.discardAll());
    QCOMPARE(listTree(dir), QStringList({"Morvana", "keep.txt"}));
}

void TestUpdateInstaller::discardAllNeverFollowsALink()
{
    const QString dir = makeProgramDir(QStringLiteral("Morvana"));
    const QString elsewhere = m_root->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere) && writeAll(elsewhere + QStringLiteral("/precious"), "keep"));
    // "Update" is a symbolic link to a folder outside the program folder.
    QVERIFY(QFile::link(elsewhere, dir + QStringLiteral("/Update")));
    QVERIFY(installer(dir, m_maker.publicKeyLine).discardAll());
    QCOMPARE(listTree(dir), QStringList({"Morvana", "keep.txt"}));
    // Only the link is removed; the file it led to is untouched.
    QCOMPARE(readAll(elsewhere + QStringLiteral("/precious")), QByteArray("keep"));
}

void TestUpdateInstaller::install_data()
{
    QTest::addColumn<TestZip>("entries");
    QTest::addColumn<QString>("signing");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("good") << Release << "maker"
                          << ""
                          << "installed";
    QTest::newRow("good, legacy signature") << Release << "maker-legacy"
                                            << ""
                                            << "installed";
    QTest::newRow("wrong signature") << Release << "maker-other-file"
                                     << ""
                                     << "refused";
    QTest::newRow("missing signature") << Release << "none"
                                       << ""
                                       << "refused";
    QTest::newRow("signature by another key") << Release << "stranger"
                                              << ""
                                              << "refused";
    QTest::newRow("no key configured") << Release << "maker-no-key"
                                       << ""
                                       << "refused";
    QTest::newRow("truncated in transit") << Release << "maker"
                                          << "truncated-after-signing"
                                          << "refused";
    QTest::newRow("truncated, signed as such") << Release << "maker"
                                               << "truncated-before-signing"
                                               << "unpack-failed";
    QTest::newRow("parent escape") << releasePlus({"../evil", "x"}) << "maker"
                                   << ""
                                   << "unpack-failed";
    QTest::newRow("absolute path") << releasePlus({m_root->filePath(QStringLiteral("evil")).toUtf8(), "x"}) << "maker"
                                   << ""
                                   << "unpack-failed";
    // A symbolic link entry (mode 0120777) pointing two levels up must stop unpacking.
    QTest::newRow("symlink leading out") << releasePlus({"evil", "../..", 0120777}) << "maker"
                                         << ""
                                         << "unpack-failed";
}

void TestUpdateInstaller::install()
{
    QFETCH(TestZip, entries);
    QFETCH(QString, signing);
    QFETCH(QString, damage);
    QFETCH(QString, outcome);

    QByteArray archive = archiveBytes(entries);
    QVERIFY(!archive.isEmpty());
    if (damage == u"truncated-before-signing")
        archive.truncate(archive.size() * 2 / 3);
    QByteArray signature;
    if (signing == u"maker" || signing == u"maker-no-key")
        signature = sign(archive, m_maker);
    else if (signing == u"maker-legacy")
        signature = sign(archive, m_maker, true);
    else if (signing == u"stranger")
        signature = sign(archive, m_stranger);
    else if (signing == u"maker-other-file")
        signature = sign(archive + "x", m_maker);
    if (signing != u"none")
        QVERIFY(!signature.isEmpty());
    if (damage == u"truncated-after-signing")
        archive.truncate(archive.size() * 2 / 3);
    m_server.setBody("/update/Morvana.zip", archive);
    if (signing != u"none")
        m_server.setBody("/update/Morvana.zip.minisig", signature);

    const QString dir = makeProgramDir(QStringLiteral("Morvana"));
    // The key file's text is given here, the bare key line elsewhere; both forms are used.
    UpdateInstaller update = installer(dir, signing == u"maker-no-key" ? QByteArray() : m_maker.publicKeyFileText);
    QVERIFY(update.prepareFolders());
    QVERIFY(update.downloadArchive());
    // The download must store exactly the bytes served.
    QCOMPARE(readAll(update.archivePath()), archive);

    const UpdateStep verified = update.verifyArchive(NextVersion, RunningVersion);
    // Each step runs only after the one before it succeeded; a default UpdateStep counts as
    // failed.
    const UpdateStep unpacked = verified ? update.unpackArchive() : UpdateStep{};
    const UpdateStep written = unpacked ? update.writeScript(QCoreApplication::applicationPid()) : UpdateStep{};

    if (outcome == u"installed") {
        // On failure all three reasons are shown, so whichever step failed is named.
        QVERIFY2(written, qPrintable(verified.reason + unpacked.reason + written.reason));
        QCOMPARE(listTree(update.updateDir()), ReleaseTree);
        // The executable bit from mode 0100755 must survive unpacking.
        QVERIFY(QFileInfo(update.updateDir() + QStringLiteral("/Morvana")).isExecutable());
        QVERIFY(QFileInfo::exists(update.scriptPath()));
        QVERIFY(!QFileInfo::exists(update.archivePath())); // unpacked, so no longer needed
        return;
    }
    QVERIFY(!written);
    // The failing step must give a reason: verification for refused rows, unpacking for
    // unpack-failed.
    QVERIFY(!(outcome == u"refused" ? verified.reason : unpacked.reason).isEmpty());
    // A signed archive that cannot be unpacked safely is no proper release either.
    QCOMPARE((outcome == u"refused" ? verified : unpacked).failure, UpdateFailure::NotVerified);
    // Verification passes exactly in the unpack-failed rows.
    QCOMPARE(bool(verified), outcome == u"unpack-failed");
    // Nothing unpacked, no script, no stray file anywhere; a refused archive is deleted.
    QStringList expected{"Morvana/", "Morvana/Morvana", "Morvana/Update/", "Morvana/keep.txt"};
    if (outcome == u"unpack-failed")
        expected.insert(2, QStringLiteral("Morvana/Morvana.zip"));
    QCOMPARE(listTree(m_root->path()), expected);
}

void TestUpdateInstaller::signedVersion_data()
{
    // Each row sets the published text, the signed comment and, for the last row, a shown comment
    // that differs.
    QTest::addColumn<QString>("published"); // the server's version text
    QTest::addColumn<QByteArray>("comment"); // the trusted comment signed with the archive
    QTest::addColumn<QByteArray>("shownComment"); // the comment the signature file shows; empty: as signed
    QTest::addColumn<bool>("installed");
    const QByteArray next = "version:1401.01.05";
    QTest::newRow("newer, signed as published") << "1401.01.05" << next << QByteArray() << true;
    QTest::newRow("newer by one more number")
        << "1400.08.10.1" << QByteArray("version:1400.08.10.1") << QByteArray() << true;
    // The older release's genuine signature is refused because its version is not newer than the
    // running one.
    QTest::newRow("older release with its genuine signature")
        << "1400.08.09" << QByteArray("version:1400.08.09") << QByteArray() << false;
    QTest::newRow("same version") << "1400.08.10" << QByteArray("version:1400.08.10") << QByteArray() << false;
    // 1400.8.10 equals the running 1400.08.10 numerically, so it is refused.
    QTest::newRow("same version, written otherwise")
        << "1400.8.10" << QByteArray("version:1400.8.10") << QByteArray() << false;
    QTest::newRow("older release offered under a newer text")
        << "1401.01.05" << QByteArray("version:1400.08.09") << QByteArray() << false;
    // Refused although 1.5 equals 01.05 numerically, so the signed version has to match the
    // published text as written.
    QTest::newRow("signed as the same version written otherwise")
        << "1401.01.05" << QByteArray("version:1401.1.5") << QByteArray() << false;
    QTest::newRow("signed without a version") << "1401.01.05" << QByteArray() << QByteArray() << false;
    // Text after the version in the comment is refused.
    QTest::newRow("more after the version") << "1401.01.05" << next + " beta" << QByteArray() << false;
    // Signed over an older version, then shown with the newer one: refused.
    QTest::newRow("comment altered after signing") << "1401.01.05" << QByteArray("version:1400.08.09") << next << false;
}

void TestUpdateInstaller::signedVersion()
{
    QFETCH(QString, published);
    QFETCH(QByteArray, comment);
    QFETCH(QByteArray, shownComment);
    QFETCH(bool, installed);
    const QByteArray archive = archiveBytes(Release);
    QByteArray signature = sign(archive, m_maker, false, comment);
    QVERIFY(!signature.isEmpty());
    // Only the comment the signature file shows is rewritten; the signature still covers the
    // comment signed.
    if (!shownComment.isEmpty())
        signature = withTrustedComment(signature, shownComment);
    m_server.setBody("/update/Morvana.zip", archive);
    m_server.setBody("/update/Morvana.zip.minisig", signature);

    const QString dir = makeProgramDir(QStringLiteral("Morvana"));
    UpdateInstaller update = installer(dir, m_maker.publicKeyLine);
    QVERIFY(update.prepareFolders() && update.downloadArchive());
    const UpdateStep verified = update.verifyArchive(published, RunningVersion);
    QCOMPARE(bool(verified), installed);
    if (!installed) {
        // Refused before anything is unpacked; the archive is gone.
        QCOMPARE(verified.failure, UpdateFailure::NotVerified);
        // Refusal removes the archive and leaves the "Update" folder.
        QCOMPARE(listTree(dir), QStringList({"Morvana", "Update/", "keep.txt"}));
        return;
    }
    QVERIFY(update.unpackArchive());
    QCOMPARE(listTree(update.updateDir()), ReleaseTree);
}

void TestUpdateInstaller::scriptReplacesProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("programFileInUse"); // another process still runs from the program file
    QTest::newRow("plain") << QStringLiteral("Morvana") << false;
    QTest::newRow("blanks and shell characters")
        << QStringLiteral("Morvana Studio 'x' $HOME $(touch pwned) `touch pwned2` \"q\" back\\slash; rm -rf x &")
        << false;
    // A line break in the folder name must not split a script line.
    QTest::newRow("persian and a line break") << QStringLiteral("برنامه مروانا\nدوم") << false;
    QTest::newRow("program file still in use") << QStringLiteral("Morvana") << true;
}

void TestUpdateInstaller::scriptReplacesProgram()
{
    QFETCH(QString, folder);
    QFETCH(bool, programFileInUse);
    const QByteArray archive = archiveBytes(Release);
    m_server.setBody("/update/Morvana.zip", archive);
    m_server.setBody("/update/Morvana.zip.minisig", sign(archive, m_maker));
    const QString dir = makeProgramDir(folder);
    QVERIFY(!dir.isEmpty());
    UpdateInstaller update = installer(dir, m_maker.publicKeyLine);
    QVERIFY(update.prepareFolders() && update.downloadArchive() && update.verifyArchive(NextVersion, RunningVersion)
            && update.unpackArchive());

    // A process running from the program file keeps it busy: it can be replaced, not written.
    QProcess programFileUser;
    // A running executable cannot be opened for writing on Linux, so the script has to put the new
    // file in place of the busy one.
    if (programFileInUse) {
        const QString programFile = dir + QStringLiteral("/Morvana");
        QVERIFY(QFile::remove(programFile));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), programFile));
        programFileUser.start(programFile, {QStringLiteral("1000")});
        QVERIFY(programFileUser.waitForStarted());
    }

    // A stand-in for the running program, which the script has to end.
    QProcess program;
    // A sleeping process whose pid is given to writeScript.
    program.start(QStringLiteral("sleep"), {QStringLiteral("1000")});
    QVERIFY(program.waitForStarted());
    QVERIFY(update.writeScript(program.processId()));
    const QByteArray script = readAll(update.scriptPath());
    // The script must start with the shell line and hold no carriage returns.
    QVERIFY(script.startsWith("#!/bin/sh\n"));
    QVERIFY(!script.contains('\r'));

    // The script is started for real.
    QVERIFY(update.startScript());
    // Up to 60 s for the script to finish and remove itself.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(update.scriptPath()), 60000);
    if (program.state() != QProcess::NotRunning)
        QVERIFY(program.waitForFinished(10000));
    // CrashExit means sleep was ended by a signal, so the script ended the process it was given.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);

    // Release files copied over, other files kept, the archive, "Update" and the script gone,
    // nothing else made.
    QStringList expected = ReleaseTree;
    // keep.txt must survive beside the new release files.
    expected << QStringLiteral("keep.txt");
    expected.sort();
    QCOMPARE(listTree(dir), expected);
    QCOMPARE(readAll(dir + QStringLiteral("/Morvana")), QByteArray("#!/bin/sh\necho new\n"));
    QVERIFY(QFileInfo(dir + QStringLiteral("/Morvana")).isExecutable());
    // Nothing may be left beside the program folder, not even hidden files.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({folder}));
}

// Runs without a GUI, since no window is involved.
MORVANA_GUILESS_TEST_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
