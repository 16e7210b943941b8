// The gallery: moving through the listed pictures, the end flag, the slideshow from start to
// close, the buttons' layout, and a search result played in its own order.
#include "testutils.h"

#include "pictures/PictureBlob.h"
#include "pictures/PictureView.h"
#include "pictures/ScreenFit.h"
#include "pictures/GalleryWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>

namespace {

/// A picture of one colour, distinct for every record of the fixture.
QImage picture(QRgb colour)
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QSqlQuery query(DataModule& database)
{
    return QSqlQuery(QSqlDatabase::database(database.ConnectionName()));
}

void exec(QSqlQuery& q)
{
    if (!q.exec())
        qFatal("fixture statement failed: %s", qPrintable(q.lastError().text()));
}

/// Adds a picture record of `customer` with its stored picture; returns its id.
int addRecord(DataModule& database, int customer, const QString& date, const QString& description, const QImage* image)
{
    QSqlQuery q = query(database);
    q.prepare(QStringLiteral("insert into Image_info (Radif_customer, DDate, Description) values (?, ?, ?)"));
    q.addBindValue(customer);
    q.addBindValue(date);
    q.addBindValue(description);
    exec(q);
    const int id = q.lastInsertId().toInt();
    if (image) {
        QSqlQuery blob = query(database);
        blob.prepare(QStringLiteral("insert into Images (radif_info, fldfile) values (?, ?)"));
        blob.addBindValue(id);
        blob.addBindValue(PictureBlob::encode(*image));
        exec(blob);
    }
    return id;
}

void replaceStoredPicture(DataModule& database, int recordId, const QImage& image)
{
    QSqlQuery q = query(database);
    q.prepare(QStringLiteral("update Images set fldfile=? where radif_info=?"));
    q.addBindValue(PictureBlob::encode(image));
    q.addBindValue(recordId);
    exec(q);
}

/// Lists the records of a customer as the pictures window does.
void listCustomer(DataModule& database, int customer)
{
    Dataset* list = database.Query_imageinfo;
    list->Close();
    list->SetSql(QStringLiteral("select * from Image_info where radif_customer=:P1 Order By id"));
    list->ParamInt(QStringLiteral("P1"), customer);
    list->Open();
}

/// What the pictures window does before it shows the gallery.
void prepare(DataModule& database, GalleryWindow& gallery)
{
    gallery.startFromFirst(*database.Query_imageinfo);
}

QRgb shownColour(const GalleryWindow& gallery)
{
    return gallery.pictureView->picture().pixel(0, 0) | 0xff000000u;
}

constexpr QRgb kColours[] = {0xffc03020, 0xff20a040, 0xff2040c0, 0xffe0c000, 0xff8020a0};

} // namespace

class TestGallery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DataModule> m_dm;
    /// Customer 1: three pictures; customer 2: one picture.
    QList<int> m_three;
    QList<int> m_one;

