// The pictures window's contact sheet: it follows the list (rows, current row, search) and moves
// it, the keys move through it right to left, Enter and a double-click open the current picture
// full screen, and small pictures are made upright, only for the items in view.

#include "OrientedPhoto.h"
#include "PictureWindowFixtures.h"
#include "pictures/ContactSheet.h"
#include "pictures/Thumbnails.h"
#include "widgets/DatasetGrid.h"

#include <QLineEdit>
#include <QToolButton>

using namespace fixtures;

namespace {
constexpr qint64 kCustomer = 1;

/// A picture of the record `index`: its own colour, so the sheet's item and the full-screen
/// picture can be told apart.
QColor colourOf(int index)
{
    return QColor::fromHsv((index * 37) % 360, 200, 230);
}

QColor middleOf(const QImage& picture)
{
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

bool near(QColor a, QColor b)
{
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
        && std::abs(a.blue() - b.blue()) < 12;
}
} // namespace

class TestContactSheet : public QObject
{
    Q_OBJECT
    std::unique_ptr<DataModule> m_dm;
    std::unique_ptr<PictureWindows> m_windows;
    QList<qint64> m_ids;

    PicturesWindow* window() { return m_windows->pictures.get(); }
    ContactSheet* sheet() { return window()->contactSheet; }
    Dataset* list() { return window()->records(); }

    /// `count` records of the test customer (dates 1400/01/01, 1400/01/02, ..., those from the
    /// eleventh on in 1401), the window open and its contact sheet shown.
    bool open(const QString& backend, int count)
    {
        m_dm = testutils::OpenedDataModule(backend);
        addCustomer(*m_dm, kCustomer);
        m_ids.clear();
        for (int i = 0; i < count; ++i)
            m_ids << addRecord(*m_dm, kCustomer,
                               QStringLiteral("%1/01/%2").arg(i < 10 ? 1400 : 1401).arg(i + 1, 2, 10, QLatin1Char('0')),
                               QStringLiteral("عکس %1").arg(i), colouredPicture(colourOf(i), QSize(60, 40)));
        m_windows = std::make_unique<PictureWindows>(*m_dm);
        window()->customerId = kCustomer;
        if (!showAndActivate(window()))
            return false;
        window()->contactSheetAction->trigger();
        return sheet()->isVisible() && sheet()->hasFocus();
    }

    QList<qint64> sheetIds()
    {
        QList<qint64> result;
        for (int row = 0; row < sheet()->model()->rowCount(); ++row)
            result << sheet()->model()->index(row, 0).data(Qt::UserRole + 1).toLongLong();
        return result;
    }

    /// The sheet's current item, the list's current row and the preview agree on `index`.
    void verifyCurrent(int index)
    {
        QCOMPARE(currentId(list()), m_ids.at(index));
        QCOMPARE(sheet()->currentIndex().row(), list()->RecNo() - 1);
        QCOMPARE(sheet()->selectionModel()->selectedIndexes().size(), 1);
        QVERIFY(near(middleColour(window()->preview), colourOf(index)));
    }

    /// Items in one row of the sheet.
    int columns()
    {
        const int top = sheet()->visualRect(sheet()->model()->index(0, 0)).top();
        int n = 0;
        while (n < sheet()->model()->rowCount() && sheet()->visualRect(sheet()->model()->index(n, 0)).top() == top)
            ++n;
        return n;
    }

private slots:
    void cleanup()
    {
        m_windows.reset();
        m_dm.reset();
    }

