// Fields switch the keyboard layout when they are entered, on a real X server with the layouts
// us and ir: the customer's name field selects Persian, the phone field keeps whatever is active,
// the password-change fields select US, and US stays after that dialog closes.

#include "customers/CustomerEditor.h"
#include "shell/PasswordChangeWindow.h"
#include "testutils.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>

#ifdef MORVANA_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

class TestKeyboardFields : public QObject
{
    Q_OBJECT
#ifdef MORVANA_HAVE_X11
    Display* m_display = nullptr; // the test's own connection, as any other client sees the state

    int lockedGroup()
    {
        XSync(m_display, False);
        XkbStateRec state{};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_group;
    }

    void enter(QLineEdit* field)
    {
        // No window manager runs on the test's X server: activate the window ourselves.
        field->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(field->window()));
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
    }
#endif

private slots:
    void fieldsSwitchTheLayoutOnEntry()
    {
#ifdef MORVANA_HAVE_X11
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: set MORVANA_TEST_DISPLAY");
        m_display = XOpenDisplay(qgetenv("DISPLAY").constData());
        QVERIFY(m_display);
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"),
                        {QStringLiteral("-layout"), QStringLiteral("us,ir"), QStringLiteral("-option"), QString()});
        QVERIFY(setxkbmap.waitForFinished());
        QCOMPARE(setxkbmap.exitCode(), 0);
        XkbLockGroup(m_display, XkbUseCoreKbd, 0);
        QCOMPARE(lockedGroup(), 0);

        auto dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        CustomerEditor editor(*dm);
        editor.show();
        enter(editor.nameEdit);
        QTRY_COMPARE(lockedGroup(), 1); // name: Persian
        enter(editor.phoneEdit);
        QCOMPARE(lockedGroup(), 1); // phone: keeps Persian
        editor.hide();

        PasswordChangeWindow change;
        change.show();
        enter(change.oldPasswordEdit);
        QTRY_COMPARE(lockedGroup(), 0); // old password: US
        XkbLockGroup(m_display, XkbUseCoreKbd, 1);
        QCOMPARE(lockedGroup(), 1);
        enter(change.newPasswordEdit);
        QTRY_COMPARE(lockedGroup(), 0); // new password: US again
        change.hide();
        QTest::qWait(50);
        QCOMPARE(lockedGroup(), 0); // nothing switches back on leaving

        XCloseDisplay(m_display);
        m_display = nullptr;
#else
        QSKIP("built without X11");
#endif
    }
};

MORVANA_X11_TEST_MAIN(TestKeyboardFields)

#include "test_keyboard_fields.moc"
