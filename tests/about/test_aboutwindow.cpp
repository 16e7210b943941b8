// The About window: version text, the logo's web site, and the update run from the update link
// against a real HTTP server on loopback, with signatures made by minisign. Starting the hand-over
// script and ending the program are observed, not done.

#include "LoopbackHttpServer.h"
#include "UpdateTestKit.h"
#include "about/AboutWindow.h"
#include "platform/EventLog.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "testutils.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace {
// The running version the window is built with, so every check compares the published text against
// it.
const QString kVersion = QStringLiteral("1400.08.10");
// The question box asked before downloading; its answer comes from the seam's defaultAnswer.
const QString kQuestion = QStringLiteral("نسخه نرم افزار قديمي ميباشد آيا ميخواهيد بروز رساني انجام شود؟");
// The last box of an install that went through, shown just before the hand-over starts.
const QString kRunAgain = QStringLiteral("لطفا برنامه را  دوباره اجرا نماييد");
// The only box expected when the program folder carries the package marker.
const QString kFromPackage = QStringLiteral(
    "این نسخه با بسته نرم افزاری سیستم نصب شده است؛ بروز رسانی آن را از مدیر بسته‌ها انجام دهید");
// How an update ended.
const QString kLatest = QStringLiteral("نسخه نرم افزار شما آخرین نسخه است");
// Told when the check or the download fails, including when a time limit runs out.
const QString kUnreachable = QStringLiteral("سرور بروز رسانی در دسترس نیست یا پاسخ درستی نداد؛ بروز رسانی انجام نشد");
// Told for a refused signature, an archive that cannot be unpacked, an archive over the size limit
// and a published text that is no version text.
const QString kNotVerified = QStringLiteral("درستی فایل بروز رسانی تایید نشد؛ چیزی نصب نشد");
// Told when the hand-over script cannot be written into the program folder.
const QString kNotWritten = QStringLiteral(
    "فایل‌های بروز رسانی در پوشه برنامه نوشته نشد؛ چیزی نصب نشد");
// Told after the cancel button or closing the window stops an update.
const QString kCancelled = QStringLiteral("بروز رسانی لغو شد؛ چیزی نصب نشد");
// The version the server offers in the install tests, also named in the signature's trusted
// comment.
const QByteArray kNext = "1401.01.01";

// The program file carries mode 0100755 (a regular file, rwxr-xr-x), and the library text repeated
// 20000 times makes the archive far larger than the 100-byte size limit used below.
const TestZip Release{
    {"Morvana", "#!/bin/sh\necho new\n", 0100755},
    {"lib/libmorvana.so.1", QByteArray("new library ").repeated(20000)},
    {"doc/readme.txt", "new readme"},
};
// The unpacked release in the form listTree gives it: sorted, with directories ending in '/'.
const QStringList ReleaseTree{"Morvana", "doc/", "doc/readme.txt", "lib/", "lib/libmorvana.so.1"};
} // namespace

class TestAboutWindow : public QObject
{
    Q_OBJECT
    LoopbackHttpServer m_server;
    // Shared by every test: key files, the archive written for serving and the file being signed.
    QTemporaryDir m_scratch;
    TestKeyPair m_maker;
    TestKeyPair m_stranger;
    // Made fresh in init, so each test starts from an empty tree and nothing leaks between rows.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_program;
    std::unique_ptr<AboutWindow> m_ab;
    QStringList m_events; ///< what the window did, in order: "box: <text>", "open: <url>", "start", "end"

    // Gives an empty string on failure, so callers catch it with one QVERIFY.
    QString makeProgramDir(const QString& name)
    {
        const QString dir = m_root->filePath(name);
        if (!QDir().mkpath(dir) || !writeAll(dir + QStringLiteral("/Morvana"), "old program"))
            return {};
        return dir;
    }

    QByteArray archiveBytes(const TestZip& entries)
    {
        // The same scratch file is overwritten each call; only the returned bytes matter.
        const QString file = m_scratch.filePath(QStringLiteral("archive.zip"));
        return writeTestZip(file, entries) ? readAll(file) : QByteArray();
    }