    void followsListAndSearch_data() { testutils::AddBackendRows(); }
    void followsListAndSearch()
    {
        QFETCH(QString, backend);
        QVERIFY(open(backend, 14));
        // In the list's place, with the same records in the same order.
        QVERIFY(window()->recordGrid->isHidden());
        QCOMPARE(sheet()->geometry(), window()->recordGrid->geometry());
        QCOMPARE(sheet()->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(sheetIds(), m_ids);
        QCOMPARE(sheet()->model()->index(2, 0).data().toString(), QStringLiteral("1400/01/03"));
        verifyCurrent(0);
        // The first item is at the top right.
        const QRect first = sheet()->visualRect(sheet()->model()->index(0, 0));
        const QRect second = sheet()->visualRect(sheet()->model()->index(1, 0));
        QVERIFY(first.left() > second.left());
        QCOMPARE(first.top(), second.top());

        // The list moves the sheet...
        list()->SetRecNo(4);
        verifyCurrent(3);
        // ...and a click on the sheet moves the list, and the preview.
        QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, {},
                          sheet()->visualRect(sheet()->model()->index(5, 0)).center());
        verifyCurrent(5);

        // A search leaves its hits on the sheet, the first one current.
        window()->searchEdit->setText(QStringLiteral("1401"));
        QTest::keyClick(window()->searchEdit, Qt::Key_Right);
        QCOMPARE(sheetIds(), m_ids.mid(10));
        QCOMPARE(sheet()->currentIndex().row(), 0);
        QCOMPARE(currentId(list()), m_ids.at(10));
        window()->searchEdit->clear();
        QTest::keyClick(window()->searchEdit, Qt::Key_Right);
        QCOMPARE(sheetIds(), m_ids);

        // Back to the list, at the row the sheet left.
        QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, {},
                          sheet()->visualRect(sheet()->model()->index(7, 0)).center());
        window()->contactSheetButton->click();
        QVERIFY(sheet()->isHidden());
        QVERIFY(window()->recordGrid->isVisible());
        QCOMPARE(window()->recordGrid->currentIndex().row(), 7);
        QVERIFY(!window()->contactSheetAction->isChecked());
    }

