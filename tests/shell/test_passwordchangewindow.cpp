// The password-change dialog: the checks of the save button in their order, Enter in each field,
// trimming, the password file, two changes in one run, leaving and reopening, a failed write.

#include "platform/MessageBoxes.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"
#include "shell/PasswordChangeWindow.h"
#include "shell/LoginWindow.h"
#include "testutils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Messages of the dialog's checks, compared whole against the seam's record in saveButton and
// enterKey rows.
const QString kOldWrong = QStringLiteral("كلمه عبور قديم صحيح نميباشد");
const QString kNotSame = QStringLiteral("كلمه عبور يكسان نميباشد");
const QString kEmpty = QStringLiteral("کلمه عبور نباید خالی باشد");
const QString kChanged = QStringLiteral("كلمه عبور به درستي تغيير كرد");

/// What was typed at login in this run (with blanks around, as a user may type it).
const QString kLoginTyped = QStringLiteral("  secret ");

QString passwordFile()
{
    // A relative name, so it resolves in the current folder, the same place the login window
    // reads.
    return QString::fromLatin1(kPasswordFileName);
}

QByteArray fileBytes()
{
    QFile file(passwordFile());
    // Returns an empty array both when the file cannot be opened and when it is empty. Callers
    // compare bytes before and after, so any rewrite shows, not only a change of password.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Whether the password file accepts `password` at the next login.
bool fileAccepts(const QString& password)
{
    QByteArray line;
    // The first line is read as UTF-8 and trimmed before it is matched, so a line ending does not
    // decide the result.
    return ReadPasswordLine(passwordFile(), line) && PasswordMatches(password, QString::fromUtf8(line).trimmed());
}

QString focusedName()
{
    QWidget* focus = QApplication::focusWidget();
    // Rows name the expected focus by object name, so these names must match the widgets' object
    // names.
    return focus ? focus->objectName() : QString();
}
} // namespace

// One login runs for the whole test case in initTestCase. Every test function gets a new dialog
// and a password file holding "secret".
class TestPasswordChangeWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<DataModule> m_dm;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<PasswordChangeWindow> m_dialog;
    // Filled by the loggedIn signal. After initTestCase it holds "secret", the trimmed form of
    // kLoginTyped.
    QString m_atLogin; ///< what the login handed over

    /// Shows the dialog as the main window's button does and waits until it is active.
    bool open()
    {
        // Returns false rather than failing, so each caller wraps it in QVERIFY. The dialog counts
        // as open only when the old-password field has focus.
        m_dialog->show();
        if (!QTest::qWaitForWindowActive(m_dialog.get()))
            return false;
        return QTest::qWaitFor([this] { return m_dialog->oldPasswordEdit->hasFocus(); });
    }

    void fill(const QString& old, const QString& fresh, const QString& repeat)
    {
        // setText sends no key events, so no Enter handling runs while the fields are filled.
        m_dialog->oldPasswordEdit->setText(old);
        m_dialog->newPasswordEdit->setText(fresh);
        m_dialog->repeatEdit->setText(repeat);
    }