private slots:
    void initTestCase()
    {
        m_dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        for (int i = 0; i < 3; ++i) {
            const QImage image = picture(kColours[i]);
            m_three << addRecord(*m_dm, 1, QStringLiteral("1392/01/0%1").arg(i + 1), QStringLiteral("r%1").arg(i),
                                 &image);
        }
        const QImage only = picture(kColours[3]);
        m_one << addRecord(*m_dm, 2, QStringLiteral("1392/02/01"), QStringLiteral("only"), &only);
    }

    void cleanupTestCase() { m_dm.reset(); }

    // One step a letter: F first, P previous, N next, L last (the moving buttons), S start, O stop,
    // B back, T a slideshow tick. After each step the trace notes the current row, "e" when the end
    // flag is set, "*" while the slideshow runs and "x" once the gallery has closed.
    void steps_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("trace");

        QTest::newRow("first") << 3 << "N N F"
                               << "2 3 1";
        QTest::newRow("previous on first") << 3 << "P"
                                           << "1";
        QTest::newRow("next on last") << 3 << "N N N N"
                                      << "2 3 3e 3e";
        QTest::newRow("last sets the end flag") << 3 << "L"
                                                << "3e";
        QTest::newRow("previous clears the end flag") << 3 << "L P P P"
                                                      << "3e 2 1 1";
        QTest::newRow("first clears the end flag") << 3 << "L F"
                                                   << "3e 1";
        QTest::newRow("one picture: next, last, previous, first") << 1 << "N L P F"
                                                                  << "1e 1e 1 1";
        QTest::newRow("three pictures played to the end") << 3 << "S T T T T"
                                                          << "1* 2* 3* 3e* 3ex";
        QTest::newRow("one picture played to the end") << 1 << "S T T"
                                                       << "1* 1e* 1ex";
        QTest::newRow("last then tick") << 3 << "L S T"
                                        << "3e 3e* 3ex";
        QTest::newRow("next on last while playing") << 3 << "S T T N T"
                                                    << "1* 2* 3* 3e* 3ex";
        QTest::newRow("first while playing starts over") << 3 << "S T T F T"
                                                         << "1* 2* 3* 1* 2*";
        QTest::newRow("moves do not stop the slideshow") << 3 << "S L P"
                                                         << "1* 3e* 2*";
        QTest::newRow("stop and start again") << 3 << "S T O S T"
                                              << "1* 2* 2 2* 3*";
        QTest::newRow("back while playing") << 3 << "S T B"
                                            << "1* 2* 2x";
        QTest::newRow("back while stopped") << 3 << "N B"
                                            << "2 2x";
    }

    void steps()
    {
        QFETCH(int, pictures);
        QFETCH(QString, script);
        QFETCH(QString, trace);
        const QList<int> ids = pictures == 3 ? m_three : m_one;
        listCustomer(*m_dm, pictures == 3 ? 1 : 2);

        GalleryWindow gallery(*m_dm);
        prepare(*m_dm, gallery);
        gallery.show();
        QVERIFY(gallery.isVisible());

        QStringList seen;
        for (const QString& step : script.split(u' ')) {
            switch (step.at(0).toLatin1()) {
            case 'F':
                gallery.firstButton->click();
                break;
            case 'P':
                gallery.previousButton->click();
                break;
            case 'N':
                gallery.nextButton->click();
                break;
            case 'L':
                gallery.lastButton->click();
                break;
            case 'S':
                gallery.playButton->click();
                break;
            case 'O':
                gallery.pauseButton->click();
                break;
            case 'B':
                gallery.backButton->click();
                break;
            case 'T':
                gallery.slideshowStep();
                break;
            default:
                QFAIL("unknown step");
            }
            Dataset* list = m_dm->Query_imageinfo;
            const int row = list->RecNo();
            QString state = QString::number(row);
            if (list->Eof())
                state += u'e';
            if (gallery.slideshowTimer->isActive())
                state += u'*';
            if (!gallery.isVisible())
                state += u'x';
            seen << state;

            // The picture shown and recordId always belong to the current row.
            QCOMPARE(gallery.recordId, ids.at(row - 1));
            const int colourIndex = pictures == 3 ? row - 1 : 3;
            QCOMPARE(shownColour(gallery), kColours[colourIndex]);
            // Start and stop share one place: exactly one of them is showing, stop while playing.
            QVERIFY(gallery.playButton->isHidden() != gallery.pauseButton->isHidden());
            if (gallery.isVisible())
                QCOMPARE(!gallery.pauseButton->isHidden(), gallery.slideshowTimer->isActive());
        }
        QCOMPARE(seen.join(u' '), trace);
    }

    /// The keys move as the buttons on their side do: next and last lie to the right. They reach
    /// the gallery through its picture (which would otherwise scroll) and through the window.
    void keysMoveLikeTheButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("trace"); // after each of three presses, from the second picture
        QTest::newRow("Right") << int(Qt::Key_Right) << 0 << "3 3e 3e";
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << "3 3e 3e";
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << "3 3e 3e";
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << "3 3e 3e";
        QTest::newRow("keypad Right") << int(Qt::Key_Right) << int(Qt::KeypadModifier) << "3 3e 3e";
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << "1 1 1";
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << "1 1 1";
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 0 << "1 1 1";
        QTest::newRow("Home") << int(Qt::Key_Home) << 0 << "1 1 1";
        QTest::newRow("End") << int(Qt::Key_End) << 0 << "3e 3e 3e";
        QTest::newRow("Shift+Right does not move") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << "2 2 2";
        QTest::newRow("a letter does not move") << int(Qt::Key_A) << 0 << "2 2 2";
        QTest::newRow("Escape is back") << int(Qt::Key_Escape) << 0 << "2x 2x 2x";
    }
    void keysMoveLikeTheButtons()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, trace);
        for (const bool toThePicture : {true, false}) {
            listCustomer(*m_dm, 1);
            GalleryWindow gallery(*m_dm);
            prepare(*m_dm, gallery);
            gallery.show();
            gallery.nextButton->click();
            // The slideshow runs on through the moves, as with the buttons.
            gallery.playButton->click();
            QWidget* target = toThePicture ? static_cast<QWidget*>(gallery.pictureView) : &gallery;
            QStringList seen;
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
                Dataset* list = m_dm->Query_imageinfo;
                QString state = QString::number(list->RecNo());
                if (list->Eof())
                    state += u'e';
                if (!gallery.isVisible())
                    state += u'x';
                seen << state;
                QCOMPARE(gallery.recordId, m_three.at(list->RecNo() - 1));
                QCOMPARE(shownColour(gallery), kColours[list->RecNo() - 1]);
                QCOMPARE(gallery.slideshowTimer->isActive(), gallery.isVisible());
            }
            QCOMPARE(seen.join(u' '), trace);
        }
    }

    void slideshowRunsOnItsClockUntilTheEnd()
    {
        listCustomer(*m_dm, 1);
        GalleryWindow gallery(*m_dm);
        QCOMPARE(gallery.slideshowTimer->interval(), 3000);
        QVERIFY(!gallery.slideshowTimer->isActive());
        QVERIFY(!gallery.playButton->isHidden());
        QVERIFY(gallery.pauseButton->isHidden());

        // The real modal showing, started with the start button and left to the timer (made
        // short here): it shows every picture and closes by itself at the end of the list.
        prepare(*m_dm, gallery);
        gallery.slideshowTimer->setInterval(1);
        QList<qint64> shown;
        connect(gallery.pictureView, &PictureView::pictureChanged, &gallery, [&] { shown << gallery.recordId; });
        QTimer::singleShot(0, gallery.playButton, &QToolButton::click);
        gallery.ShowModal();

        QCOMPARE(shown, (QList<qint64>{m_three[1], m_three[2], m_three[2]}));
        QVERIFY(!gallery.slideshowTimer->isActive());
        QCOMPARE(m_dm->Query_imageinfo->RecNo(), 3);
        QCOMPARE(gallery.recordId, m_three[2]);
        // Closing leaves start and stop as they were; the pictures window resets them.
        QVERIFY(gallery.playButton->isHidden());
        QVERIFY(!gallery.pauseButton->isHidden());
    }

    void pictureIsFetchedAgainOnEveryLoad()
    {
        const QImage first = picture(kColours[0]);
        const int id = addRecord(*m_dm, 5, QStringLiteral("1392/05/01"), QStringLiteral("changing"), &first);
        listCustomer(*m_dm, 5);
        GalleryWindow gallery(*m_dm);
        prepare(*m_dm, gallery);
        QCOMPARE(shownColour(gallery), kColours[0]);

        replaceStoredPicture(*m_dm, id, picture(kColours[4]));
        gallery.previousButton->click(); // previous on the first row: the same record, loaded again
        QCOMPARE(shownColour(gallery), kColours[4]);
        QCOMPARE(gallery.recordId, id);
    }

    void recordWithoutPictureKeepsThePreviousOne()
    {
        const QImage image = picture(kColours[1]);
        const int withPicture = addRecord(*m_dm, 6, QStringLiteral("1392/06/01"), QStringLiteral("a"), &image);
        const int without = addRecord(*m_dm, 6, QStringLiteral("1392/06/02"), QStringLiteral("b"), nullptr);
        listCustomer(*m_dm, 6);
        GalleryWindow gallery(*m_dm);
        prepare(*m_dm, gallery);
        QCOMPARE(gallery.recordId, withPicture);

        gallery.nextButton->click();
        QCOMPARE(gallery.recordId, without);
        QCOMPARE(shownColour(gallery), kColours[1]);
    }

    void searchResultPlaysInItsOwnOrder()
    {
        // Dates out of id order, and a record the search does not find.
        const int customer = 7;
        QList<int> ids;
        const QStringList dates = {"1393/03/01", "1393/01/01", "1393/09/09", "1393/02/01"};
        const QStringList descriptions = {"sea", "sea", "city", "sea"};
        for (int i = 0; i < dates.size(); ++i) {
            const QImage image = picture(kColours[i]);
            ids << addRecord(*m_dm, customer, dates[i], descriptions[i], &image);
        }
        Dataset* list = m_dm->Query_imageinfo;
        list->Close();
        list->SetSql(QStringLiteral("select * from Image_info where Radif_customer=:P1 "
                                    "and Description LIKE :P2 order by DDate"));
        list->ParamInt(QStringLiteral("P1"), customer);
        list->ParamText(QStringLiteral("P2"), QStringLiteral("sea%"));
        list->Open();

        GalleryWindow gallery(*m_dm);
        prepare(*m_dm, gallery);
        gallery.show();
        gallery.playButton->click();
        QList<qint64> played{gallery.recordId};
        while (gallery.isVisible()) {
            gallery.slideshowStep();
            if (gallery.isVisible())
                played << gallery.recordId;
        }
        // Each found record in the order of the result, the last one twice, never the others.
        QCOMPARE(played, (QList<qint64>{ids[1], ids[3], ids[0], ids[0]}));
    }

    void buttonLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("middle");
        QTest::newRow("even") << 1366 << 683;
        QTest::newRow("odd, half goes down to even") << 1365 << 682;
        QTest::newRow("odd, half goes up to even") << 1367 << 684;
    }

    void buttonLayout()
    {
        QFETCH(int, width);
        QFETCH(int, middle);
        GalleryWindow gallery(*m_dm);
        QCOMPARE(gallery.layoutDirection(), Qt::RightToLeft);
        gallery.resize(width, 700);
        gallery.activated();

        // Left edges, the same in the right-to-left window: back, first, previous, start and
        // stop in one place, next, last.
        const QList<QPair<QToolButton*, int>> expected
            = {{gallery.backButton, middle - 144},    {gallery.firstButton, middle - 96},
               {gallery.previousButton, middle - 48}, {gallery.playButton, middle},
               {gallery.pauseButton, middle},         {gallery.nextButton, middle + 48},
               {gallery.lastButton, middle + 96}};
        for (const auto& [button, left] : expected) {
            QCOMPARE(button->geometry(), QRect(left, 4, 41, 37));
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        }
    }

    void coversTheWorkAreaAtNaturalSize()
    {
        // A picture larger than the screen and one smaller: neither is scaled.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (const QSize size : {area.size() + QSize(500, 300), QSize(120, 90)}) {
            QImage large(size, QImage::Format_RGB32);
            large.fill(kColours[2]);
            const int id = addRecord(*m_dm, 8, QStringLiteral("1394/01/01"), QStringLiteral("big"), &large);
            Dataset* list = m_dm->Query_imageinfo;
            list->Close();
            list->SetSql(QStringLiteral("select * from Image_info where id=:P1"));
            list->ParamInt(QStringLiteral("P1"), id);
            list->Open();

            GalleryWindow gallery(*m_dm);
            prepare(*m_dm, gallery);
            gallery.show();
            QVERIFY(QTest::qWaitForWindowExposed(&gallery));
            QVERIFY(gallery.windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(gallery.geometry(), area);
            QCOMPARE(gallery.pictureView->geometry(), gallery.rect());
            QCOMPARE(gallery.pictureView->zoom(), 1.0);
            QCOMPARE(gallery.pictureView->shownSize(), size);
            // Its only menu entry switches to the whole picture.
            QCOMPARE(gallery.pictureView->contextMenu()->actions(), QList<QAction*>{gallery.fitToScreenAction});
            // The buttons lie on the picture, laid out when the gallery became active.
            QVERIFY(QTest::qWaitForWindowActive(&gallery));
            const int middle = area.width() / 2 + (area.width() % 2 && (area.width() / 2) % 2 ? 1 : 0);
            QCOMPARE(gallery.backButton->pos(), QPoint(middle - 144, 4));
            QVERIFY(gallery.backButton->isVisible());
            gallery.backButton->click();
        }
    }
};

MORVANA_TEST_MAIN(TestGallery)
#include "test_gallery.moc"