    void keys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected"); // -1: the last item; -2: one row down from start
        QTest::newRow("left is the next item, right to left") << 0 << QList<int>{Qt::Key_Left} << 1;
        QTest::newRow("right is the item before") << 2 << QList<int>{Qt::Key_Right} << 1;
        QTest::newRow("right on the first stays") << 0 << QList<int>{Qt::Key_Right} << 0;
        QTest::newRow("down is the next row") << 1 << QList<int>{Qt::Key_Down} << -2;
        QTest::newRow("up then down comes back") << 1 << QList<int>{Qt::Key_Down, Qt::Key_Up} << 1;
        QTest::newRow("end is the last") << 3 << QList<int>{Qt::Key_End} << -1;
        QTest::newRow("home is the first") << 20 << QList<int>{Qt::Key_Home} << 0;
    }
    void keys()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);
        QVERIFY(open(QStringLiteral("sqlite"), 25));
        list()->SetRecNo(start + 1);
        for (int key : keys)
            QTest::keyClick(sheet(), Qt::Key(key));
        const int wanted = expected == -1 ? int(m_ids.size()) - 1 : expected == -2 ? start + columns() : expected;
        QVERIFY(columns() > 1);
        verifyCurrent(wanted);
        QVERIFY(sheet()->visualRect(sheet()->currentIndex()).intersects(sheet()->viewport()->rect()));
    }

    /// Several items selected on the sheet are what "print" prints, in the list's order; with the
    /// list shown, the selected record alone.
    void severalSelectedForPrinting()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 8));
        auto centre = [&](int row) { return sheet()->visualRect(sheet()->model()->index(row, 0)).center(); };
        QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, {}, centre(3));
        QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(1));
        QCOMPARE(window()->recordsToPrint(), (QList<qint64>{m_ids[1], m_ids[3]}));
        QCOMPARE(currentId(list()), m_ids[1]);
        QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, {}, centre(5));
        QTest::keyClick(sheet(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(window()->recordsToPrint(), (QList<qint64>{m_ids[5], m_ids[6]}));
        window()->contactSheetAction->trigger();
        QCOMPARE(window()->recordsToPrint(), QList<qint64>{m_ids[6]});
    }

    void opensFullScreen_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("doubleClick");
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::addRow("%s: enter", qPrintable(backend)) << backend << false;
            QTest::addRow("%s: double-click", qPrintable(backend)) << backend << true;
        }
    }
    void opensFullScreen()
    {
        QFETCH(QString, backend);
        QFETCH(bool, doubleClick);
        QVERIFY(open(backend, 6));
        QColor shown;
        const QPointer<QTimer> guard = whenModal(fullScreenWindow, [&] {
            shown = middleColour(fullScreenWindow->pictureView);
            // The full-screen keys move the list the sheet shows.
            QTest::keyClick(fullScreenWindow, Qt::Key_PageDown);
            fullScreenWindow->reject();
        });
        const QModelIndex item = sheet()->model()->index(4, 0);
        if (doubleClick) {
            const QPoint centre = sheet()->visualRect(item).center();
            QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(sheet()->viewport(), Qt::LeftButton, {}, centre);
        } else {
            QTest::mouseClick(sheet()->viewport(), Qt::LeftButton, {}, sheet()->visualRect(item).center());
            QTest::keyClick(sheet(), Qt::Key_Return);
        }
        delete guard.data();
        QVERIFY(near(shown, colourOf(4)));
        // Back on the sheet at the record the full-screen window moved to.
        verifyCurrent(5);
    }

    /// Small pictures are made for the items in view only, read in one batch, each of its own
    /// record; the ones not in view are read when they come into view.
    void thumbnailsInViewOnly()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 60));
        QList<qint64> read;
        sheet()->setSource([&](const QList<qint64>& ids) {
            read += ids;
            return Thumbnails::sourcesOf(*m_dm, ids);
        });
        sheet()->forgetThumbnails();
        const QList<int> visible = sheet()->visibleRows();
        QVERIFY(!visible.isEmpty());
        QVERIFY(visible.size() < 30);
        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(visible.begin(), visible.end(), [&](int row) { return sheet()->hasThumbnail(row); });
        }));
        QCOMPARE(read.size(), visible.size());
        for (int row : visible) {
            QVERIFY(read.contains(m_ids.at(row)));
            const QImage thumbnail = sheet()->model()->index(row, 0).data(Qt::DecorationRole).value<QImage>();
            QCOMPARE(thumbnail.size(), QSize(60, 40)); // never enlarged
            QVERIFY(near(middleOf(thumbnail), colourOf(row)));
        }
        // The last item comes into view: its picture is read then, once.
        QTest::keyClick(sheet(), Qt::Key_End);
        QVERIFY(QTest::qWaitFor([&] { return sheet()->hasThumbnail(int(m_ids.size()) - 1); }));
        QCOMPARE(read.count(m_ids.last()), 1);
        QVERIFY(read.size() < m_ids.size());
    }

    /// A small picture is upright and fitted, from a stored JPEG (a preview) or from a picture
    /// blob keeping the camera's file, whatever the orientation tag.
    void thumbnailUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("asBlob");
        for (int orientation = 1; orientation <= 8; ++orientation) {
            QTest::addRow("jpeg, orientation %d", orientation) << orientation << false;
            QTest::addRow("original blob, orientation %d", orientation) << orientation << true;
        }
    }
    void thumbnailUpright()
    {
        QFETCH(int, orientation);
        QFETCH(bool, asBlob);
        // Large enough to be reduced: the quarters of oriented::upright(), 20 times as large.
        const QImage upright = oriented::upright().scaled(960, 640);
        const QByteArray jpeg = oriented::jpeg(orientation, upright);
        const QByteArray bytes = asBlob ? PictureBlob::encodeOriginal(jpeg, upright.size()) : jpeg;
        const QImage thumbnail = Thumbnails::decode(bytes, ContactSheet::kThumbnailBox);
        QCOMPARE(thumbnail.size(), upright.size().scaled(ContactSheet::kThumbnailBox, Qt::KeepAspectRatio));
        QVERIFY(oriented::looksUpright(thumbnail.scaled(oriented::upright().size())));
        // A damaged blob gives no picture.
        if (asBlob)
            QVERIFY(Thumbnails::decode(bytes.left(bytes.size() - 100), ContactSheet::kThumbnailBox).isNull());
    }
};

MORVANA_TEST_MAIN(TestContactSheet)
#include "test_contactsheet.moc"
