// The login window: password file, trimming, Enter, the remembered computer name, and the first
// password of a new installation.

#include "platform/MessageBoxes.h"
#include "platform/Registry.h"
#include "shell/FirstPasswordWindow.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"
#include "shell/LoginWindow.h"
#include "testutils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {
// Exact text the message seam must record when a typed password is refused. Rows compare it whole,
// so any change to the window's wording fails every refusing case.
const QString kWrong = QStringLiteral("كلمه عبور اشتباه ميباشد");

/// The full path where the password file is looked for: the current folder.
QString passwordFilePath()
{
    // Resolved against QDir::current() each time it is called, so the expected messages carry the
    // same absolute path the window reports for the relative kPasswordFileName.
    return QDir::current().absoluteFilePath(QString::fromLatin1(kPasswordFileName));
}
// Expected text when no password file exists beside a database. The path sits between U+2066
// (left-to-right isolate) and U+2069 (pop directional isolate), so it reads left to right inside
// the right-to-left message.
QString missingFileMessage()
{
    return QStringLiteral(
               "فایل کلمه عبور پیدا نشد؛ این فایل در این مسیر جستجو می‌شود:\n\u2066")
        + passwordFilePath() + QStringLiteral("\u2069");
}
// Same bracketing of the path, for the message shown when something stands in the file's place but
// cannot be read as a file.
QString unreadableFileMessage()
{
    return QStringLiteral("فایل کلمه عبور خوانده نشد:\n\u2066") + passwordFilePath() + QStringLiteral("\u2069");
}

// Writes the bytes exactly as given, without going through WritePasswordFile, so rows can supply
// content that no password setter would produce. Truncate drops anything an earlier write left.
void writeRawPasswordFile(const QByteArray& content)
{
    QFile file(QString::fromLatin1(kPasswordFileName));
    // QVERIFY in a void helper returns from this helper only. The failure is still recorded for
    // the running test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString rememberedComputerName()
{
    // Reads the value back through the Registry key the login writes to, so checks look at what
    // was stored and not at the edit's text.
    return Registry(QString::fromLatin1(kComputerNameKey)).ReadString(QStringLiteral("Morvana"));
}

/// Runs `answer` on the first-password dialog as soon as it is open (it is modal, so it has to
/// be answered from inside its own event loop). A dialog that never comes stops the watch when
/// `owner` goes.
void whenFirstPasswordAsked(std::function<void(FirstPasswordWindow*)> answer, QObject* owner = nullptr)
{
    // Polls every 5 ms because the modal dialog's exec() runs its own event loop and the test
    // cannot continue until it closes. Timers still fire inside that loop. With an owner, the
    // timer dies with it; with nullptr, it runs until a dialog appears.
    auto* poll = new QTimer(owner);
    // The timer is the connection's context, so the lambda goes away with it. `answer` is copied
    // into the lambda, but anything it captures by reference must outlive the dialog.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (auto* dialog = qobject_cast<FirstPasswordWindow*>(QApplication::activeModalWidget())) {
            // Stopped before answering, so a tick during `answer` (which may close the dialog or
            // raise boxes) cannot answer the same dialog twice. deleteLater is used because the
            // timer is still emitting its own signal.
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start(5);
}

QString markerPath()
{
    // init removes this file beside the executable before every test function, so each starts
    // without it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/veltrana.txt");
}
} // namespace

// Each test function starts from init with a fresh sqlite DataModule and no password file. Windows
// made by newLogin add every loggedIn emission to m_mainShown.
class TestLogin : public QObject
{
    Q_OBJECT
    std::unique_ptr<DataModule> m_dm;
    // Reset to 0 in init, so 1 means exactly one successful login in the current test function or
    // row.
    int m_mainShown = 0;

    std::unique_ptr<LoginWindow> newLogin()
    {
        auto login = std::make_unique<LoginWindow>(*m_dm);
        // `this` is the context and the caller owns the window, so the count stops when either one
        // is destroyed.
        connect(login.get(), &LoginWindow::loggedIn, this, [this] { ++m_mainShown; });
        return login;
    }

private slots:
    // Runs before every test function and every data row. Tests that need a password file write
    // their own; otherwise the window finds none.
    void init()
    {
        QFile::remove(markerPath());
        QFile::remove(QString::fromLatin1(kPasswordFileName));
        // Assigning destroys the previous module. The previous test's windows are locals and are
        // already gone.
        m_dm = testutils::NewDataModule(QStringLiteral("sqlite"));
        m_mainShown = 0;
    }