    /// Signed as a release of \a version is.
    QByteArray sign(const QByteArray& bytes, const TestKeyPair& keys, const QByteArray& version = kNext)
    {
        const QString file = m_scratch.filePath(QStringLiteral("to-sign.zip"));
        // The trusted comment is "version:" plus the version, the form the tests expect a release
        // to be signed with.
        return writeAll(file, bytes) ? signFile(keys, file, false, "version:" + version) : QByteArray();
    }

    void newWindow()
    {
        // The folder is passed with a trailing slash, while startHandOver compares against
        // cleanPath, so the installer must be given the cleaned path.
        m_ab = std::make_unique<AboutWindow>(kVersion, m_program + QLatin1Char('/'));
        m_ab->settleDelay = {};
        // The window's hooks are replaced so opening a web address, starting the script and ending
        // the program are only recorded in m_events, in order.
        m_ab->openUrl = [this](const QUrl& url) { m_events << QStringLiteral("open: ") + url.toString(); };
        m_ab->startHandOver = [this](const UpdateInstaller& update) {
            QCOMPARE(update.config().programDir, QDir::cleanPath(m_program));
            m_events << QStringLiteral("start");
        };
        m_ab->endProgram = [this] { m_events << QStringLiteral("end"); };
    }

    bool showWindow()
    {
        m_ab->show();
        // Clicks are sent only after the window is exposed, so they reach real widgets.
        return QTest::qWaitForWindowExposed(m_ab.get());
    }

