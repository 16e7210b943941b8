// Keyboard-layout switching on a real X server: the XKB group that holds the Persian or the US
// layout becomes the locked group; a keymap without the layout is left alone.

#include "platform/Keyboard.h"
#include "testutils.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#ifdef MORVANA_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

class TestKeyboard : public QObject
{
    Q_OBJECT
#ifdef MORVANA_HAVE_X11
    // A connection of the test's own: it reads the state as any other client sees it, and it
    // keeps the server from resetting its keymap between the steps of a test.
    Display* m_display = nullptr;

    int lockedGroup()
    {
        XkbStateRec state{};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_group;
    }
#endif

private slots:
    void initTestCase()
    {
#ifdef MORVANA_HAVE_X11
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            m_display = XOpenDisplay(qgetenv("DISPLAY").constData());
#endif
    }

    void cleanupTestCase()
    {
#ifdef MORVANA_HAVE_X11
        if (m_display)
            XCloseDisplay(m_display);
#endif
    }

    void groupOfLayout_data()
    {
        QTest::addColumn<QString>("symbols");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("group");
        QTest::newRow("first layout") << "pc+us+ir:2+inet(evdev)"
                                      << "us" << 0;
        QTest::newRow("second layout") << "pc+us+ir:2+inet(evdev)"
                                       << "ir" << 1;
        QTest::newRow("reversed order") << "pc+ir+us:2+inet(evdev)"
                                        << "us" << 1;
        QTest::newRow("variants") << "pc+us(intl)+ir(pes_keypad):2+inet(evdev)"
                                  << "ir" << 1;
        QTest::newRow("third of three") << "pc+gb+us:2+ir:3+inet(evdev)+group(alt_shift_toggle)"
                                        << "ir" << 2;
        QTest::newRow("first of duplicates") << "pc+de+us(intl):2+us:3"
                                             << "us" << 1;
        QTest::newRow("not configured") << "pc+us+de:2+inet(evdev)"
                                        << "ir" << -1;
        QTest::newRow("similar name") << "pc+us+iq:2"
                                      << "ir" << -1;
        QTest::newRow("us only in an option") << "pc+de+inet(evdev)+compose(us)"
                                              << "us" << -1;
        QTest::newRow("group out of range") << "pc+de+ir:7"
                                            << "ir" << -1;
        QTest::newRow("unnamed keymap") << ""
                                        << "us" << -1;
    }
    void groupOfLayout()
    {
        QFETCH(QString, symbols);
        QFETCH(QString, layout);
        QFETCH(int, group);
        QCOMPARE(Keyboard::GroupOfLayout(symbols, layout), group);
    }

    void switchingLocksTheGroup_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QString>("variants");
        QTest::addColumn<int>("startGroup");
        QTest::addColumn<bool>("persian"); // SwitchToPersian, else SwitchToUs
        QTest::addColumn<int>("group");
        QTest::newRow("us,ir: to Persian") << "us,ir"
                                           << "" << 0 << true << 1;
        QTest::newRow("us,ir: Persian stays") << "us,ir"
                                              << "" << 1 << true << 1;
        QTest::newRow("us,ir: to US") << "us,ir"
                                      << "" << 1 << false << 0;
        QTest::newRow("ir,us: to Persian") << "ir,us"
                                           << "" << 1 << true << 0;
        QTest::newRow("ir,us: to US") << "ir,us"
                                      << "" << 0 << false << 1;
        QTest::newRow("variants: to Persian") << "us,ir"
                                              << "intl,pes_keypad" << 0 << true << 1;
        QTest::newRow("no Persian: left alone") << "us,de"
                                                << "" << 1 << true << 1;
        QTest::newRow("no US: left alone") << "de,ir"
                                           << "" << 1 << false << 1;
    }
    void switchingLocksTheGroup()
    {
#ifdef MORVANA_HAVE_X11
        if (!m_display)
            QSKIP("needs an X server: set MORVANA_TEST_DISPLAY");
        QFETCH(QString, layouts);
        QFETCH(QString, variants);
        QFETCH(int, startGroup);
        QFETCH(bool, persian);
        QFETCH(int, group);
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"),
                        {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-layout"),
                         layouts, QStringLiteral("-variant"), variants, QStringLiteral("-option"), QString()});
        QVERIFY(setxkbmap.waitForFinished());
        QCOMPARE(setxkbmap.exitCode(), 0);
        XkbLockGroup(m_display, XkbUseCoreKbd, static_cast<unsigned int>(startGroup));
        XSync(m_display, False);
        QCOMPARE(lockedGroup(), startGroup);

        if (persian)
            Keyboard::SwitchToPersian();
        else
            Keyboard::SwitchToUs();
        QCOMPARE(lockedGroup(), group);
#else
        QSKIP("built without X11");
#endif
    }
};

MORVANA_X11_TEST_MAIN(TestKeyboard)

#include "test_keyboard.moc"