    void creation()
    {
        auto login = newLogin();
        QCOMPARE(login->size(), QSize(416, 224));
        QCOMPARE(login->passwordEdit->echoMode(), QLineEdit::Password);
    }

    void passwordComparison_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same") << "secret"
                              << "secret" << true;
        QTest::newRow("typed with blanks around") << "secret"
                                                  << "  secret\t" << true;
        QTest::newRow("letter case counts") << "secret"
                                            << "Secret" << false;
        QTest::newRow("inner blank counts") << "se cret"
                                            << "secret" << false;
        QTest::newRow("empty field") << "secret"
                                     << "" << false;
        QTest::newRow("persian") << "رمز عبور"
                                 << " رمز عبور " << true;
    }
    void passwordComparison()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // The rows show the typed text is trimmed at both ends (spaces, a tab), while letter case
        // and inner blanks still count: "se cret" against "secret" is refused.
        WritePasswordFile(QString::fromLatin1(kPasswordFileName), stored);
        auto login = newLogin();
        MessageBoxes::Seam boxes;
        login->passwordEdit->setText(typed);
        // Called directly rather than through the button, so the window need not be shown or
        // focused.
        login->logIn();
        QCOMPARE(m_mainShown, accepted ? 1 : 0);
        QCOMPARE(m_dm->Connected(), accepted);
        if (accepted) {
            QVERIFY(boxes.shown.isEmpty());
            // On success the field is left as typed, blanks included. On refusal it is emptied, as
            // the else branch checks.
            QCOMPARE(login->passwordEdit->text(), typed); // kept for the password change
        } else {
            QCOMPARE(boxes.texts(), QStringList{kWrong});
            QVERIFY(login->passwordEdit->text().isEmpty());
        }
    }

    void enterActsAsTheButton_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("button") << false;
        QTest::newRow("enter") << true;
    }
    void enterActsAsTheButton()
    {
        QFETCH(bool, byEnter);
        WritePasswordFile(QString::fromLatin1(kPasswordFileName), QStringLiteral("pw"));
        auto login = newLogin();
        // Key and mouse clicks need a shown, active window. qWaitForWindowActive fails the test if
        // activation never comes.
        login->show();
        QVERIFY(QTest::qWaitForWindowActive(login.get()));
        MessageBoxes::Seam boxes;
        // Set before the first, refused attempt. The check on 165 shows the name is stored even
        // when the login fails.
        login->computerNameEdit->setText(QStringLiteral("STUDIO-PC"));
        login->passwordEdit->setFocus();
        QTest::keyClicks(login->passwordEdit, QStringLiteral("nope"));
        // The refused try uses Key_Return and the accepted one Key_Enter, so both keys act as the
        // button.
        if (byEnter)
            QTest::keyClick(login->passwordEdit, Qt::Key_Return);
        else
            QTest::mouseClick(login->loginButton, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{kWrong});
        // After a refusal, focus is back in the password field and the field is empty, so the next
        // keyClicks type "pw" alone.
        QVERIFY(login->passwordEdit->hasFocus());
        QCOMPARE(rememberedComputerName(), QStringLiteral("STUDIO-PC"));
        QTest::keyClicks(login->passwordEdit, QStringLiteral("pw"));
        if (byEnter)
            QTest::keyClick(login->passwordEdit, Qt::Key_Enter);
        else
            QTest::mouseClick(login->loginButton, Qt::LeftButton);
        QCOMPARE(m_mainShown, 1);
        // A successful login hides the window.
        QVERIFY(!login->isVisible());
    }

    void unusablePasswordFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        // An empty file or an empty first line gives no message and no login. Only the first line
        // matters, as the "second line" row shows.
        QTest::newRow("empty file: nothing happens") << QByteArray() << none;
        QTest::newRow("empty first line: nothing happens") << QByteArray("\nsecond line\n") << none;
        QTest::newRow("not a hash: wrong password") << QByteArray("plain text\n") << QStringList{kWrong};
        // The size 15 counts the 14 visible bytes plus the literal's closing zero, so the file
        // also ends with a zero byte after the newline.
        QTest::newRow("binary bytes: wrong password")
            << QByteArray("\x01\xff\xfe$argon2id\x80\n", 15) << QStringList{kWrong};
    }
    void unusablePasswordFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, messages);
        writeRawPasswordFile(content);
        auto login = newLogin();
        MessageBoxes::Seam boxes;
        login->passwordEdit->setText(QStringLiteral("anything"));
        login->logIn();
        QCOMPARE(boxes.texts(), messages);
        QCOMPARE(m_mainShown, 0);
    }

    void missingPasswordFile_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("databaseExists");
        // Two rows for every available backend: one without a database and one with one.
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::addRow("%s, new installation", qPrintable(backend)) << backend << false;
            QTest::addRow("%s, database exists", qPrintable(backend)) << backend << true;
        }
    }
    void missingPasswordFile()
    {
        // Only a new installation (no database yet) may set its first password; with a studio's
        // database in place a missing password file is never a way in, and the user is told
        // which file is missing and where it was looked for.
        QFETCH(QString, backend);
        QFETCH(bool, databaseExists);
        // Replaces init's sqlite module with the row's backend.
        m_dm = testutils::NewDataModule(backend);
        if (databaseExists) {
            // Opening creates the product database. Closing leaves it in place, so the window is
            // built against an existing but unconnected database.
            m_dm->OpenDataBase();
            m_dm->CloseDataBase();
        }
        QCOMPARE(m_dm->Driver().ProductDatabaseExists(), databaseExists);
        int asked = 0;
        // Destroyed when the test function returns, which removes a first watch that never found a
        // dialog. The second watch has no owner and is set only when a dialog will come.
        QObject watches; // ends the watch for a dialog that must not come
        auto login = newLogin();
        // No password file exists in either row, so new installation here follows only from the
        // database's presence.
        QCOMPARE(login->isNewInstallation(), !databaseExists);
        // Offered when the window first shows: cancel it.
        whenFirstPasswordAsked(
            [&](FirstPasswordWindow* dialog) {
                ++asked;
                dialog->cancel();
            },
            &watches);
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login.get()));
        // Two extra event passes let the first poll timer and a dialog raised by show run before
        // the check that no modal dialog remains.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(asked, databaseExists ? 0 : 1);

        // «ورود» without a password file.
        MessageBoxes::Seam boxes;
        if (!databaseExists) {
            // Asked again; this time a password is set, and it opens the new database.
            whenFirstPasswordAsked([&](FirstPasswordWindow* dialog) {
                ++asked;
                dialog->passwordEdit->setText(QStringLiteral("studio"));
                dialog->repeatEdit->setText(QStringLiteral("studio"));
                dialog->save();
            });
        }
        // Both fields are set before the click. The check on 254 shows the name is stored whether
        // or not a dialog follows.
        login->computerNameEdit->setText(QStringLiteral("PC-2"));
        login->passwordEdit->setText(QStringLiteral("pw"));
        QTest::mouseClick(login->loginButton, Qt::LeftButton);
        // In the new-installation row this waits for the second dialog to be saved and closed.
        // With a database it holds at once.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(rememberedComputerName(), QStringLiteral("PC-2"));
        QCOMPARE(m_mainShown, 0);
        QVERIFY(login->isVisible());
        QVERIFY(!m_dm->Connected());
        if (databaseExists) {
            QCOMPARE(boxes.texts(), QStringList{missingFileMessage()});
            // Unlike a refused password, the missing-file case leaves the typed text in the field.
            QCOMPARE(login->passwordEdit->text(), QStringLiteral("pw")); // not a wrong password
            QCOMPARE(asked, 0);
            // With a database in place nothing creates a password file.
            QVERIFY(!QFile::exists(QString::fromLatin1(kPasswordFileName)));
            return;
        }
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(asked, 2);
        QVERIFY(QFile::exists(QString::fromLatin1(kPasswordFileName)));
        // Logs in with the password just set in the dialog. Connecting then creates the product
        // database, as the check on 272 shows.
        login->passwordEdit->setText(QStringLiteral("studio"));
        login->logIn();
        QCOMPARE(m_mainShown, 1);
        QVERIFY(m_dm->Connected());
        QVERIFY(m_dm->Driver().ProductDatabaseExists());
    }

    void unreadablePasswordFileIsNamed()
    {
        // Something in the password file's place that cannot be read as a file, beside the
        // studio's database: it is named, not taken for a wrong password or a new installation.
        m_dm->OpenDataBase();
        m_dm->CloseDataBase();
        // A folder takes the file's name, so the path exists but cannot be read as a file.
        QVERIFY(QDir().mkdir(QString::fromLatin1(kPasswordFileName)));
        auto login = newLogin();
        MessageBoxes::Seam boxes;
        login->passwordEdit->setText(QStringLiteral("pw"));
        login->logIn();
        // Removed right after logIn and before the checks, which return early on failure, so no
        // later test finds the folder.
        QDir().rmdir(QString::fromLatin1(kPasswordFileName));
        QCOMPARE(boxes.texts(), QStringList{unreadableFileMessage()});
        QCOMPARE(m_mainShown, 0);
        QVERIFY(!m_dm->Connected());
    }

    void computerNameIsRestoredAtNextStart()
    {
        // With the database open this is not a new installation, so logIn without a file gives the
        // missing-file message rather than a dialog.
        m_dm->OpenDataBase();
        {
            // The inner scope destroys this window and its seam before `next` is built, so `next`
            // can only get the name from storage.
            auto login = newLogin();
            login->computerNameEdit->setText(QStringLiteral("FRONT-DESK"));
            MessageBoxes::Seam boxes;
            login->logIn(); // no password file: refused after the name is written
            QCOMPARE(boxes.texts(), QStringList{missingFileMessage()});
        }
        auto next = newLogin();
        QCOMPARE(next->computerNameEdit->text(), QStringLiteral("FRONT-DESK"));
    }

    void firstPasswordOfNewInstallation_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("written");
        // The first field's blanks are trimmed before it is compared with the repeat and before it
        // is stored. The check on 335 matches the stored line against "new-pass".
        QTest::newRow("set") << " new-pass "
                             << "new-pass" << QStringList{} << true;
        // A password of blanks only counts as empty, and nothing is written.
        QTest::newRow("blank") << "   "
                               << "   " << QStringList{QStringLiteral("کلمه عبور نباید خالی باشد")} << false;
        QTest::newRow("differ") << "a"
                                << "b" << QStringList{QStringLiteral("كلمه عبور يكسان نميباشد")} << false;
    }
    void firstPasswordOfNewInstallation()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, messages);
        QFETCH(bool, written);
        MessageBoxes::Seam boxes;
        // Built without a login window, and save() is called without showing it.
        FirstPasswordWindow dialog;
        dialog.passwordEdit->setText(first);
        dialog.repeatEdit->setText(second);
        dialog.save();
        QCOMPARE(boxes.texts(), messages);
        QCOMPARE(QFile::exists(QString::fromLatin1(kPasswordFileName)), written);
        if (written) {
            QByteArray line;
            QVERIFY(ReadPasswordLine(QString::fromLatin1(kPasswordFileName), line));
            QVERIFY(PasswordMatches(QStringLiteral("new-pass"), QString::fromLatin1(line)));
        }
    }

    void loginAsksForFirstPasswordWhenFileMissing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("set, then log in") << false;
        QTest::newRow("cancel") << true;
    }
    // init left no password file and a sqlite module without a database, so showing the window
    // offers the first-password dialog.
    void loginAsksForFirstPasswordWhenFileMissing()
    {
        QFETCH(bool, cancel);
        auto login = newLogin();
        bool asked = false;
        // The dialog is modal: answer it from inside its own event loop.
        whenFirstPasswordAsked([&](FirstPasswordWindow* dialog) {
            asked = true;
            if (cancel) {
                dialog->cancel();
                return;
            }
            dialog->passwordEdit->setText(QStringLiteral("studio"));
            dialog->repeatEdit->setText(QStringLiteral("studio"));
            dialog->save();
        });
        login->show();
        // The dialog opens from the event loop after show, so the test waits for it before
        // checking the result.
        QTRY_VERIFY(asked);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(QFile::exists(QString::fromLatin1(kPasswordFileName)), !cancel);
        // The login window stays visible whether the dialog was saved or cancelled. Only a later
        // logIn succeeds.
        QVERIFY(login->isVisible());
        if (!cancel) {
            login->passwordEdit->setText(QStringLiteral("studio"));
            login->logIn();
            QCOMPARE(m_mainShown, 1);
        }
    }
};

MORVANA_TEST_MAIN(TestLogin)
#include "test_login.moc"
