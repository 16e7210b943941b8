// The full-screen window and the gallery: Escape closes them, and the user switches between the
// natural size and the whole picture fitted to the screen, a choice kept for the next showing.
#include "testutils.h"

#include "data/DataModule.h"
#include "pictures/PictureView.h"
#include "pictures/ScreenFit.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

namespace {

/// A window of either kind with a photograph-sized picture (larger than the screen both ways).
struct Shown {
    std::unique_ptr<DataModule> database; ///< the gallery's, never opened: the picture is given directly
    std::unique_ptr<ProgramWindow> window;
    PictureView* view = nullptr;
    ScreenFitAction* fit = nullptr;
    QMenu* menu = nullptr;
};

Shown make(const QString& kind, QSize pictureSize)
{
    Shown shown;
    if (kind == QLatin1String("full screen")) {
        auto* window = new FullScreenWindow;
        shown.window.reset(window);
        shown.view = window->pictureView;
        shown.fit = window->fitToScreenAction;
        shown.menu = window->pictureMenu;
    } else {
        shown.database = testutils::NewDataModule(QStringLiteral("sqlite"));
        auto* window = new GalleryWindow(*shown.database);
        shown.window.reset(window);
        shown.view = window->pictureView;
        shown.fit = window->fitToScreenAction;
        shown.menu = window->pictureMenu;
    }
    QImage picture(pictureSize, QImage::Format_RGB32);
    picture.fill(0xff336699);
    shown.view->setPicture(picture);
    return shown;
}

bool rememberedFit()
{
    return Settings::Value(ScreenFitAction::SettingKey(), false).toBool();
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings(Settings::Path(), QSettings::IniFormat).remove(ScreenFitAction::SettingKey()); }

    void fitIsSwitchedAndRemembered_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        for (const char* kind : {"full screen", "gallery"})
            for (const char* how : {"key", "menu"})
                QTest::addRow("%s, %s", kind, how) << QString::fromLatin1(kind) << QString::fromLatin1(how);
    }
    void fitIsSwitchedAndRemembered()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        const QSize photo(screen.width() * 4, screen.height() * 3); // wider than the screen's shape
        Shown shown = make(kind, photo);
        shown.window->show();
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        QVERIFY(shown.menu->actions().contains(shown.fit));
        QVERIFY(!shown.fit->shortcut().isEmpty());

        // Natural size first, one picture pixel per screen pixel.
        QCOMPARE(shown.view->zoom(), 1.0);
        QVERIFY(!shown.fit->isChecked());

        auto toggle = [&] {
            if (how == QLatin1String("key"))
                QTest::keyClick(shown.window.get(), Qt::Key_F);
            else
                shown.fit->trigger();
        };
        toggle();
        // The whole picture on the screen: it fits both ways and fills one of them.
        const QSize area = shown.view->viewport()->size();
        const QSize fitted = shown.view->shownSize();
        QVERIFY(shown.view->fitsWholePicture());
        QVERIFY(shown.fit->isChecked());
        QVERIFY2(fitted.width() <= area.width() && fitted.height() <= area.height(), "larger than the screen");
        QVERIFY(qAbs(fitted.width() - area.width()) <= 1);
        QVERIFY(rememberedFit());
        // Another picture is fitted too.
        QImage tall(QSize(screen.width(), screen.height() * 5), QImage::Format_RGB32);
        tall.fill(Qt::white);
        shown.view->setPicture(tall);
        QVERIFY(qAbs(shown.view->shownSize().height() - area.height()) <= 1);
        shown.window->close();

        // Remembered: the next window of either kind starts fitted.
        for (const QString& next : {QStringLiteral("full screen"), QStringLiteral("gallery")}) {
            Shown again = make(next, photo);
            again.window->show();
            QVERIFY(QTest::qWaitForWindowActive(again.window.get()));
            QVERIFY(again.view->fitsWholePicture());
            QVERIFY(again.fit->isChecked());
            again.window->close();
        }

        // And back to the natural size, remembered as well.
        shown.window->show();
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        toggle();
        QCOMPARE(shown.view->zoom(), 1.0);
        QVERIFY(!shown.view->fitsWholePicture());
        QVERIFY(!rememberedFit());
        shown.window->close();
    }

    void smallPictureIsNotEnlarged()
    {
        Shown shown = make(QStringLiteral("gallery"), QSize(120, 90));
        shown.window->show();
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        QTest::keyClick(shown.window.get(), Qt::Key_F);
        QVERIFY(shown.view->fitsWholePicture());
        QCOMPARE(shown.view->shownSize(), QSize(120, 90));
        shown.window->close();
    }

    void escapeCloses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("full screen") << QStringLiteral("full screen");
        QTest::newRow("gallery, playing") << QStringLiteral("gallery");
    }
    void escapeCloses()
    {
        QFETCH(QString, kind);
        Shown shown = make(kind, QSize(640, 480));
        auto* gallery = qobject_cast<GalleryWindow*>(shown.window.get());
        if (gallery) {
            gallery->slideshowTimer->setInterval(3600 * 1000);
            QTimer::singleShot(0, gallery->playButton, &QToolButton::click);
        }
        // Shown modally as the program shows it; Escape must end the modal loop.
        bool closedByEscape = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            if (QApplication::activeModalWidget() != shown.window.get())
                return;
            if (gallery && !gallery->slideshowTimer->isActive())
                return;
            poll.stop();
            QTest::keyClick(shown.window.get(), Qt::Key_Escape);
            closedByEscape = !shown.window->isVisible();
            if (!closedByEscape)
                shown.window->reject(); // keeps a failing test from hanging
        });
        poll.start(10);
        shown.window->ShowModal();
        QVERIFY(closedByEscape);
        if (gallery) // as the back button: the slideshow stops
            QVERIFY(!gallery->slideshowTimer->isActive());
    }
};

MORVANA_TEST_MAIN(TestScreenFit)
#include "test_screenfit.moc"
