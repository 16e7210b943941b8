// The pictures window: the list and its preview, the date-then-description search, the grid's
// navigation keys, new / edit / delete with the remembered position (the delete in one
// transaction), the gallery, full screen and export, an empty list, reopening.

#include "HostilePictures.h"
#include "OrientedPhoto.h"
#include "PictureWindowFixtures.h"
#include "pictures/PictureRecords.h"
#include "widgets/DatasetGrid.h"
#include "data/DatabaseError.h"
#include "pictures/PictureExport.h"
#include "pictures/PictureFile.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "shell/StartValues.h"
#include "testutils.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

using namespace fixtures;
using namespace Qt::StringLiterals;

namespace {
// The exact text the delete confirmation must carry: deletePosition compares the shown message
// against it character for character, and failedDeleteKeepsRecordAndPicture spells the same text
// out, so both change together.
const QString kDeleteQuestion = QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟");
// The customer every test opens the window on; kOtherCustomer owns one record so the tests can see
// that listing, searching and deleting never reach beyond the current customer.
constexpr qint64 kCustomer = 1;
constexpr qint64 kOtherCustomer = 2;

/// The records of the test customer, in the order they are stored, and one of another customer.
struct Sample {
    // Date text as the window shows it; the search rows depend on these prefixes, e.g. "1392/0"
    // hits the first two samples and "1401" the fourth and fifth.
    const char* date;
    // Description text; several carry a digit, a percent sign, an apostrophe or an underscore so
    // the search rows can check which characters act as wildcards and which are plain text.
    const char* description;
    // The single colour the sample's picture is filled with; previews are identified by their
    // middle pixel against it.
    QColor colour;
};
// The order here is the stored order: m_ids[i] is the id of kSamples[i], and search_data,
// navigationKeys_data and colourOf index into this list, so inserting or reordering samples shifts
// every expected index.
const QList<Sample> kSamples = {
    {"1392/01/05", "عروسی", Qt::red},        {"1392/09/30", "تولد", Qt::green}, {"1393/02/01", "1392 آلبوم", Qt::blue},
    {"1401/11/11", "50% تخفيف", Qt::yellow}, {"1401/12/12", "it's", Qt::cyan},  {"1402/03/03", "a_b", Qt::magenta},
};

// The backends for the data-driven rows: SQLite always, PostgreSQL only when a server answers, so
// row names carry the backend they ran on.
QStringList backends()
{
    QStringList list{QStringLiteral("sqlite")};
    if (testutils::PostgresAvailable())
        list << QStringLiteral("postgresql");
    return list;
}
} // namespace

