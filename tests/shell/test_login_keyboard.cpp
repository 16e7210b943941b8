// On a real X server with the layouts us and ir: the login's password field selects the US layout
// when it is entered, whatever layout a Persian field left active, so the password is typed on
// the keys it was set with.

#include "shell/Globals.h"
#include "shell/PasswordFile.h"
#include "shell/LoginWindow.h"
#include "testutils.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>

#ifdef MORVANA_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

class TestLoginKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void passwordFieldSelectsUs()
    {
#ifdef MORVANA_HAVE_X11
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: set MORVANA_TEST_DISPLAY");
        Display* display = XOpenDisplay(qgetenv("DISPLAY").constData());
        QVERIFY(display);
        auto lockedGroup = [display] {
            XSync(display, False);
            XkbStateRec state{};
            XkbGetState(display, XkbUseCoreKbd, &state);
            return int(state.locked_group);
        };
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"),
                        {QStringLiteral("-layout"), QStringLiteral("us,ir"), QStringLiteral("-option"), QString()});
        QVERIFY(setxkbmap.waitForFinished());
        QCOMPARE(setxkbmap.exitCode(), 0);

        auto dm = testutils::NewDataModule(QStringLiteral("sqlite"));
        WritePasswordFile(QString::fromLatin1(kPasswordFileName), QStringLiteral("pw")); // not a new installation
        LoginWindow login(*dm);
        login.computerNameEdit->setFocus(); // the computer-name field keeps whatever is active
        // Persian active, as a Persian field of the program leaves it.
        XkbLockGroup(display, XkbUseCoreKbd, 1);
        QCOMPARE(lockedGroup(), 1);
        login.show();
        login.activateWindow(); // no window manager runs on the test's X server
        QVERIFY(QTest::qWaitForWindowActive(&login));
        QTRY_VERIFY(login.computerNameEdit->hasFocus());
        QCOMPARE(lockedGroup(), 1);
        login.passwordEdit->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(login.passwordEdit->hasFocus());
        QTRY_COMPARE(lockedGroup(), 0);
        login.hide();
        XCloseDisplay(display);
#else
        QSKIP("built without X11");
#endif
    }
};

MORVANA_X11_TEST_MAIN(TestLoginKeyboard)
#include "test_login_keyboard.moc"