private slots:
    void initTestCase()
    {
        // initTestCase runs once, before the first init.
        m_dm = testutils::NewDataModule(QStringLiteral("sqlite"));
        // A real login hands over the password typed, as the program entry passes it on.
        QDir().rmdir(passwordFile());
        // The typed "  secret " is checked against this file. The check on 530 shows loggedIn
        // carries the trimmed password.
        WritePasswordFile(passwordFile(), QStringLiteral("secret"));
        m_login = std::make_unique<LoginWindow>(*m_dm);
        connect(m_login.get(), &LoginWindow::loggedIn, this, [this](const QString& password) { m_atLogin = password; });
        m_login->passwordEdit->setText(kLoginTyped);
        // Here logIn's return value reports success.
        QVERIFY(m_login->logIn());
        QCOMPARE(m_atLogin, QStringLiteral("secret"));
    }

    void init()
    {
        // rmdir removes only a folder, such as the one failedWriteKeepsTheDialogOpen leaves, and
        // does nothing to a plain file. That lets WritePasswordFile write "secret" again.
        QDir().rmdir(passwordFile());
        WritePasswordFile(passwordFile(), QStringLiteral("secret"));
        // A new dialog per test, so its fields start empty. The old password it checks against
        // comes from the login, as twoChangesInOneRun shows.
        m_dialog = std::make_unique<PasswordChangeWindow>();
        m_dialog->setPasswordAtLogin(m_atLogin);
        QVERIFY(open());
    }

    void cleanup()
    {
        // Destroying the dialog first. The rmdir again clears a folder left in the file's place.
        m_dialog.reset();
        QDir().rmdir(passwordFile());
    }

    void layout()
    {
        QCOMPARE(m_dialog->size(), QSize(403, 217));
        QCOMPARE(m_dialog->layoutDirection(), Qt::RightToLeft);
        for (QLineEdit* edit : {m_dialog->oldPasswordEdit, m_dialog->newPasswordEdit, m_dialog->repeatEdit})
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }

    // The rows fix the order of checks: an empty new password first, then the old password, then
    // the repeat.
    void saveButton_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus"); // empty: not moved by the check
        QTest::newRow("new empty") << "secret"
                                   << ""
                                   << "" << kEmpty << "";
        QTest::newRow("new only blanks") << "secret"
                                         << "   "
                                         << "   " << kEmpty << "";
        // The old password is wrong and the repeat differs, yet the empty-new-password message
        // wins.
        QTest::newRow("empty checked before the old") << "wrong"
                                                      << ""
                                                      << "x" << kEmpty << "";
        QTest::newRow("old wrong") << "wrong"
                                   << "new"
                                   << "new" << kOldWrong << "oldPasswordEdit";
        QTest::newRow("old letter case counts") << "Secret"
                                                << "new"
                                                << "new" << kOldWrong << "oldPasswordEdit";
        QTest::newRow("old checked before the repeat") << "wrong"
                                                       << "new"
                                                       << "other" << kOldWrong << "oldPasswordEdit";
        QTest::newRow("repeat differs") << "secret"
                                        << "new"
                                        << "other" << kNotSame << "newPasswordEdit";
        QTest::newRow("saved") << "secret"
                               << "new"
                               << "new" << kChanged << "";
        // All three fields are trimmed: " secret  " passes, and "  new pw " matches "new pw\t".
        QTest::newRow("blanks around trimmed") << " secret  "
                                               << "  new pw "
                                               << "new pw\t" << kChanged << "";
    }
    void saveButton()
    {
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const QByteArray before = fileBytes();
        MessageBoxes::Seam boxes;
        fill(old, fresh, repeat);
        // Focus starts in the repeat field, so a check that moves focus shows in focusedName. Rows
        // with an empty focus column do not check focus.
        m_dialog->repeatEdit->setFocus();
        QTest::mouseClick(m_dialog->saveButton, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{message});
        if (message == kChanged) {
            QVERIFY(!m_dialog->isVisible());
            QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
            QVERIFY(fileAccepts(fresh.trimmed()));
            QVERIFY(!fileAccepts(QStringLiteral("secret")));
            // A single newline means the file holds one line after the save.
            QCOMPARE(fileBytes().count('\n'), 1);
        } else {
            QVERIFY(m_dialog->isVisible());
            QCOMPARE(fileBytes(), before);
            if (!focus.isEmpty())
                QCOMPARE(focusedName(), focus);
        }
    }

    void enterKey_data()
    {
        // The field column is 1 to 3, indexing the old, new and repeat edits on 677.
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message"); // empty: no message
        QTest::addColumn<QString>("focus"); // empty: the dialog has closed
        const int ret = Qt::Key_Return;
        // Enter in the old field checks only the old password. A wrong one keeps focus there; a
        // right one moves to the new field, after trimming as " secret" shows.
        QTest::newRow("old wrong: stays") << 1 << ret << "wrong"
                                          << ""
                                          << "" << kOldWrong << "oldPasswordEdit";
        QTest::newRow("old right: next") << 1 << ret << " secret"
                                         << ""
                                         << ""
                                         << ""
                                         << "newPasswordEdit";
        QTest::newRow("old right, keypad Enter") << 1 << int(Qt::Key_Enter) << "secret"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "newPasswordEdit";
        // Enter in the new field runs no check and moves to the repeat field, even with a wrong
        // old password.
        QTest::newRow("new empty: no check") << 2 << ret << ""
                                             << ""
                                             << ""
                                             << ""
                                             << "repeatEdit";
        QTest::newRow("new with old wrong: no check") << 2 << ret << "wrong"
                                                      << "x"
                                                      << ""
                                                      << ""
                                                      << "repeatEdit";
        QTest::newRow("repeat differs: stays") << 3 << ret << "secret"
                                               << "a"
                                               << "b" << kNotSame << "repeatEdit";
        // Once the repeat matches, Enter runs the save checks. A wrong old password is reported
        // and focus goes to the old field.
        QTest::newRow("repeat same, old wrong: as save") << 3 << ret << "wrong"
                                                         << "a"
                                                         << "a" << kOldWrong << "oldPasswordEdit";
        // Two empty fields match each other, so the save check's empty message follows, and focus
        // stays in the repeat field.
        QTest::newRow("repeat same, both empty: as save") << 3 << ret << "secret"
                                                          << ""
                                                          << "" << kEmpty << "repeatEdit";
        QTest::newRow("all right: saved") << 3 << ret << "secret"
                                          << "a"
                                          << " a " << kChanged << "";
    }
    void enterKey()
    {
        QFETCH(int, field);
        QFETCH(int, key);
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const QByteArray before = fileBytes();
        MessageBoxes::Seam boxes;
        fill(old, fresh, repeat);
        QLineEdit* edit
            = QList<QLineEdit*>{m_dialog->oldPasswordEdit, m_dialog->newPasswordEdit, m_dialog->repeatEdit}.at(field
                                                                                                               - 1);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (focus.isEmpty()) {
            QVERIFY(!m_dialog->isVisible());
            // The only closing row saves "a", since " a " is trimmed.
            QVERIFY(fileAccepts(QStringLiteral("a")));
        } else {
            QVERIFY(m_dialog->isVisible());
            QCOMPARE(focusedName(), focus);
            QCOMPARE(fileBytes(), before);
        }
    }

    void twoChangesInOneRun()
    {
        MessageBoxes::Seam boxes;
        // The first change entirely from the keyboard.
        QTest::keyClicks(m_dialog->oldPasswordEdit, QStringLiteral("secret"));
        // Each Return moves on, so the whole change runs from the keyboard. QTRY waits because
        // focus may move through the event loop.
        QTest::keyClick(m_dialog->oldPasswordEdit, Qt::Key_Return);
        QTRY_VERIFY(m_dialog->newPasswordEdit->hasFocus());
        QTest::keyClicks(m_dialog->newPasswordEdit, QStringLiteral("first"));
        QTest::keyClick(m_dialog->newPasswordEdit, Qt::Key_Return);
        QTRY_VERIFY(m_dialog->repeatEdit->hasFocus());
        QTest::keyClicks(m_dialog->repeatEdit, QStringLiteral("first"));
        QTest::keyClick(m_dialog->repeatEdit, Qt::Key_Return);
        QCOMPARE(boxes.texts(), QStringList{kChanged});
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(fileAccepts(QStringLiteral("first")));

        // The second change still expects the password typed at login as the old one.
        boxes.clear();
        QVERIFY(open());
        fill(QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("second"));
        QTest::mouseClick(m_dialog->saveButton, Qt::LeftButton);
        // The file now accepts "first", but the dialog still compares the old password with the
        // login's "secret", so "first" is refused and nothing is written.
        QCOMPARE(boxes.texts(), QStringList{kOldWrong});
        QVERIFY(fileAccepts(QStringLiteral("first")));
        // The untrimmed login text is accepted, because the old field is trimmed before the
        // comparison.
        m_dialog->oldPasswordEdit->setText(kLoginTyped);
        QTest::mouseClick(m_dialog->saveButton, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList({kOldWrong, kChanged}));
        QVERIFY(fileAccepts(QStringLiteral("second")));
        // Changing the password does not touch the login window's field.
        QCOMPARE(m_login->passwordEdit->text(), kLoginTyped);
    }

    void backThenReopen()
    {
        const QByteArray before = fileBytes();
        MessageBoxes::Seam boxes;
        fill(QStringLiteral("secret"), QStringLiteral("new"), QStringLiteral("new"));
        m_dialog->repeatEdit->setFocus();
        // The back button rejects the dialog with no box and no write, even with valid fields
        // filled.
        QTest::mouseClick(m_dialog->backButton, Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(fileBytes(), before);

        // The same dialog object is reopened. Its fields come back empty, so values typed before
        // leaving are not kept.
        QVERIFY(open());
        for (QLineEdit* edit : {m_dialog->oldPasswordEdit, m_dialog->newPasswordEdit, m_dialog->repeatEdit})
            QVERIFY(edit->text().isEmpty());
    }

    void failedWriteKeepsTheDialogOpen()
    {
        // A folder where the password file should be: the file cannot be written.
        QVERIFY(QFile::remove(passwordFile()));
        QVERIFY(QDir().mkdir(passwordFile()));
        MessageBoxes::Seam boxes;
        fill(QStringLiteral("secret"), QStringLiteral("new"), QStringLiteral("new"));
        QTest::mouseClick(m_dialog->saveButton, Qt::LeftButton);
        // Only the success message is ruled out here. Which error text appears is not fixed by
        // this test.
        QVERIFY(!boxes.texts().contains(kChanged));
        QVERIFY(m_dialog->isVisible());
        // The folder is still in place, so the failed save did not replace it with a file.
        QVERIFY(QFileInfo(passwordFile()).isDir());
    }
};

MORVANA_TEST_MAIN(TestPasswordChangeWindow)
#include "test_passwordchangewindow.moc"