// Each test function calls open() for a fresh database and fresh windows; cleanup() discards them
// after every function, windows first.
class TestPicturesWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<DataModule> m_dm;
    // Owns the windows built over m_dm, the pictures window among them; it must be reset before
    // m_dm is replaced or destroyed.
    std::unique_ptr<PictureWindows> m_windows;
    QList<qint64> m_ids; ///< ids of the stored samples, in order
    // Set only when open() stores at least one sample; with a count of zero it keeps whatever
    // value it had.
    qint64 m_otherId = 0;

    // Valid only between a successful open() and cleanup(), since m_windows is empty otherwise.
    PicturesWindow* window() { return m_windows->pictures.get(); }
    // The window's own dataset, distinct from the data module's Query_imageinfo, as
    // listIsTheWindowsOwn checks.
    Dataset* list() { return window()->records(); }

    /// A fresh database with the first `count` samples of the test customer and one record of
    /// another customer, then the window opened on the test customer.
    bool open(const QString& backend, int count = int(kSamples.size()))
    {
        // The windows go before their data module, as in the program: the pictures window's
        // background previews stop and close their connection before the database is made anew.
        m_windows.reset();
        // A new, empty database for this backend; nothing from an earlier test function survives.
        m_dm = testutils::OpenedDataModule(backend);
        // Both customers exist before any record refers to one of them.
        addCustomer(*m_dm, kCustomer);
        addCustomer(*m_dm, kOtherCustomer);
        m_ids.clear();
        for (int i = 0; i < count; ++i) {
            const Sample& s = kSamples.at(i);
            // m_ids grows in sample order, so after the loop m_ids[i] belongs to kSamples[i].
            m_ids << addRecord(*m_dm, kCustomer, QString::fromUtf8(s.date), QString::fromUtf8(s.description),
                               colouredPicture(s.colour));
            // The other customer's record is stored right after the first sample, so it exists
            // whenever count is at least one.
            if (i == 0)
                m_otherId = addRecord(*m_dm, kOtherCustomer, QStringLiteral("1392/01/01"), QStringLiteral("عروسی"),
                                      colouredPicture(Qt::gray));
        }
        // The windows are made only after the data is in place, so their first load sees every
        // record.
        m_windows = std::make_unique<PictureWindows>(*m_dm);
        // customerId must be set before the window is shown, because showing loads that customer's
        // list (reopenForAnotherCustomer relies on the same).
        window()->customerId = kCustomer;
        // False when the window cannot be shown and activated; callers wrap open() in QVERIFY so
        // that ends the test function.
        return showAndActivate(window());
    }

    /// Clicks the grid cell of row `row` (0-based).
    void clickRow(int row)
    {
        // Clicks column 1, the description, at the cell's centre; row is 0-based while RecNo is
        // 1-based, so clickRow(3) makes RecNo 4.
        DatasetGrid* grid = window()->recordGrid;
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    /// The colour of the sample whose record is `id` (invalid for an unknown id).
    QColor colourOf(qint64 id) const
    {
        // indexOf gives -1 for an id not among the samples, such as a record added during a test,
        // and that yields an invalid QColor which matches no sample.
        const int index = int(m_ids.indexOf(id));
        return index < 0 ? QColor() : kSamples.at(index).colour;
    }

    // The sample pictures are one colour each, so the middle pixel is enough to tell which
    // record's picture is shown.
    QColor previewColour() { return middleColour(window()->preview); }

    /// The previewed picture is the current record's, and shownRecordId names it.
    void verifyPreviewShowsCurrent()
    {
        // The preview must be visible first; a hidden preview would make the id and colour checks
        // meaningless.
        QVERIFY(!window()->preview->isHidden());
        QCOMPARE(window()->shownRecordId, currentId(list()));
        // Ties the three together: the current row, the id the window says it shows, and the
        // colour actually painted.
        QCOMPARE(previewColour(), colourOf(window()->shownRecordId));
    }

    /// Writes a picture file; returns its path.
    static QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        // The path is returned even when the file cannot be opened; tests that want a missing file
        // build the path with filePath instead.
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    // Encodes into memory rather than a file, so the exact bytes can later be compared with the
    // original kept in the database.
    static QByteArray pngOf(const QImage& picture)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    /// Picture records and picture rows agree: every record of the customer has exactly one
    /// picture that decodes, and no picture is without its record.
    void verifyRecordsAndPicturesAgree()
    {
        // First, no picture row may point at a record id that no longer exists.
        QCOMPARE(scalar(*m_dm,
                        QStringLiteral("select count(*) from Images where radif_info not in "
                                       "(select id from Image_info)"))
                     .toInt(),
                 0);
        // The query runs on the data module's own connection, found by name, so it sees the same
        // database the window writes.
        QSqlQuery query(QSqlDatabase::database(m_dm->ConnectionName()));
        // The left join counts a record with no picture as 0, so both a missing and a doubled
        // picture fail the compare below.
        QVERIFY(query.exec(QStringLiteral("select i.id, count(p.id) from Image_info i left join Images p "
                                          "on p.radif_info = i.id group by i.id")));
        while (query.next())
            QCOMPARE(query.value(1).toInt(), 1);
        // Every stored blob must decode as a picture blob, whatever storage setting wrote it.
        QVERIFY(query.exec(QStringLiteral("select fldfile from Images")));
        while (query.next())
            QVERIFY(PictureBlob::decode(query.value(0).toByteArray()));
    }

private slots:
    // Clears the storage setting that addSeveral and bothKindsInOneArchive change, so the next
    // function starts from the default; windows go before the data module, as in open().
    void cleanup()
    {
        Settings::SetValue(QStringLiteral("Pictures/Storage"), QString());
        m_windows.reset();
        m_dm.reset();
    }

    // Pixel sizes of the form are fixed values; any change to the window's geometry must be
    // matched here.
    void layout()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        PicturesWindow* w = window();
        QCOMPARE(w->size(), QSize(947, 428));
        QCOMPARE(w->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w->windowTitle(), QStringLiteral("مديريت عکس"));
        QCOMPARE(w->searchEdit->width(), 633);
        QCOMPARE(w->recordGrid->size(), QSize(529, 325));
        QCOMPARE(w->preview->size(), QSize(361, 310));
        QCOMPARE(w->preview->parentWidget(), w->previewFrame);
        QCOMPARE(w->preview->contextMenu(), w->pictureMenu);
        // The preview's context menu holds exactly these three entries, in this order.
        QCOMPARE(w->pictureMenu->actions(),
                 (QList<QAction*>{w->saveAsFileAction, w->menuSeparator, w->fullScreenAction}));
        QVERIFY(w->menuSeparator->isSeparator());
        QCOMPARE(w->saveAsFileAction->text(), QStringLiteral("ذخيره بصورت فايل"));
        QCOMPARE(w->fullScreenAction->text(), QStringLiteral("نمايش تصوير بصورت تمام صفحه"));

        QHeaderView* header = w->recordGrid->horizontalHeader();
        QCOMPARE(header->count(), 2);
        QCOMPARE(w->recordGrid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("تاريخ"));
        QCOMPARE(w->recordGrid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("توضيحات"));
        // Column widths in pixels, 103 for the date and 398 for the description.
        QCOMPARE(header->sectionSize(0), 103);
        QCOMPARE(header->sectionSize(1), 398);

        // Right to left: the label, the search box, then the buttons in their order; the grid on
        // the right, the preview's frame on the left.
        const QList<QToolButton*> buttons{w->newPictureButton, w->editPictureButton, w->deletePictureButton,
                                          w->galleryButton, w->backButton};
        const QStringList tips{QStringLiteral("عکس جديد"), QStringLiteral("اصلاح عکس"), QStringLiteral("حذف عکس"),
                               QStringLiteral("گالري"), QStringLiteral("بازگشت")};
        // In right-to-left layout the label sits to the right of the search box, i.e. at a larger
        // x.
        QVERIFY(w->searchLabel->x() > w->searchEdit->x());
        // Each following button must lie left of the widget before it, starting from the search
        // box.
        int right = w->searchEdit->x();
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->toolTip(), tips[i]);
            QCOMPARE(buttons[i]->size(), QSize(41, 33));
            QVERIFY2(buttons[i]->x() < right, qPrintable(buttons[i]->objectName()));
            QVERIFY(!buttons[i]->icon().isNull());
            right = buttons[i]->x();
        }
        QVERIFY(w->recordGrid->x() > w->previewFrame->x());
        // Each control must be reachable by its objectName; escapeIsTheBackButton looks widgets up
        // as "recordGrid", "searchEdit" and "preview".
        for (QWidget* control :
             std::initializer_list<QWidget*>{w->searchLabel, w->searchEdit, w->recordGrid, w->previewFrame, w->preview})
            QVERIFY(w->findChild<QWidget*>(control->objectName()) == control);
        // After showing, focus lands on the grid; waited for because activation arrives through
        // the event loop.
        QVERIFY(QTest::qWaitFor([w] { return w->recordGrid->hasFocus(); }));
        // Adding several pictures is offered in the list's context menu; the search label keeps
        // its room.
        QCOMPARE(w->recordGrid->actions(), QList<QAction*>{w->addSeveralAction});
        QCOMPARE(w->recordGrid->contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(w->addSeveralAction->text(), QStringLiteral("افزودن چند عکس"));
        // The label is at least as wide as it asks to be, so its text is not cut.
        QVERIFY(w->searchLabel->width() >= w->searchLabel->sizeHint().width());
    }

    // One row per available backend, under the "backend" column.
    void listAndPreview_data() { testutils::AddBackendRows(); }
    void listAndPreview()
    {
        QFETCH(QString, backend);
        QVERIFY(open(backend));
        // Only the customer's records, ascending by id, the first current and shown.
        QCOMPARE(ids(list()), m_ids);
        QCOMPARE(window()->recordGrid->model()->rowCount(), int(m_ids.size()));
        // RecNo counts from 1 while the grid's row counts from 0; both name the first row here.
        QCOMPARE(list()->RecNo(), 1);
        QCOMPARE(window()->recordGrid->currentIndex().row(), 0);
        QCOMPARE(window()->recordGrid->model()->index(0, 0).data().toString(), QStringLiteral("1392/01/05"));
        QCOMPARE(window()->recordGrid->model()->index(0, 1).data().toString(), QStringLiteral("عروسی"));
        verifyPreviewShowsCurrent();
        // The picture is fitted: its whole height fills the preview.
        QCOMPARE(window()->preview->shownSize().height(), 310);

        // A click on a cell shows that record's picture.
        clickRow(3);
        // clickRow(3) is 0-based, so RecNo becomes 4.
        QCOMPARE(list()->RecNo(), 4);
        verifyPreviewShowsCurrent();
    }

    /// The window's list is its own: statements run elsewhere (the data module's datasets, a
    /// picture stored through the store) leave its rows, current row and preview alone.
    void listIsTheWindowsOwn()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        clickRow(2);
        QCOMPARE(list()->RecNo(), 3);
        // The window must hold a dataset of its own, or the data module's loads below would move
        // it.
        QVERIFY(list() != m_dm->Query_imageinfo);
        // Loads the other customer's records into the data module's dataset, the way other windows
        // use it.
        PictureRecords(*m_dm).loadList(*m_dm->Query_imageinfo, kOtherCustomer);
        // A picture stored through the store, not through the window, for the test customer.
        PictureRecords(*m_dm).addPicture(kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("تازه"),
                                         PictureBlob::encode(colouredPicture(Qt::black)));
        // The data module's dataset now holds just the other customer's record.
        QCOMPARE(ids(m_dm->Query_imageinfo), QList<qint64>{m_otherId});
        // The window's list did not reload: the record just stored is not in it and row 3 stays
        // current.
        QCOMPARE(ids(list()), m_ids);
        QCOMPARE(list()->RecNo(), 3);
        QCOMPARE(window()->recordGrid->currentIndex().row(), 2);
        verifyPreviewShowsCurrent();
    }

    void emptyList()
    {
        // A count of zero stores no sample and no record of the other customer.
        QVERIFY(open(QStringLiteral("sqlite"), 0));
        QVERIFY(list()->IsEmpty());
        QVERIFY(window()->preview->isHidden());
        QVERIFY(!window()->preview->hasPicture());

        // Edit, delete and gallery do nothing: no window, no message.
        MessageBoxes::Seam seam;
        bool opened = false;
        // whenModal returns a timer guard; those kept here are deleted afterwards so a dialog that
        // never opened cannot trigger the reaction later. Deleting a QPointer already cleared does
        // nothing.
        QList<QPointer<QTimer>> guards;
        for (QDialog* dialog : std::initializer_list<QDialog*>{pictureEditor, galleryWindow})
            guards << whenModal(dialog, [&opened, dialog] {
                opened = true;
                dialog->reject();
            });
        window()->editPictureButton->click();
        window()->deletePictureButton->click();
        window()->galleryButton->click();
        // Gives any dialog that was queued to open a chance to appear before the checks.
        QTest::qWait(50);
        for (const QPointer<QTimer>& guard : guards)
            delete guard.data();
        QVERIFY(!opened);
        QVERIFY(seam.shown.isEmpty());

        // New picture opens the empty editor.
        bool editorEmpty = false;
        // The reaction is scheduled before the click, since the click blocks in the editor's modal
        // loop until the editor closes.
        whenModal(pictureEditor, [&] {
            // An empty editor: no description, no picture view, adding mode and no file chosen
            // yet.
            editorEmpty = pictureEditor->descriptionEdit->text().isEmpty() && pictureEditor->pictureView->isHidden()
                && pictureEditor->mode == PictureEditor::Mode::Adding && pictureEditor->picturesChosen == 0;
            pictureEditor->backButton->click();
        });
        window()->newPictureButton->click();
        QVERIFY(editorEmpty);
        QVERIFY(window()->preview->isHidden());
    }

    void search_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected"); // indexes into kSamples
        // The rules these rows encode: the text is trimmed, matched first as a date prefix and
        // only when no date matches against descriptions, with Persian and Arabic-Indic digits
        // read as ASCII ones. For example "1392" hits samples 0 and 1 by date, so sample 2, whose
        // description begins with 1392, is left out.
        for (const QString& backend : backends()) {
            // Returns a pointer to the new row so each line below can stream its values with
            // *row(...).
            auto row = [&](const char* name) { return &QTest::addRow("%s: %s", qPrintable(backend), name); };
            *row("empty text lists everything") << backend << "" << QList<int>{0, 1, 2, 3, 4, 5};
            *row("date prefix, months 01-09") << backend << "1392/0" << QList<int>{0, 1};
            *row("a date hit never looks at descriptions") << backend << "1392" << QList<int>{0, 1};
            *row("blanks around are trimmed") << backend << "  1393 " << QList<int>{2};
            *row("description, this customer's only") << backend << "عروس" << QList<int>{0};
            *row("underscore is a wildcard") << backend << "_392" << QList<int>{0, 1};
            *row("percent is a wildcard") << backend << "14%/12" << QList<int>{4};
            *row("apostrophe is a character") << backend << "it's" << QList<int>{4};
            *row("percent in a description") << backend << "50%" << QList<int>{3};
            *row("no hit at all") << backend << "zzz" << QList<int>{};
            *row("persian digits in a date") << backend << "۱۳۹۲/۰" << QList<int>{0, 1};
            *row("arabic-indic digits in a date") << backend << "١٤٠١" << QList<int>{3, 4};
            *row("both kinds and ascii mixed") << backend << "۱٤0۱/۱۲" << QList<int>{4};
            *row("persian digits find ascii ones in a description") << backend << "۱۳۹۲ آ" << QList<int>{2};
        }
    }
    void search()
    {
        QFETCH(QString, backend);
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        QVERIFY(open(backend));

        // Any key released in the box searches, also one that does not change the text.
        window()->searchEdit->setText(text);
        QTest::keyClick(window()->searchEdit, Qt::Key_Right);

        QList<qint64> wanted;
        for (int index : expected)
            wanted << m_ids.at(index);
        // Sorted because only the set of hits is checked; wanted is already ascending since m_ids
        // is.
        QList<qint64> found = ids(list());
        std::sort(found.begin(), found.end());
        QCOMPARE(found, wanted);
        QCOMPARE(window()->recordGrid->model()->rowCount(), int(wanted.size()));
        // The preview shows the first hit, or nothing when there is none.
        if (wanted.isEmpty())
            QVERIFY(window()->preview->isHidden());
        else
            verifyPreviewShowsCurrent();
    }

    // Each row pairs a description as stored with the text typed in the search box, and says
    // whether the typed text must find the record.
    void descriptionInEverySpelling_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        for (const QString& backend : backends()) {
            auto row = [&](const char* name) { return &QTest::addRow("%s: %s", qPrintable(backend), name); };
            *row("stored on the older keyboard") << backend << u"عكس عروسي"_s << u"عکس عروسی"_s << true;
            *row("typed on the older keyboard") << backend << u"عکس عروسی"_s << u"عكس عروس"_s << true;
            *row("zwnj, madda and diacritics") << backend << u"نیم\u200Cرخ آتلیه مُدل"_s << u"نیمرخ اتلیه مدل"_s << true;
            *row("digits of another script") << backend << u"البوم ۱۴۰۲"_s << u"البوم 14"_s << true;
            *row("latin case") << backend << u"Studio"_s << u"stu"_s << true;
            *row("wildcard among keys") << backend << u"عكس پرسنلي"_s << u"%پرسنلی"_s << true;
            *row("teh is not teh marbuta") << backend << u"هدیة"_s << u"هدیت"_s << false;
        }
    }
    void descriptionInEverySpelling()
    {
        QFETCH(QString, backend);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        // One sample only, whose date does not begin with any of the typed texts, so only the
        // added record can be found.
        QVERIFY(open(backend, 1));
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1403/01/01"), stored, colouredPicture(Qt::red));
        window()->searchEdit->setText(typed);
        QTest::keyClick(window()->searchEdit, Qt::Key_Right);
        // Any hit must be exactly the record added here.
        QCOMPARE(ids(list()), found ? QList<qint64>{id} : QList<qint64>{});
        // The grid shows the description as it was stored, not a normalised spelling.
        if (found) // the description as it is stored
            QCOMPARE(window()->recordGrid->model()->index(0, 1).data().toString(), stored);
    }

    void enterInSearchBoxShowsFirstHit()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        window()->searchEdit->setFocus();
        window()->searchEdit->setText(QStringLiteral("1401"));
        QTest::keyClick(window()->searchEdit, Qt::Key_End);
        // The press moves the focus to the grid, which then gets the release.
        QTest::keyPress(window()->searchEdit, Qt::Key_Return);
        // The Return press alone moves focus to the grid.
        QCOMPARE(QApplication::focusWidget(), window()->recordGrid);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        // "1401" hits the fourth and fifth samples.
        QCOMPARE(list()->RecordCount(), 2);
        // Either hit may be current, so both are accepted; the preview must show whichever it is.
        QVERIFY(window()->shownRecordId == m_ids[3] || window()->shownRecordId == m_ids[4]);
        verifyPreviewShowsCurrent();
    }

    void navigationKeys_data()
    {
        // Setup for every row: row 4 is current. With six rows, Page Up and Page Down reach the
        // first and the last row, while Return, Left, Right and a letter no row starts with leave
        // row 4 where it is.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row"); // current row (1-based) afterwards
        QTest::addColumn<int>("preview"); // row whose picture shows afterwards
        // Before each key: row 2 was clicked (its picture shows), then the list moved to row 4 by
        // code, as the gallery moves it: the preview followed.
        QTest::newRow("Down") << int(Qt::Key_Down) << 5 << 5;
        QTest::newRow("Up") << int(Qt::Key_Up) << 3 << 3;
        QTest::newRow("Home") << int(Qt::Key_Home) << 1 << 1;
        QTest::newRow("End") << int(Qt::Key_End) << 6 << 6;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 1 << 1;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 6 << 6;
        QTest::newRow("Enter") << int(Qt::Key_Return) << 4 << 4;
        QTest::newRow("Left") << int(Qt::Key_Left) << 4 << 4;
        QTest::newRow("Right") << int(Qt::Key_Right) << 4 << 4;
        QTest::newRow("a letter no row starts with") << int(Qt::Key_Z) << 4 << 4;
        // The grid's own search by the first letters moves to the description "a_b".
        QTest::newRow("a letter a description starts with") << int(Qt::Key_A) << 6 << 6;
    }
    void navigationKeys()
    {
        QFETCH(int, key);
        QFETCH(int, row);
        QFETCH(int, preview);
        QVERIFY(open(QStringLiteral("sqlite")));
        // Row 2 is clicked first so the preview shows a picture other than row 4's before the list
        // moves by code.
        clickRow(1);
        QCOMPARE(window()->shownRecordId, m_ids[1]);
        // A move by code, not by the grid; the grid's current row and the preview must follow it.
        list()->SetRecNo(4);
        QCOMPARE(window()->recordGrid->currentIndex().row(), 3);
        verifyPreviewShowsCurrent();

        // The key goes to the grid, which may move the list through its own handling.
        QTest::keyClick(window()->recordGrid, Qt::Key(key));
        QCOMPARE(list()->RecNo(), row);
        // preview is 1-based, hence the -1 into m_ids and kSamples.
        QCOMPARE(window()->shownRecordId, m_ids[preview - 1]);
        QCOMPARE(previewColour(), kSamples[preview - 1].colour);
    }

    void newPicture_data() { testutils::AddBackendRows(); }
    void newPicture()
    {
        QFETCH(QString, backend);
        // Two samples, so the added record becomes row 3.
        QVERIFY(open(backend, 2));
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("new.png"));
        QVERIFY(colouredPicture(Qt::darkCyan, QSize(64, 48)).save(path));

        // A cancelled add leaves the list and the preview as they were.
        clickRow(1);
        // The back button closes the editor without storing anything.
        whenModal(pictureEditor, [] { pictureEditor->backButton->click(); });
        window()->newPictureButton->click();
        QCOMPARE(ids(list()), m_ids);
        QCOMPARE(list()->RecNo(), 2);
        verifyPreviewShowsCurrent();

        // An add while a search shows no row: the whole list comes back with the new record
        // current and shown.
        window()->searchEdit->setText(QStringLiteral("zzz"));
        QTest::keyClick(window()->searchEdit, Qt::Key_Z);
        QVERIFY(list()->IsEmpty());
        whenModal(pictureEditor, [&] {
            pictureEditor->descriptionEdit->setText(QStringLiteral("تازه"));
            // Replaces the file dialog with a fixed path, so choosing a file needs no user.
            pictureEditor->choosePictureFile = [path] { return path; };
            pictureEditor->openFileButton->click();
            pictureEditor->saveButton->click();
        });
        window()->newPictureButton->click();
        // Saving closes the editor before newPictureButton's click returns.
        QVERIFY(!pictureEditor->isVisible());
        const QList<qint64> now = ids(list());
        QCOMPARE(now.size(), 3);
        // The old records keep their order and the new one comes last, as row 3.
        QCOMPARE(now.mid(0, 2), m_ids);
        QCOMPARE(list()->RecNo(), 3);
        QCOMPARE(window()->shownRecordId, now.last());
        QCOMPARE(previewColour(), QColor(Qt::darkCyan));
        QCOMPARE(window()->recordGrid->model()->rowCount(), 3);
        QCOMPARE(window()->recordGrid->currentIndex().row(), 2);
    }

    void editPosition_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("search"); // empty: no search before the edit
        // With a search, row 2 of the "1401" hits is the fifth sample.
        QTest::addColumn<int>("row"); // row of the shown list to edit (1-based)
        QTest::addColumn<bool>("save");
        for (const QString& backend : backends()) {
            QTest::addRow("%s: third record saved", qPrintable(backend)) << backend << "" << 3 << true;
            // The remembered position refers to the list as it was shown.
            QTest::addRow("%s: search result, back", qPrintable(backend)) << backend << "1401" << 2 << false;
            QTest::addRow("%s: search result, saved", qPrintable(backend)) << backend << "1401" << 2 << true;
        }
    }
    void editPosition()
    {
        QFETCH(QString, backend);
        QFETCH(QString, search);
        QFETCH(int, row);
        QFETCH(bool, save);
        QVERIFY(open(backend));
        // Sets today's date so the saved record's DDate can be compared below.
        StartValues values = startValues();
        values.today = QStringLiteral("1403/05/12");
        setStartValues(values);
        if (!search.isEmpty()) {
            window()->searchEdit->setText(search);
            QTest::keyClick(window()->searchEdit, Qt::Key_End);
        }
        clickRow(row - 1);
        // The record that will be edited, taken after the click moved the list.
        const qint64 edited = currentId(list());
        const QString oldDescription = list()->FieldText(QStringLiteral("Description"));

        QString shownDescription;
        QColor shownColour;
        bool editMode = false;
        whenModal(pictureEditor, [&] {
            shownDescription = pictureEditor->descriptionEdit->text();
            shownColour = middleColour(pictureEditor->pictureView);
            editMode = pictureEditor->mode == PictureEditor::Mode::Editing && pictureEditor->picturesChosen == 1
                && !pictureEditor->pictureView->isHidden();
            // Blanks around the text; a saved description is expected trimmed.
            pictureEditor->descriptionEdit->setText(QStringLiteral("  اصلاح شده "));
            (save ? pictureEditor->saveButton : pictureEditor->backButton)->click();
        });
        // Blocks until the editor closes through the reaction above.
        window()->editPictureButton->click();
        QCOMPARE(shownDescription, oldDescription);
        QCOMPARE(shownColour, colourOf(edited));
        QVERIFY(editMode);

        // The whole list, the remembered position current and shown.
        QCOMPARE(ids(list()), m_ids);
        // The remembered position is a row number, not a record: after editing row 2 of the "1401"
        // hits (the fifth sample) the whole list comes back with its row 2, the second sample,
        // current.
        QCOMPARE(list()->RecNo(), row);
        QCOMPARE(window()->recordGrid->currentIndex().row(), row - 1);
        verifyPreviewShowsCurrent();
        const QString where = QStringLiteral(" from Image_info where id=%1").arg(edited);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select Description") + where).toString(),
                 save ? QStringLiteral("اصلاح شده") : oldDescription);
        // DDate is set to today only when the edit is saved.
        if (save)
            QCOMPARE(scalar(*m_dm, QStringLiteral("select DDate") + where).toString(), startValues().today);
    }

    void deletePosition_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("count"); // records of the customer
        QTest::addColumn<int>("row"); // row to delete (1-based)
        QTest::addColumn<bool>("answer"); // the answer to the question
        // After a middle row is deleted, the following row takes its number, so row 2 stays
        // current; deleting the last of four makes row 1 current; answering No changes nothing.
        QTest::addColumn<int>("current"); // current row afterwards (0: list empty)
        for (const QString& backend : backends()) {
            const QByteArray name = backend.toUtf8();
            const char* b = name.constData();
            QTest::addRow("%s: middle record, the next one follows", b) << backend << 4 << 2 << true << 2;
            QTest::addRow("%s: last record, the first one is current", b) << backend << 4 << 4 << true << 1;
            QTest::addRow("%s: only record, preview hidden", b) << backend << 1 << 1 << true << 0;
            QTest::addRow("%s: answered No", b) << backend << 4 << 2 << false << 2;
        }
    }
    void deletePosition()
    {
        QFETCH(QString, backend);
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(bool, answer);
        QFETCH(int, current);
        QVERIFY(open(backend, count));
        clickRow(row - 1);
        // Taken from m_ids before anything is removed.
        const qint64 deleted = m_ids[row - 1];

        MessageBoxes::Seam seam;
        // The queued answer to the confirmation: true is Yes.
        seam.answers << answer;
        window()->deletePictureButton->click();
        // Exactly one message, the question; a successful delete or a No adds no other message.
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].kind, MessageBoxes::Kind::DeleteConfirmation);
        QCOMPARE(seam.shown[0].text, kDeleteQuestion);

        QList<qint64> remaining = m_ids;
        if (answer)
            remaining.removeAt(row - 1);
        QCOMPARE(ids(list()), remaining);
        // The record and every picture of it are gone; the other customer's record stays.
        const auto countOf = [this](const QString& sql) { return scalar(*m_dm, sql).toInt(); };
        QCOMPARE(countOf(QStringLiteral("select count(*) from Image_info where id=%1").arg(deleted)), answer ? 0 : 1);
        QCOMPARE(countOf(QStringLiteral("select count(*) from Images where radif_info=%1").arg(deleted)),
                 answer ? 0 : 1);
        // All pictures left are those of the remaining records plus the other customer's one.
        QCOMPARE(countOf(QStringLiteral("select count(*) from Images")), int(remaining.size()) + 1);
        QCOMPARE(countOf(QStringLiteral("select count(*) from Image_info where id=%1").arg(m_otherId)), 1);
        // current 0 means the customer has no record left: the list is empty and the preview
        // hidden.
        if (current == 0) {
            QVERIFY(list()->IsEmpty());
            QVERIFY(window()->preview->isHidden());
            return;
        }
        QCOMPARE(list()->RecNo(), current);
        verifyPreviewShowsCurrent();
    }

    void failedDeleteKeepsRecordAndPicture_data() { testutils::AddBackendRows(); }
    void failedDeleteKeepsRecordAndPicture()
    {
        QFETCH(QString, backend);
        // Three records; row 2 is the one the delete aims at.
        QVERIFY(open(backend, 3));
        clickRow(1);
        // The pictures' table is away, so the second statement of the delete fails.
        m_dm->Execute(QStringLiteral("ALTER TABLE Images RENAME TO Images_away"));
        MessageBoxes::Seam seam;
        seam.answers << true;
        // The failed delete is said, not dropped silently.
        window()->deletePicture();
        // The question first, then one error message.
        QCOMPARE(seam.texts(),
                 (QStringList{QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟"),
                              QStringLiteral("خطا در ذخيره سازي")}));
        // The table gets its name back before the counts below, which query it under that name.
        m_dm->Execute(QStringLiteral("ALTER TABLE Images_away RENAME TO Images"));
        // Both the record and its picture remain, although only the statement on the pictures'
        // table failed.
        QCOMPARE(scalar(*m_dm, QStringLiteral("select count(*) from Image_info where id=%1").arg(m_ids[1])).toInt(), 1);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select count(*) from Images where radif_info=%1").arg(m_ids[1])).toInt(),
                 1);
    }

    void gallery()
    {
        // Three records; row 2 is current before the gallery opens.
        QVERIFY(open(QStringLiteral("sqlite"), 3));
        clickRow(1);
        // A slideshow left running with the pause button showing, so the check below sees that
        // opening the gallery resets both.
        galleryWindow->slideshowTimer->start();
        galleryWindow->playButton->hide();
        galleryWindow->pauseButton->show();

        bool prepared = false;
        whenModal(galleryWindow, [&] {
            // On opening, the timer is stopped, play is shown and pause hidden, the list is back
            // on row 1 and the gallery shows the first record's picture.
            prepared = !galleryWindow->slideshowTimer->isActive() && !galleryWindow->playButton->isHidden()
                && galleryWindow->pauseButton->isHidden() && list()->RecNo() == 1 && galleryWindow->recordId == m_ids[0]
                && middleColour(galleryWindow->pictureView) == kSamples[0].colour;
            // The gallery walks the list itself; it stops on the last row here.
            list()->Last();
            // Closing the gallery returns control to the click below.
            galleryWindow->reject();
        });
        window()->galleryButton->click();
        QVERIFY(prepared);
        // The list stays where the gallery left it, on the last row.
        QCOMPARE(list()->RecNo(), 3);
        verifyPreviewShowsCurrent();
    }

    void fullScreenAndExport()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 2));
        clickRow(1);
        // The picture shown in the preview, the reference for full screen and export.
        const QImage shown = window()->preview->picture();

        bool same = false;
        whenModal(fullScreenWindow, [&] {
            // Full screen must show the very same pixels as the preview.
            same = testutils::SamePixels(fullScreenWindow->pictureView->picture(), shown);
            fullScreenWindow->reject();
        });
        window()->fullScreenAction->trigger();
        QVERIFY(same);
        // Opening full screen does not change which record the window shows.
        QCOMPARE(window()->shownRecordId, m_ids[1]);

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("exported.png"));
        // The seam answers save requests from its queue instead of showing a dialog; requests
        // counts how many were asked.
        PictureExport::SaveDialogSeam dialog;
        dialog.answers << path;
        window()->saveAsFileAction->trigger();
        QCOMPARE(dialog.requests.size(), 1);
        QVERIFY(testutils::SamePixels(QImage(path), shown));
    }

    /// Whatever changed the list, the preview shows the current record's picture (nothing when the
    /// list is empty or the record has no picture), and "save as file" and full screen act on that
    /// record: never on a picture shown before.
    void previewAndActionsFollowTheCurrentRecord_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("change");
        for (const QString& backend : backends()) {
            // The test below dispatches on these exact strings, so a renamed row must be renamed
            // there too.
            for (const char* change :
                 {"search without the shown record", "search without any hit", "search without any hit, then cleared",
                  "delete in a search result", "add during a search without any hit", "list moved by another window",
                  "record without a stored picture"})
                QTest::addRow("%s: %s", qPrintable(backend), change) << backend << QString::fromLatin1(change);
        }
    }
    void previewAndActionsFollowTheCurrentRecord()
    {
        QFETCH(QString, backend);
        QFETCH(QString, change);
        QVERIFY(open(backend));
        QTemporaryDir files;
        // Sets the text and presses End, which runs the search.
        auto search = [this](const QString& text) {
            window()->searchEdit->setText(text);
            QTest::keyClick(window()->searchEdit, Qt::Key_End);
        };
        // The third record (blue) is shown first; no change below keeps it current.
        clickRow(2);
        QCOMPARE(previewColour(), kSamples[2].colour);

        QColor expected; // the current record's picture; invalid: none
        // "1401" hits the fourth and fifth samples, leaving the shown third one out.
        if (change == QLatin1String("search without the shown record")) {
            search(QStringLiteral("1401"));
            QCOMPARE(list()->RecordCount(), 2);
            expected = colourOf(currentId(list()));
        } else if (change == QLatin1String("search without any hit")) {
            search(QStringLiteral("zzz"));
        } else if (change == QLatin1String("search without any hit, then cleared")) {
            search(QStringLiteral("zzz"));
            // Clearing the text brings back the whole list.
            search(QString());
            QCOMPARE(list()->RecordCount(), int(m_ids.size()));
            expected = colourOf(currentId(list()));
        } else if (change == QLatin1String("delete in a search result")) {
            // Row 2 of the "1401" hits, the fifth sample, is the one deleted.
            search(QStringLiteral("1401"));
            clickRow(1);
            MessageBoxes::Seam seam;
            seam.answers << true;
            window()->deletePictureButton->click();
            // The whole list, at the position shown: the first record.
            QCOMPARE(list()->RecNo(), 2);
            expected = colourOf(currentId(list()));
        } else if (change == QLatin1String("add during a search without any hit")) {
            search(QStringLiteral("zzz"));
            const QString path = files.filePath(QStringLiteral("new.png"));
            QVERIFY(colouredPicture(Qt::darkCyan).save(path));
            whenModal(pictureEditor, [&] {
                pictureEditor->descriptionEdit->setText(QStringLiteral("تازه"));
                pictureEditor->choosePictureFile = [path] { return path; };
                pictureEditor->openFileButton->click();
                pictureEditor->saveButton->click();
            });
            window()->newPictureButton->click();
            // The new record is last in the whole list, one past the samples.
            QCOMPARE(list()->RecNo(), int(m_ids.size()) + 1);
            expected = QColor(Qt::darkCyan);
        } else if (change == QLatin1String("list moved by another window")) {
            // A move by code, as another window would make it.
            list()->Last();
            expected = kSamples.last().colour;
        } else if (change == QLatin1String("record without a stored picture")) {
            // The fifth sample loses its picture row but keeps its record.
            m_dm->Execute(QStringLiteral("delete from Images where radif_info=%1").arg(m_ids[4]));
            // clickRow(4) is row 5, the fifth sample; expected stays invalid because it has no
            // picture.
            clickRow(4);
        }

        // The preview.
        if (list()->IsEmpty()) {
            // An empty list hides the preview.
            QVERIFY(window()->preview->isHidden());
        } else {
            QVERIFY(!window()->preview->isHidden());
            QCOMPARE(window()->shownRecordId, currentId(list()));
            // For a record without a picture the preview is visible but its colour must be
            // invalid.
            QCOMPARE(previewColour(), expected);
        }

        // Save as file: the current record's picture, or no dialog at all.
        const QString exported = files.filePath(QStringLiteral("exported.png"));
        PictureExport::SaveDialogSeam dialog;
        dialog.answers << exported;
        window()->saveAsFileAction->trigger();
        // A dialog is asked for only when there is a picture to save.
        QCOMPARE(dialog.requests.size(), expected.isValid() ? 1 : 0);
        const QImage written(exported);
        // When nothing was written the image is null, which maps to an invalid colour.
        QCOMPARE(written.isNull() ? QColor() : written.pixelColor(written.width() / 2, written.height() / 2), expected);

        // Full screen: the same picture, or no window.
        bool shown = false;
        QColor inFullScreen;
        // The guard is deleted after the trigger so a reaction for a window that never opened
        // cannot run later.
        const QPointer<QTimer> guard = whenModal(fullScreenWindow, [&] {
            shown = true;
            inFullScreen = middleColour(fullScreenWindow->pictureView);
            fullScreenWindow->reject();
        });
        window()->fullScreenAction->trigger();
        delete guard.data();
        // Full screen opens only when there is a picture, and then shows the same one.
        QCOMPARE(shown, expected.isValid());
        QCOMPARE(inFullScreen, expected);
    }

    /// The full-screen window opened from the preview moves through the list with the keys; the
    /// row it showed last is current and shown in the preview afterwards, and its "save as file"
    /// writes the picture it shows.
    void fullScreenMovesThroughTheList_data()
    {
        QTest::addColumn<QList<int>>("keys");
        // Each key moves one row from row 2 of four; moves past either end stay there.
        QTest::addColumn<int>("row"); // 1-based, from row 2 of 4
        QTest::newRow("Right") << QList<int>{Qt::Key_Right} << 3;
        QTest::newRow("Down") << QList<int>{Qt::Key_Down} << 3;
        QTest::newRow("Space") << QList<int>{Qt::Key_Space} << 3;
        QTest::newRow("Page Down") << QList<int>{Qt::Key_PageDown} << 3;
        QTest::newRow("Left") << QList<int>{Qt::Key_Left} << 1;
        QTest::newRow("Up") << QList<int>{Qt::Key_Up} << 1;
        QTest::newRow("Page Up") << QList<int>{Qt::Key_PageUp} << 1;
        QTest::newRow("Home") << QList<int>{Qt::Key_Home} << 1;
        QTest::newRow("End") << QList<int>{Qt::Key_End} << 4;
        QTest::newRow("past the end stays") << QList<int>{Qt::Key_End, Qt::Key_Right, Qt::Key_Space} << 4;
        QTest::newRow("before the start stays") << QList<int>{Qt::Key_Up, Qt::Key_Up} << 1;
        QTest::newRow("there and back") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left} << 3;
        QTest::newRow("another key does not move") << QList<int>{Qt::Key_A} << 2;
    }
    void fullScreenMovesThroughTheList()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        QVERIFY(open(QStringLiteral("sqlite"), 4));
        // The first record has no stored picture: there the window shows none and saves none.
        m_dm->Execute(QStringLiteral("delete from Images where radif_info=%1").arg(m_ids[0]));
        // Row 2 is current when full screen opens.
        clickRow(1);
        QTemporaryDir files;
        const QString exported = files.filePath(QStringLiteral("exported.png"));
        PictureExport::SaveDialogSeam dialog;
        // One answer only: at most one save is expected.
        dialog.answers << exported;

        QColor shown;
        whenModal(fullScreenWindow, [&] {
            // Keys go to the full-screen view, which moves through the list.
            for (int key : keys)
                QTest::keyClick(fullScreenWindow->pictureView, Qt::Key(key));
            shown = middleColour(fullScreenWindow->pictureView);
            // Saving from full screen, after the moves, must save the picture it shows at that
            // moment.
            fullScreenWindow->saveAsFileAction->trigger();
            fullScreenWindow->reject();
        });
        window()->fullScreenAction->trigger();
        // Row 1 lost its picture above, so there both the shown colour and the saved file are
        // absent.
        const QColor expected = row == 1 ? QColor() : kSamples[row - 1].colour;
        QCOMPARE(shown, expected);
        QCOMPARE(dialog.requests.size(), row == 1 ? 0 : 1);
        // Any point inside the saved picture has the sample's single colour.
        if (row != 1)
            QCOMPARE(QImage(exported).pixelColor(20, 15), expected);
        // The list, the shown id and the preview follow the row full screen showed last.
        QCOMPARE(list()->RecNo(), row);
        QCOMPARE(window()->shownRecordId, m_ids[row - 1]);
        QCOMPARE(previewColour(), expected);
    }

    void escapeIsTheBackButton_data()
    {
        QTest::addColumn<QString>("focus");
        // Values are object names, looked up with findChild below.
        QTest::newRow("grid") << "recordGrid";
        QTest::newRow("search box") << "searchEdit";
        QTest::newRow("preview") << "preview";
    }
    void escapeIsTheBackButton()
    {
        QFETCH(QString, focus);
        QVERIFY(open(QStringLiteral("sqlite"), 2));
        // setText only, without a key, so no search runs before Escape.
        window()->searchEdit->setText(QStringLiteral("1392"));
        auto* widget = window()->findChild<QWidget*>(focus);
        QVERIFY(widget);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Escape);
        QVERIFY(!window()->isVisible());
        // Escape closes the window as rejected, whichever control has focus.
        QCOMPARE(window()->result(), int(QDialog::Rejected));
        // Nothing else happened: no search ran, no record changed.
        QCOMPARE(ids(list()), m_ids);
    }

    void tabGoesFromTheGridToTheSearchBox()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 2));
        window()->recordGrid->setFocus();
        // Waited for because focus changes arrive through the event loop.
        QVERIFY(QTest::qWaitFor([this] { return window()->recordGrid->hasFocus(); }));
        QTest::keyClick(window()->recordGrid, Qt::Key_Tab);
        // Tab moves focus from the grid to the search box.
        QVERIFY(QTest::qWaitFor([this] { return window()->searchEdit->hasFocus(); }));
        // The row and its picture stay.
        QCOMPARE(list()->RecNo(), 1);
        verifyPreviewShowsCurrent();
    }

    /// A large photograph kept as its file is decoded reduced for the preview; full screen and
    /// export still get the whole picture, and the file itself where its format is chosen.
    void pictureThatCannotBeShownSaysSo_data()
    {
        // Each row is a file kept as a record's original that the preview cannot show.
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("damaged jpeg") << QByteArray("\xff\xd8\xff\xe0 not a picture");
        QTest::newRow("svg naming a local file")
            << hostile::svg(QSize(64, 64), "<image xlink:href=\"/etc/passwd\" width=\"10\" height=\"10\"/>");
        QTest::newRow("progressive jpeg of repeated scans")
            << hostile::withScanRepeated(hostile::progressiveJpeg(QSize(256, 256)), 1000);
    }
    void pictureThatCannotBeShownSaysSo()
    {
        QFETCH(QByteArray, file);
        QVERIFY(open(QStringLiteral("sqlite"), 1));
        // Stored with a nominal size of 64 by 64, whatever the bytes hold.
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("خراب"),
                                    PictureBlob::encodeOriginal(file, QSize(64, 64)));
        // reload lists the record added behind the window's back; it becomes row 2.
        window()->reload();
        clickRow(1);
        QCOMPARE(window()->shownRecordId, id);
        PictureView* preview = window()->preview;
        // No picture, and the notice text is compared exactly.
        QVERIFY(!preview->hasPicture());
        QCOMPARE(preview->notice(), QStringLiteral("خطا در باز کردن فايل تصوير"));
        // The window goes on: the next row shows its own picture and the notice goes.
        clickRow(0);
        // Moving to a record with a good picture brings the picture back and clears the notice.
        QVERIFY(preview->hasPicture());
        QVERIFY(preview->notice().isEmpty());
    }

    void largeKeptPhotoInPreview()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 1));
        // A photograph of 2560 by 1920 with orientation tag 1.
        const QSize size(2560, 1920);
        const QByteArray photo
            = oriented::jpeg(1, oriented::upright().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The full-size decode, the reference for full screen and the PNG export.
        const std::optional<QImage> whole = PictureFile::decode(photo);
        QVERIFY(whole);
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("پرتره"),
                                    PictureBlob::encodeOriginal(photo, size));
        window()->reload();
        clickRow(1);
        QCOMPARE(window()->shownRecordId, id);
        PictureView* preview = window()->preview;
        // The picture's own size is still reported while only a reduction is decoded.
        QCOMPARE(preview->pictureSize(), size);
        // The preview decodes 640 by 480, a quarter of each side.
        QCOMPARE(preview->decodedSize(), QSize(640, 480));
        // Fitted into the 310-pixel-high preview: 640 × 310 / 480 = 413.3, so 413 by 310.
        QCOMPARE(preview->shownSize(), QSize(413, 310));

        bool wholeInFullScreen = false;
        whenModal(fullScreenWindow, [&] {
            PictureView* view = fullScreenWindow->pictureView;
            // Full screen decodes the whole picture and still holds the stored file's bytes.
            wholeInFullScreen = view->decodedSize() == size && testutils::SamePixels(view->picture(), *whole)
                && view->originalFile() == photo;
            fullScreenWindow->reject();
        });
        window()->fullScreenAction->trigger();
        QVERIFY(wholeInFullScreen);

        // The next record shown in the preview is reduced again.
        clickRow(0);
        clickRow(1);
        QCOMPARE(preview->decodedSize(), QSize(640, 480));

        QTemporaryDir folder;
        const QString asJpeg = folder.filePath(QStringLiteral("exported.jpg"));
        const QString asPng = folder.filePath(QStringLiteral("exported.png"));
        PictureExport::SaveDialogSeam dialog;
        // The seam's answers are taken in order: the first save goes to the JPEG path, the second
        // to the PNG.
        dialog.answers << asJpeg << asPng;
        window()->saveAsFileAction->trigger();
        window()->saveAsFileAction->trigger();
        QCOMPARE(dialog.requests.size(), 2);
        QFile exported(asJpeg);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // Saving as JPEG writes the stored file byte for byte.
        QCOMPARE(exported.readAll(), photo);
        // Saving as PNG writes the whole decoded picture, not the preview's reduction.
        QVERIFY(testutils::SamePixels(QImage(asPng), *whole));

        // The editor keeps the zoom it had (here a fit from an earlier picture of that size), so
        // it may hold a reduction too; a changed description keeps the stored file as it is.
        StartValues values = startValues();
        values.today = QStringLiteral("1403/05/12");
        setStartValues(values);
        // Gives the editor's view a picture of the same size and a fit, so it has a zoom before
        // the edit opens.
        pictureEditor->pictureView->setPicture(*whole);
        pictureEditor->pictureView->fitWidthThenHeight();
        const QString where = QStringLiteral(" where radif_info=%1").arg(id);
        // The blob before the edit, compared after the save.
        const QByteArray stored = scalar(*m_dm, QStringLiteral("select fldfile from Images") + where).toByteArray();
        QSize inEditor;
        whenModal(pictureEditor, [&] {
            inEditor = pictureEditor->pictureView->decodedSize();
            pictureEditor->descriptionEdit->setText(QStringLiteral("پرتره اصلاح شده"));
            pictureEditor->saveButton->click();
        });
        window()->editPictureButton->click();
        // The editor held less than the full width, so a reduced picture was shown.
        QVERIFY2(inEditor.width() < size.width(), qPrintable(QStringLiteral("%1").arg(inEditor.width())));
        // Changing only the description leaves the stored blob untouched.
        QCOMPARE(scalar(*m_dm, QStringLiteral("select fldfile from Images") + where).toByteArray(), stored);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select Description from Image_info where id=%1").arg(id)).toString(),
                 QStringLiteral("پرتره اصلاح شده"));
    }

    void addSeveral_data()
    {
        QTest::addColumn<QString>("backend");
        // The value written to the Pictures/Storage setting before adding.
        QTest::addColumn<QString>("storage");
        for (const QString& backend : backends())
            for (const char* storage : {"raster", "original"})
                QTest::addRow("%s %s", qPrintable(backend), storage) << backend << QString::fromLatin1(storage);
    }

    void addSeveral()
    {
        QFETCH(QString, backend);
        QFETCH(QString, storage);
        QVERIFY(open(backend, 2));
        // Read while the files are added; cleanup() clears it again.
        Settings::SetValue(QStringLiteral("Pictures/Storage"), storage);
        QTemporaryDir dir;
        const QByteArray png = pngOf(colouredPicture(Qt::darkCyan, QSize(64, 48)));
        // A JPEG with orientation tag 6, which must be shown upright after adding.
        const QByteArray photo = oriented::jpeg(6);
        // Four files in order: a good PNG, a JPEG name holding text, a path that does not exist,
        // and the oriented photograph.
        const QStringList files{
            writeFile(dir, QStringLiteral("a.png"), png), writeFile(dir, QStringLiteral("notes.jpg"), "not a picture"),
            dir.filePath(QStringLiteral("missing.png")), writeFile(dir, QStringLiteral("portrait.jpg"), photo)};
        int asked = 0;
        // Replaces the description prompt; the count shows it is asked once for the whole batch.
        window()->askDescription = [&asked] {
            ++asked;
            return std::optional<QString>(QStringLiteral("  جشن تولد  "));
        };
        MessageBoxes::Seam boxes;
        // Replaces the file chooser with the fixed list.
        window()->choosePictureFiles = [files] { return files; };
        window()->addSeveralAction->trigger();

        QCOMPARE(asked, 1);
        // The two unreadable files are listed, each with its own reason, in one message.
        QCOMPARE(window()->notAddedFiles().size(), 2);
        // Files not added are listed in the order they were chosen.
        QCOMPARE(window()->notAddedFiles()[0].file, files[1]);
        QCOMPARE(window()->notAddedFiles()[1].file, files[2]);
        QVERIFY(window()->notAddedFiles()[0].reason != window()->notAddedFiles()[1].reason);
        // One message names both files rather than one message each.
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts()[0].contains(QLatin1String("notes.jpg")));
        QVERIFY(boxes.texts()[0].contains(QLatin1String("missing.png")));

        const QList<qint64> now = ids(list());
        QCOMPARE(now.size(), 4);
        QCOMPARE(now.mid(0, 2), m_ids);
        QCOMPARE(list()->RecNo(), 4); // the last added record, shown upright
        QCOMPARE(window()->shownRecordId, now.last());
        // The orientation tag was applied to the last added picture.
        QVERIFY(oriented::looksUpright(window()->preview->picture()));
        // The bytes each added record must keep, in the order the good files were chosen.
        const QList<QByteArray> kept{png, photo};
        for (int i = 0; i < 2; ++i) {
            const qint64 id = now[2 + i];
            // The description is stored trimmed.
            QCOMPARE(scalar(*m_dm, QStringLiteral("select Description from Image_info where id=%1").arg(id)).toString(),
                     QStringLiteral("جشن تولد"));
            QCOMPARE(scalar(*m_dm, QStringLiteral("select DDate from Image_info where id=%1").arg(id)).toString(),
                     startValues().today);
            const QByteArray blob
                = scalar(*m_dm, QStringLiteral("select fldfile from Images where radif_info=%1").arg(id)).toByteArray();
            // Whether the original file is kept follows the storage setting at the time of adding.
            QCOMPARE(PictureBlob::keepsOriginal(blob), storage == QLatin1String("original"));
            if (storage == QLatin1String("original"))
                QCOMPARE(PictureBlob::originalFile(blob), std::optional<QByteArray>(kept[i]));
        }
        verifyRecordsAndPicturesAgree();
    }

    void cancelHalfWay_data() { testutils::AddBackendRows(); }
    void cancelHalfWay()
    {
        QFETCH(QString, backend);
        QVERIFY(open(backend, 1));
        QTemporaryDir dir;
        QStringList files;
        // Five one-colour pictures with hues 0, 60, 120, 180 and 240.
        for (int i = 0; i < 5; ++i)
            files << writeFile(dir, QStringLiteral("%1.png").arg(i),
                               pngOf(colouredPicture(QColor::fromHsv(i * 60, 255, 255))));
        window()->askDescription = [] { return std::optional<QString>(QStringLiteral("آتليه")); };
        bool progressShown = false;
        // Runs after each file; cancelling after the second stops the rest.
        connect(window(), &PicturesWindow::pictureFileDone, window(), [&](int done, int) {
            progressShown = window()->addProgress() && window()->addProgress()->isVisible();
            if (done == 2)
                window()->addProgress()->cancel();
        });
        MessageBoxes::Seam boxes;
        // The return value is the number of files added before the cancel.
        QCOMPARE(window()->addPictureFiles(files), 2);
        QVERIFY(progressShown);
        // The progress dialog is gone once adding ends.
        QVERIFY(!window()->addProgress());
        // A cancel produces no message.
        QVERIFY(boxes.texts().isEmpty());
        const QList<qint64> now = ids(list());
        QCOMPARE(now.size(), 3);
        QCOMPARE(window()->shownRecordId, now.last());
        // The last record added is the second file, hue 60.
        QCOMPARE(previewColour().rgb(), QColor::fromHsv(60, 255, 255).rgb());
        verifyRecordsAndPicturesAgree();
    }

    void severalAskForOneAcceptedDescription()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 1));
        QTemporaryDir dir;
        const QStringList files{writeFile(dir, QStringLiteral("a.png"), pngOf(colouredPicture(Qt::red)))};
        // The answers given in turn: blanks only, 51 letters, then a cancel.
        QList<std::optional<QString>> answers{QStringLiteral("   "), QString(51, QChar(0x0628)), std::nullopt};
        // takeFirst consumes one answer per call, so a rejected answer leads to another prompt.
        window()->askDescription = [&answers] { return answers.takeFirst(); };
        MessageBoxes::Seam boxes;
        // Blank, then too long: the editor's messages; then cancelled: nothing added.
        QCOMPARE(window()->addPictureFiles(files), 0);
        QCOMPARE(boxes.texts(),
                 (QStringList{QStringLiteral("لطفا توضيحات اين تصوير را مشخص نماييد"),
                              QStringLiteral("توضيحات نبايد بيشتر از ۵۰ حرف باشد")}));
        QCOMPARE(ids(list()), m_ids);

        // Exactly 50 letters is accepted, so the limit of 50 includes 50.
        answers = {QString(50, QChar(0x0628))};
        QCOMPARE(window()->addPictureFiles(files), 1);
        QCOMPARE(ids(list()).size(), 2);
    }

    void droppedFilesAreAdded()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 1));
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("dropped.png"), pngOf(colouredPicture(Qt::darkMagenta)));
        window()->askDescription = [] { return std::optional<QString>(QStringLiteral("رها شده")); };
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // Enter and drop both at the window's centre.
        const QPointF at(window()->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &enter);
        // A drag carrying a local file URL is accepted.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &drop);
        // Waited for because the add may run after the drop event returns.
        QVERIFY(QTest::qWaitFor([this] { return ids(list()).size() == 2; }));
        QCOMPARE(previewColour(), QColor(Qt::darkMagenta));

        // Text dragged from elsewhere is not taken.
        QMimeData text;
        text.setText(QStringLiteral("1392"));
        QDragEnterEvent other(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Cleared before sending, so acceptance can come only from the window.
        other.setAccepted(false);
        QApplication::sendEvent(window(), &other);
        QVERIFY(!other.isAccepted());
    }

    void bothKindsInOneArchive_data() { testutils::AddBackendRows(); }
    void bothKindsInOneArchive()
    {
        QFETCH(QString, backend);
        QVERIFY(open(backend, 1));
        // A record stored with its original file beside the raster sample.
        const QByteArray photo = oriented::jpeg(8);
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("پرتره"),
                                    PictureBlob::encodeOriginal(photo, oriented::upright().size()));

        // Whatever the setting, both kinds show.
        for (const char* storage : {"raster", "original"}) {
            Settings::SetValue(QStringLiteral("Pictures/Storage"), QString::fromLatin1(storage));
            // reload applies the setting; the two records must list the same either way.
            window()->reload();
            QCOMPARE(ids(list()), (QList<qint64>{m_ids[0], id}));
            verifyPreviewShowsCurrent();
            clickRow(1);
            QCOMPARE(window()->shownRecordId, id);
            // The kept original is shown upright, and the preview holds its exact bytes.
            QVERIFY(oriented::looksUpright(window()->preview->picture()));
            QCOMPARE(window()->preview->originalFile(), photo);
        }
    }

    /// showForCustomer opens the window on that customer's records under the caption given, and
    /// says whether any record was stored or deleted meanwhile.
    void showForCustomerSaysWhetherRecordsChanged()
    {
        QVERIFY(open(QStringLiteral("sqlite"), 2));
        // Hidden so showForCustomer shows it again itself.
        window()->hide();
        // The program opens the window from the main window: the focus comes from another window.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        const QString caption = QStringLiteral("تصاوير مربوط به نرگس کریمی");
        QString shownCaption;
        QList<qint64> listed;
        // showForCustomer runs the window modally, so the checks are scheduled before the call.
        whenModal(window(), [&] {
            // The back button is clicked even when a check inside fails, so the modal loop always
            // ends.
            const auto back = qScopeGuard([this] { window()->backButton->click(); });
            shownCaption = window()->windowTitle();
            window()->activateWindow(); // no window manager does it here
            QTRY_COMPARE(ids(list()), QList<qint64>{m_otherId}); // activation ran
            listed = ids(list());
        });
        // False because nothing was stored or deleted while the window was open.
        QVERIFY(!window()->showForCustomer(kOtherCustomer, caption));
        QCOMPARE(shownCaption, caption);
        QCOMPARE(listed, QList<qint64>{m_otherId});
        // showForCustomer sets customerId to the customer it was given.
        QCOMPARE(window()->customerId, kOtherCustomer);

        MessageBoxes::Seam seam;
        // Yes to the delete confirmation inside the modal window.
        seam.answers << true;
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        whenModal(window(), [&] {
            const auto back = qScopeGuard([this] { window()->backButton->click(); });
            window()->activateWindow();
            QTRY_COMPARE(ids(list()), QList<qint64>{m_otherId});
            // Deletes the other customer's only record.
            window()->deletePictureButton->click();
        });
        // True now that a record was deleted while the window was open.
        QVERIFY(window()->showForCustomer(kOtherCustomer, caption));
        QCOMPARE(scalar(*m_dm, QStringLiteral("select count(*) from Image_info where id=%1").arg(m_otherId)).toInt(),
                 0);
    }

    void reopenForAnotherCustomer()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        // "1392" hits the first two samples.
        window()->searchEdit->setText(QStringLiteral("1392"));
        QTest::keyClick(window()->searchEdit, Qt::Key_End);
        // Back hides the window without discarding it.
        window()->backButton->click();
        QVERIFY(!window()->isVisible());

        // Changed while hidden; showing again loads that customer.
        window()->customerId = kOtherCustomer;
        QVERIFY(showAndActivate(window()));
        // The search text stays in the box across the reopening.
        QCOMPARE(window()->searchEdit->text(), QStringLiteral("1392"));
        QCOMPARE(ids(list()), QList<qint64>{m_otherId});
        QCOMPARE(window()->shownRecordId, m_otherId);
        // The other customer's picture is gray.
        QCOMPARE(previewColour(), QColor(Qt::gray));
    }
};

MORVANA_TEST_MAIN(TestPicturesWindow)
#include "test_pictureswindow.moc"