    // Tests read the outcome right after this returns, so they rely on the whole update, with its
    // boxes answered by the seam, being over by then.
    void clickUpdateLink() { QTest::mouseClick(m_ab->updateLink, Qt::LeftButton); }

private slots:
    // Keys are made once for the whole run; an empty public key line means minisign could not make
    // them.
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        QVERIFY(m_scratch.isValid());
        m_maker = makeKeyPair(m_scratch.path(), QStringLiteral("maker"));
        m_stranger = makeKeyPair(m_scratch.path(), QStringLiteral("stranger"));
        QVERIFY2(!m_maker.publicKeyLine.isEmpty() && !m_stranger.publicKeyLine.isEmpty(), "minisign must be installed");
    }

    // Each test gets a new program folder and a server that publishes the running version, with
    // neither archive nor signature, so nothing is offered unless a test says so.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_program = makeProgramDir(QStringLiteral("Morvana"));
        QVERIFY(!m_program.isEmpty());
        // The window reads the update host and the public key from settings, so it is pointed at
        // the loopback server and the maker's key.
        Settings::SetValue(QStringLiteral("Update/Host"), m_server.url().toString());
        Settings::SetValue(QStringLiteral("Update/PublicKey"), QString::fromLatin1(m_maker.publicKeyLine));
        m_server.setBody("/update/Morvana.txt", kVersion.toUtf8());
        m_server.removeRoute("/update/Morvana.zip");
        m_server.removeRoute("/update/Morvana.zip.minisig");
        m_events.clear();
        newWindow();
        QVERIFY(showWindow());
    }

    // The window goes before the next init replaces the folder it was made on.
    void cleanup() { m_ab.reset(); }

    void versionAndTitles()
    {
        QCOMPARE(m_ab->size(), QSize(762, 339));
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        QCOMPARE(m_ab->versionLabel->text(), QStringLiteral("نسخه:1400.08.10"));
        QCOMPARE(m_ab->updateLink->text(), QStringLiteral("آپدیت ") + m_ab->titleLabel->text());
        QVERIFY(!m_ab->creditLabel->text().isEmpty() && !m_ab->supportLabel->text().isEmpty());
        // Each direct child of the frame must lie wholly inside it; a failure names the child.
        for (QWidget* child : m_ab->frameBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(m_ab->frameBox->rect().contains(child->geometry()), qPrintable(child->objectName()));

        // Shown a second time: the same text, set once at creation.
        m_ab->close();
        // Showing again after close must keep the text set when the window was made.
        QVERIFY(showWindow());
        QCOMPARE(m_ab->versionLabel->text(), QStringLiteral("نسخه:1400.08.10"));
    }

    void logoOpensTheWebSite_data()
    {
        // The last row gives a non-web address, for which nothing may be opened and no box shown.
        QTest::addColumn<QString>("setting"); // empty: not set
        QTest::addColumn<QStringList>("events");
        QTest::newRow("default") << "" << QStringList{"open: https://www.morvana.ir"};
        QTest::newRow("configured") << "https://studio.example/about"
                                    << QStringList{"open: https://studio.example/about"};
        QTest::newRow("not a web address") << "file:///etc/passwd" << QStringList();
    }
    void logoOpensTheWebSite()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, events);
        // Left unset for the default row, so the window's own default is checked.
        if (!setting.isEmpty())
            Settings::SetValue(QStringLiteral("About/WebSite"), setting);
        MessageBoxes::Seam boxes;
        QTest::mouseClick(m_ab->logo, Qt::LeftButton);
        // Put back to the default before the comparisons, so a failing row does not change the
        // setting for the rows after it.
        Settings::SetValue(QStringLiteral("About/WebSite"), QStringLiteral("https://www.morvana.ir"));
        QCOMPARE(m_events, events);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(m_ab->isVisible());
    }

    void updateCheck_data()
    {
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("told"); // the message when not asked
        QTest::addColumn<QString>("logged"); // the event log's line
        // The trailing line break row expects kNotVerified, not kUnreachable: the server answered,
        // but with no version text.
        QTest::newRow("same version") << QByteArray("1400.08.10") << true << false << kLatest
                                      << "update checked: no newer version (running 1400.08.10, published 1400.08.10)";
        QTest::newRow("unreachable") << QByteArray("1401.01.01") << false << false << kUnreachable
                                     << "update check failed: the update server did not answer";
        QTest::newRow("newer") << QByteArray("1401.01.01") << true << true << QString()
                               << "update checked: version 1401.01.01 offered (running 1400.08.10)";
        QTest::newRow("older") << QByteArray("1399.12.29") << true << false << kLatest
                               << "update checked: no newer version (running 1400.08.10, published 1399.12.29)";
        QTest::newRow("trailing line break") << QByteArray("1401.01.01\n") << true << false << kNotVerified
                                             << "update check failed: the published text is not a version text";
    }
    void updateCheck()
    {
        QFETCH(QByteArray, published);
        QFETCH(bool, reachable);
        QFETCH(bool, asked);
        QFETCH(QString, told);
        QFETCH(QString, logged);
        m_server.setBody("/update/Morvana.txt", published);
        // Only this row points the host at an address nobody answers; init sets the host again for
        // the next test.
        if (!reachable)
            Settings::SetValue(QStringLiteral("Update/Host"), LoopbackHttpServer::unreachableUrl().toString());
        // A stale archive is left in the folder to show when it is cleared: it stays when no
        // question is asked and is gone once it is.
        QVERIFY(writeAll(m_program + QStringLiteral("/Morvana.zip"), "an earlier download"));
        const QStringList before = listTree(m_program);
        // No row may start a download, not even the newer one answered No.
        const qsizetype downloads = m_server.requests().count("/update/Morvana.zip");

        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = false; // No
        // Only log lines written after this mark are searched.
        const qint64 mark = testutils::LogMark();
        clickUpdateLink();
        QCOMPARE(boxes.texts(), asked ? QStringList{kQuestion} : QStringList{told});
        // The leading space keeps the match at the start of the message, after whatever the log
        // puts before it.
        QVERIFY2(testutils::LoggedSince(mark).contains(QLatin1Char(' ') + logged),
                 qPrintable(testutils::LoggedSince(mark)));
        // The folders are prepared before the question, so even a No leaves the archive removed
        // and "Update" made.
        if (asked) // No still leaves the archive deleted and the folder present
            QCOMPARE(listTree(m_program), QStringList({"Morvana", "Update/"}));
        else
            QCOMPARE(listTree(m_program), before);
        QCOMPARE(m_server.requests().count("/update/Morvana.zip"), downloads);
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        QVERIFY(m_events.isEmpty());
    }

    void install_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("archive"); // good, truncated, escape, absolute, missing
        QTest::addColumn<QString>("signing"); // maker, stranger, other-file, older-release, altered-comment, none
        QTest::addColumn<QString>("outcome"); // installed, refused, unpack-failed, no-download, not-written
        QTest::newRow("good") << "Morvana"
                              << "good"
                              << "maker"
                              << "installed";
        // Blanks, a quote and a dollar sign in the folder name must reach the hand-over unchanged.
        QTest::newRow("good, folder with blanks, quote and $") << "Morvana Studio 'x' $HOME"
                                                               << "good"
                                                               << "maker"
                                                               << "installed";
        QTest::newRow("wrong signature") << "Morvana"
                                         << "good"
                                         << "other-file"
                                         << "refused";
        QTest::newRow("missing signature") << "Morvana"
                                           << "good"
                                           << "none"
                                           << "refused";
        QTest::newRow("signature by another key") << "Morvana"
                                                  << "good"
                                                  << "stranger"
                                                  << "refused";
        // Signed with the right key, but the trusted comment names an older version than the one
        // offered.
        QTest::newRow("older release offered as newer") << "Morvana"
                                                        << "good"
                                                        << "older-release"
                                                        << "refused";
        // The signature was made over an older version's comment and the shown comment is then
        // rewritten to the offered version, which the signature no longer covers.
        QTest::newRow("signed version altered") << "Morvana"
                                                << "good"
                                                << "altered-comment"
                                                << "refused";
        // Cut after signing, so the signature no longer matches the downloaded bytes.
        QTest::newRow("truncated in transit") << "Morvana"
                                              << "truncated"
                                              << "maker"
                                              << "refused";
        QTest::newRow("entry ../evil") << "Morvana"
                                       << "escape"
                                       << "maker"
                                       << "unpack-failed";
        QTest::newRow("absolute entry") << "Morvana"
                                        << "absolute"
                                        << "maker"
                                        << "unpack-failed";
        QTest::newRow("download fails") << "Morvana"
                                        << "missing"
                                        << "maker"
                                        << "no-download";
        // A folder placed where the script goes makes writing it fail after everything else went
        // through.
        QTest::newRow("hand-over script cannot be written") << "Morvana"
                                                            << "good"
                                                            << "maker"
                                                            << "not-written";
    }
    void install()
    {
        QFETCH(QString, folder);
        QFETCH(QString, archive);
        QFETCH(QString, signing);
        QFETCH(QString, outcome);
        // Rows that reach the end all use the folder init made, so the final check that m_root
        // holds one entry holds for them.
        m_program = makeProgramDir(folder);
        QVERIFY(!m_program.isEmpty());
        // The program folder is fixed when the window is made, so a new window is needed for each
        // row's folder.
        newWindow(); // on the new program folder
        QVERIFY(showWindow());
        // The folder that must remain after a failed row: the program file, plus the blocking
        // folder for not-written.
        QStringList leftBefore{"Morvana"}; // the program folder before, as the update leaves it
        if (outcome == u"not-written") {
            QVERIFY(QDir().mkpath(m_program + QStringLiteral("/update.sh"))); // in the script's way
            leftBefore << QStringLiteral("update.sh/");
        }

        TestZip entries = Release;
        if (archive == u"escape")
            entries.append(TestZipEntry{"../evil", "x"});
        else if (archive == u"absolute")
            entries.append(TestZipEntry{m_root->filePath(QStringLiteral("evil")).toUtf8(), "x"});
        QByteArray bytes = archiveBytes(entries);
        QVERIFY(!bytes.isEmpty());
        QByteArray signature;
        // "none" leaves the signature empty, so no signature route is served at all.
        if (signing == u"maker")
            signature = sign(bytes, m_maker);
        else if (signing == u"stranger")
            signature = sign(bytes, m_stranger);
        else if (signing == u"other-file")
            signature = sign(bytes + "x", m_maker);
        else if (signing == u"older-release")
            signature = sign(bytes, m_maker, "1399.12.29");
        else if (signing == u"altered-comment")
            signature = withTrustedComment(sign(bytes, m_maker, "1399.12.29"), "version:" + kNext);
        if (archive == u"truncated")
            bytes.truncate(bytes.size() / 2);
        m_server.setBody("/update/Morvana.txt", kNext);
        // With no archive route the download fails, which is the no-download row.
        if (archive != u"missing")
            m_server.setBody("/update/Morvana.zip", bytes);
        if (!signature.isEmpty())
            m_server.setBody("/update/Morvana.zip.minisig", signature);

        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true; // Yes
        // Runs while each box is up, so the tags record the state at the moment the message
        // appears, not after.
        boxes.onShown = [this](const MessageBoxes::Shown& shown) {
            // The final message comes only once everything is unpacked and the script written.
            QString event = QStringLiteral("box: ") + shown.text;
            // "(ready)" is added only if the full release is unpacked under "Update" and the
            // script exists when the last box appears.
            if (shown.text == kRunAgain && listTree(m_program + QStringLiteral("/Update")) == ReleaseTree
                && QFileInfo::exists(m_program + QStringLiteral("/update.sh")))
                event += QStringLiteral(" (ready)");
            // "(at rest)" marks an error box shown after the title is back and the cancel button
            // hidden.
            if (shown.text != kQuestion && shown.text != kRunAgain
                && m_ab->windowTitle() == MessageBoxes::ProductTitle() && !m_ab->cancelButton->isVisible())
                event += QStringLiteral(" (at rest)");
            m_events << event;
        };
        const qint64 mark = testutils::LogMark();
        clickUpdateLink();
        const QString logged = testutils::LoggedSince(mark);
        // unpack-failed, no-download and not-written all log the same "update failed: " prefix;
        // only a refused signature has its own.
        const QString line = outcome == u"installed"
            ? QStringLiteral(" update installed: version %1 handed over").arg(QString::fromLatin1(kNext))
            : outcome == u"refused" ? QStringLiteral(" update signature refused: ")
                                    : QStringLiteral(" update failed: ");
        QVERIFY2(logged.contains(line), qPrintable(logged));

        // Hidden in every outcome, success included.
        QVERIFY(!m_ab->downloadProgress->isVisible());
        if (outcome == u"installed") {
            QCOMPARE(m_events, QStringList({"box: " + kQuestion, "box: " + kRunAgain + " (ready)", "start", "end"}));
            QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
            // A finished install leaves the bar full.
            QCOMPARE(m_ab->downloadProgress->value(), m_ab->downloadProgress->maximum());
            QCOMPARE(readAll(m_program + QStringLiteral("/Update/doc/readme.txt")), QByteArray("new readme"));
            // The archive is gone once unpacked: the program folder holds the program, the files
            // to install and the script.
            QStringList handedOver{"Morvana", "update.sh"};
            for (const QString& path : ReleaseTree)
                handedOver << QStringLiteral("Update/") + path;
            handedOver << QStringLiteral("Update/");
            handedOver.sort();
            QCOMPARE(listTree(m_program), handedOver);
            const QByteArray script = readAll(m_program + QStringLiteral("/update.sh"));
            // The script must name this test process's pid, the process standing for the running
            // program.
            QVERIFY(script.contains("pid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
            return;
        }
        // Nothing installed, the caption back before the message says why, nothing left.
        // An archive that is signed but unsafe or damaged is no proper release either.
        const QString told = outcome == u"no-download" ? kUnreachable
            : outcome == u"not-written"                ? kNotWritten
                                                       : kNotVerified;
        QCOMPARE(m_events, QStringList({"box: " + kQuestion, "box: " + told + " (at rest)"}));
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        // "Update" and any archive are gone after a failure; only leftBefore remains.
        QCOMPARE(listTree(m_program), leftBefore);
        // Nothing landed beside the program folder either.
        QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{folder});
    }

    // The first click finds a newer version, gets Yes and fails to download; the second must check
    // again and be told the version is the latest.
    void secondClickAfterAFailedDownload()
    {
        m_server.setBody("/update/Morvana.txt", "1401.01.01");
        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true;
        clickUpdateLink(); // no archive on the server
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        const qsizetype checks = m_server.requests().count("/update/Morvana.txt");

        m_server.setBody("/update/Morvana.txt", kVersion.toUtf8());
        clickUpdateLink();
        // One more version request shows the second click checked anew rather than reusing the
        // first result.
        QCOMPARE(m_server.requests().count("/update/Morvana.txt"), checks + 1);
        QCOMPARE(boxes.texts(), QStringList({kQuestion, kUnreachable, kLatest}));
        QVERIFY(m_events.isEmpty());
    }

    void cancelAtAnyMoment_data()
    {
        QTest::addColumn<QByteArray>("silentPath"); // the request the server accepts and never answers
        QTest::addColumn<bool>("byClosing"); // closing the window instead of the cancel button
        // Three paths, each stalled and ended in two ways: six rows.
        for (const QByteArray& path : {QByteArray("/update/Morvana.txt"), QByteArray("/update/Morvana.zip"),
                                       QByteArray("/update/Morvana.zip.minisig")}) {
            QTest::addRow("%s, cancel button", path.constData()) << path << false;
            QTest::addRow("%s, window closed", path.constData()) << path << true;
        }
    }
    void cancelAtAnyMoment()
    {
        QFETCH(QByteArray, silentPath);
        QFETCH(bool, byClosing);
        const QByteArray bytes = archiveBytes(Release);
        m_server.setBody("/update/Morvana.txt", "1401.01.01");
        m_server.setBody("/update/Morvana.zip", bytes);
        m_server.setBody("/update/Morvana.zip.minisig", sign(bytes, m_maker));
        // This route accepts the request and never answers, holding the update at that step.
        m_server.setRoute(silentPath, {200, "never sent", {}, LoopbackHttpServer::Behaviour::NoResponse});
        const qsizetype before = m_server.requests().count(silentPath);

        // Once the server holds the request, the user gives up; the 30 s stall time-out never comes
        // into it.
        QTimer user;
        // Polls every 5 ms while the click's update is running; once the server has seen the
        // stalled request it cancels exactly once.
        QObject::connect(&user, &QTimer::timeout, this, [&] {
            if (m_server.requests().count(silentPath) == before)
                return;
            user.stop();
            // Checked mid-update, while the stalled request is still open.
            QVERIFY(m_ab->Updating());
            QVERIFY(m_ab->cancelButton->isVisible());
            if (byClosing)
                m_ab->close();
            else
                QTest::mouseClick(m_ab->cancelButton, Qt::LeftButton);
        });
        user.start(5);
        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true;
        clickUpdateLink();
        m_server.setBody(silentPath, "answered");

        // The timer stops only inside its handler, so an active timer would mean the update ended
        // without the cancel.
        QVERIFY(!user.isActive()); // the update ended by the cancel, not by itself
        QVERIFY(!m_ab->Updating());
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        QVERIFY(!m_ab->cancelButton->isVisible() && !m_ab->downloadProgress->isVisible());
        // Closing hides the window; the cancel button leaves it shown.
        QCOMPARE(m_ab->isVisible(), !byClosing);
        // A cancel during the check comes before the question, so only kCancelled is shown; later
        // paths were reached after a Yes.
        const bool checkCancelled = silentPath.endsWith(".txt");
        QCOMPARE(boxes.texts(), checkCancelled ? QStringList{kCancelled} : QStringList({kQuestion, kCancelled}));
        QVERIFY(m_events.isEmpty()); // nothing installed, the program goes on
        QCOMPARE(listTree(m_program), QStringList{"Morvana"});
    }

    // Time limits are met with a route that keeps sending, so only the overall limit can end the
    // request.
    void limitsEndTheUpdate_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("told");
        QTest::newRow("check drips past its time limit")
            << QByteArray("/update/Morvana.txt") << "Update/CheckTimeLimit" << QVariant(0.5) << kUnreachable;
        QTest::newRow("download drips past its time limit")
            << QByteArray("/update/Morvana.zip") << "Update/DownloadTimeLimit" << QVariant(0.5) << kUnreachable;
        QTest::newRow("archive over the size limit")
            << QByteArray("/update/Morvana.zip") << "Update/MaxDownloadBytes" << QVariant(100) << kNotVerified;
    }
    void limitsEndTheUpdate()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, setting);
        QFETCH(QVariant, value);
        QFETCH(QString, told);
        const QByteArray bytes = archiveBytes(Release);
        // The archive must be larger than 100 bytes for the size-limit row to trip.
        QVERIFY(bytes.size() > 100);
        m_server.setBody("/update/Morvana.txt", "1401.01.01");
        m_server.setBody("/update/Morvana.zip", bytes);
        m_server.setBody("/update/Morvana.zip.minisig", sign(bytes, m_maker));
        // Only the time-limit rows drip; the size row serves the archive normally.
        if (setting.endsWith(u"TimeLimit")) {
            // A byte every 100 ms: never quiet long enough for the stall time-out.
            LoopbackHttpServer::Route drip{
                200, path.endsWith(".txt") ? QByteArray("1401.01.01") : bytes, {}, LoopbackHttpServer::Behaviour::Drip};
            drip.dripInterval = 100;
            m_server.setRoute(path, drip);
        }
        Settings::SetValue(setting, value);
        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true;
        clickUpdateLink();
        // Cleared right after the click and before the comparisons, so a failing row does not
        // leave the limit set.
        Settings::SetValue(setting, QVariant());
        // A failed check ends before the question; a failed download comes after it.
        QCOMPARE(boxes.texts(), path.endsWith(".txt") ? QStringList{told} : QStringList({kQuestion, told}));
        QVERIFY(m_events.isEmpty());
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        QCOMPARE(listTree(m_program), QStringList{"Morvana"});
    }

    void folderThatCannotBeMade()
    {
        // A file named "Update" blocks the folder: the click ends in an error, before the question.
        QVERIFY(writeAll(m_program + QStringLiteral("/Update"), "in the way"));
        m_server.setBody("/update/Morvana.txt", "1401.01.01");
        const qsizetype downloads = m_server.requests().count("/update/Morvana.zip");
        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true;
        clickUpdateLink();
        QVERIFY(!boxes.texts().contains(kQuestion));
        QCOMPARE(m_server.requests().count("/update/Morvana.zip"), downloads);
        QVERIFY(m_events.isEmpty());
    }

    void logButtonOpensTheEventLog()
    {
        // Before anything was logged too: the file is made (empty, the owner's only) and opened.
        QFile::remove(EventLog::filePath());
        QVERIFY(m_ab->logButton->isVisible());
        // The button must lie wholly inside the frame: its intersection with the frame is its own
        // geometry.
        QVERIFY(m_ab->logButton->geometry().intersected(m_ab->frameBox->rect()) == m_ab->logButton->geometry());
        QTest::mouseClick(m_ab->logButton, Qt::LeftButton);
        QCOMPARE(m_events,
                 QStringList{QStringLiteral("open: ") + QUrl::fromLocalFile(EventLog::filePath()).toString()});
        QVERIFY(QFileInfo(EventLog::filePath()).isFile());
        // The made file has no read bit for group or others.
        QCOMPARE(QFileInfo(EventLog::filePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }

    void packageInstallationIsUpdatedByThePackage()
    {
        // A system-wide package marks its program folder: the link says where updates come from
        // and asks the server nothing, even when it offers another release.
        QVERIFY(writeAll(m_program + QStringLiteral("/installed-by-package"), "package"));
        m_server.setBody("/update/Morvana.txt", "1401.01.01");
        const QStringList before = listTree(m_program);
        const qsizetype checks = m_server.requests().count("/update/Morvana.txt");
        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true;
        clickUpdateLink();
        QCOMPARE(boxes.texts(), QStringList{kFromPackage});
        // The version text is never requested.
        QCOMPARE(m_server.requests().count("/update/Morvana.txt"), checks);
        QCOMPARE(listTree(m_program), before);
        QCOMPARE(m_ab->windowTitle(), MessageBoxes::ProductTitle());
        QVERIFY(m_events.isEmpty());
    }
};

MORVANA_TEST_MAIN(TestAboutWindow)
#include "test_aboutwindow.moc"
