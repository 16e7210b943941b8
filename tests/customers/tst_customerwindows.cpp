// The main window and the customer editor as the user drives them: activation, search as one
// types, delete with its guard and the position after it, the windows opened from the toolbar,
// exit, and the editor's key filter, validation, duplicate rules, Enter chain, cancel and a
// refused write.

#include "CustomerFixtures.h"
#include "about/AboutWindow.h"
#include "app/ProgramStart.h"
#include "backup/BackupWindow.h"
#include "customers/CustomerEditor.h"
#include "customers/MainWindow.h"
#include "widgets/DatasetGrid.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "pictures/PictureEditor.h"
#include "pictures/PicturesWindow.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "platform/ProgramEnd.h"
#include "platform/Text.h"
#include "shell/PasswordChangeWindow.h"
#include "shell/LoginWindow.h"
#include "testutils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QToolButton>
#include <utility>

using namespace Qt::StringLiterals;
using Mode = CustomerEditor::Mode;

namespace {
// The texts every message box is compared against, word for word, through what MessageBoxes::Seam
// records. A test matches a situation by its constant, so changing any text the program shows
// means changing it here as well.
const QString kDeleteQuestion = QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟");
const QString kHasRecords = QStringLiteral("اين مشتري داراي اطلاعات مي باشد شما قادر به حذف آن نمي باشيد");
const QString kExitQuestion = QStringLiteral("آيا ميخواهيد از برنامه خارج شويد؟");
const QString kBackupQuestion = QStringLiteral("آيا ميخواهيد از برنامه پشتيبان تهيه کنيد؟");
const QString kMobileMissing = QStringLiteral("لطفا شماره موبايل را وارد کنيد");
const QString kMobileWrong = QStringLiteral("شماره موبايلي که وارد کرده ايد اشتباه مي باشد");
const QString kDuplicate = QStringLiteral("اين اطلاعات قبلا ثبت شده است لطفا بيشتر دقت نماييد");
// These three go with the saveValidation rows. A field of 61 letters gets the message for that
// field. A name and family of 60 letters each, 120 together, get the combined message.
const QString kNameTooLong = QStringLiteral("نام نبايد بيشتر از ۶۰ حرف باشد");
const QString kFamilyTooLong = QStringLiteral("فاميلي نبايد بيشتر از ۶۰ حرف باشد");
const QString kBothTooLong = QStringLiteral("نام و فاميلي روي هم نبايد بيشتر از ۱۱۹ حرف باشد");
// Expected when the customer being edited was removed with a direct DELETE after the editor opened
// and before its save ran.
const QString kCustomerGone = QStringLiteral("این مشتری در این فاصله از رایانه دیگری حذف شده است");

/// Runs `act` as soon as `window` is the open modal window (a modal window has to be answered
/// from inside its own event loop).
void whenModal(QWidget* window, std::function<void()> act)
{
    // The timer has no parent and lives on the heap because whenModal returns at once. The caller
    // then opens the modal window, and that window's nested event loop is what keeps firing the
    // timeout. The timer removes itself through deleteLater once it has acted.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, window, act] {
        // Comparing with activeModalWidget, rather than checking visibility, waits until the
        // window is the modal one taking input. By then `act` runs inside that window's own exec
        // loop, so it can close the window and let the blocked caller go on.
        if (QApplication::activeModalWidget() == window) {
            // The timer stops before `act` runs. If `act` spins the event loop itself, for example
            // through QTRY_VERIFY, a later timeout cannot start `act` a second time.
            poll->stop();
            poll->deleteLater();
            act();
        }
    });
    // The 5 ms interval costs one pointer comparison per tick until the window appears.
    poll->start(5);
}

/// Records the modal windows that open while it lives, closing each one at once.
class ModalRecorder : public QObject
{
public:
    // Every 5 ms the recorder looks for an active modal dialog, appends its objectName to `opened`
    // and rejects it. A test can then click buttons that open modal windows without blocking, and
    // afterwards compare `opened` with the windows it expected, such as {"customerEditor"} in
    // emptyRegister.
    ModalRecorder()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            // qobject_cast lets through only QDialogs. A modal widget of any other class is
            // neither recorded nor closed, and stays open.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened << dialog->objectName();
                // reject ends the dialog's exec with QDialog::Rejected, the same result the caller
                // would get from a user's cancel.
                dialog->reject();
            }
        });
        m_poll.start(5);
    }
    QStringList opened;

private:
    // The timer is a member, so the polling stops when the recorder leaves scope at the end of the
    // test function that made it.
    QTimer m_poll;
};

/// Keeps the login window from closing (which would end the test program) and counts the tries.
class CloseCatcher : public QObject
{
public:
    // Counts every Close event delivered to the watched object, including the ones the filter
    // swallowed.
    int closes = 0;

protected:
    // Ignoring the event and returning true stop both its delivery and the close. Every other
    // event type returns false and passes on untouched. exitQuestions expects `closes` to be 1
    // when the program ends and 0 when the user stays.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        ++closes;
        event->ignore();
        return true;
    }
};

/// Types `text` key by key, as a keyboard would (QTest::keyClicks knows Latin-1 only).
void typeText(QWidget* widget, const QString& text)
{
    // Characters below 128 go through QTest::keyClick, which maps letters, digits and signs to Qt
    // keys, and '\b' to Backspace. Any other character is sent as a click whose key code is its
    // upper-case code point and whose text is the character itself. A widget reading the event's
    // text therefore receives a Persian or Arabic-Indic digit unchanged.
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

/// Puts `text` into the phone field `edit` the way `how` names: "ctrl+v", "shift+insert", "menu"
/// (the field's context menu), or "drop" (dragged in from another program).
void pasteInto(QLineEdit* edit, const QString& text, const QString& how)
{
    // The clipboard is set for every mode, even for "drop", which carries its own QMimeData. The
    // three paste modes read the text from the clipboard.
    QGuiApplication::clipboard()->setText(text);
    if (how == QLatin1String("ctrl+v")) {
        // Ctrl+V and Shift+Insert both reach the line edit's paste through its ordinary key
        // handling, and so through any key filter the editor installs.
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else if (how == QLatin1String("shift+insert")) {
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (how == QLatin1String("menu")) {
        // A mouse-reason context menu event at the field's centre makes the line edit build its
        // standard menu as a child object. findChild finds that menu next.
        QContextMenuEvent open(QContextMenuEvent::Mouse, edit->rect().center(),
                               edit->mapToGlobal(edit->rect().center()));
        QApplication::sendEvent(edit, &open);
        QMenu* menu = edit->findChild<QMenu*>();
        QVERIFY(menu);
        // The standard menu: its paste entry is the one with the paste shortcut.
        const QString shortcut = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        QAction* paste = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text().endsWith(u'\t' + shortcut))
                paste = action;
        }
        QVERIFY(paste);
        // trigger pastes directly, without the menu's own loop. The menu is then closed and
        // deleted, so a later call cannot findChild an old one.
        paste->trigger();
        menu->close();
        delete menu;
    } else {
        // A drag from another program entering the field, then let go over it. The field is drawn
        // as the user sees it first: where a drop lands follows the text as last drawn.
        edit->repaint();
        QMimeData data;
        data.setText(text);
        // The drop point is fixed two pixels inside the right edge, at half the height. Rows that
        // start with digits already in the field expect the dropped digits to follow them.
        const QPoint at(edit->width() - 2, edit->height() / 2);
        // Enter, move and drop arrive in the order a real drag produces. All three carry
        // CopyAction and the same QMimeData, which lives on this stack frame until the drop has
        // been handled.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
    }
}

// Lists the id of every row the grid's model holds, in the order shown. The row count comes from
// the model, not the dataset, so the result is what the user sees. Tests compare it with an
// expected list such as {7} or {1, 3}.
QList<qint64> gridIds()
{
    QList<qint64> result;
    Dataset* list = mainWindow->customerGrid->GetDataset();
    // The id column is looked up by name once, and then read row by row with Value(row, field).
    const int field = list ? list->FieldIndex(QStringLiteral("id")) : -1;
    for (int row = 0; row < mainWindow->customerGrid->Model()->rowCount(); ++row)
        result << list->Value(row, field).toLongLong();
    return result;
}

// Builds names of an exact length, such as 60 copies of one letter for the 60-letter limit in
// saveValidation.
QString repeated(const QString& text, int times)
{
    return text.repeated(times);
}
} // namespace

// The fixture owns one DataModule. The program's windows are global pointers that init rebuilds on
// that module before every test. Each test starts on a new SQLite database unless it calls
// useDatabase with a backend from its data rows.
class TestCustomerWindows : public QObject
{
    Q_OBJECT
    std::unique_ptr<DataModule> m_dm;

    /// A fresh database of `backend`, and the program's windows made anew to work on it.
    void useDatabase(const QString& backend)
    {
        // The windows are deleted before the module they were made on is replaced. The new module
        // is opened next, and the windows are made anew on it, so every window works on the
        // current database.
        deleteWindows();
        m_dm = testutils::OpenedDataModule(backend);
        CreateWindows(*m_dm);
    }
    static void deleteWindows()
    {
        // The grid is detached from the customer list before the main window is deleted, so the
        // grid no longer refers to that list while the windows are torn down.
        if (mainWindow)
            mainWindow->customerGrid->SetDataset(nullptr);
        // std::exchange sets each global to null before it is deleted. A second call, as
        // cleanupTestCase makes after the last test's windows, therefore deletes nothing twice.
        delete std::exchange(mainWindow, nullptr);
        delete std::exchange(backupWindow, nullptr);
        delete std::exchange(picturesWindow, nullptr);
        delete std::exchange(galleryWindow, nullptr);
        delete std::exchange(fullScreenWindow, nullptr);
        delete std::exchange(passwordChangeWindow, nullptr);
        delete std::exchange(pictureEditor, nullptr);
        delete std::exchange(customerEditor, nullptr);
        delete std::exchange(aboutWindow, nullptr);
        delete std::exchange(loginWindow, nullptr);
    }

    /// Shows a window the way the program does: the focus comes to it from another window.
    static void showFromAnotherWindow(QWidget* window)
    {
        // A throwaway window is shown and made active first, so that showing `window` takes the
        // focus from another window. That is the activation showMain and showEditor wait for, seen
        // as a loaded list or a focused name field.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void showMain()
    {
        // The box is emptied first so that no text left by an earlier step filters the list
        // activation loads.
        mainWindow->searchEdit->clear();
        showFromAnotherWindow(mainWindow);
        // activation ran
        QTRY_VERIFY(mainWindow->customerList() && mainWindow->customerGrid->GetDataset() == mainWindow->customerList());
    }

    void showEditor(Mode mode)
    {
        // The mode is set before the window is shown. The editor is hidden first so that the show
        // which follows is a real change from hidden, even when an earlier step left it open, and
        // activation runs again.
        customerEditor->mode = mode;
        customerEditor->hide();
        showFromAnotherWindow(customerEditor);
        QTRY_VERIFY(customerEditor->nameEdit->hasFocus()); // activation ran
    }

    QList<CustomerRecord> storedCustomers()
    {
        // Reads the rows through a new CustomerStore load rather than the main window's list, so a
        // test sees what reached the database. Tests index the rows in the order loadAll returns
        // them: stored[1] is the second customer added.
        const std::unique_ptr<Dataset> stored = CustomerStore(*m_dm).loadAll();
        QList<CustomerRecord> result;
        Dataset* list = stored.get();
        for (list->First(); !list->Eof(); list->Next())
            result << CustomerRecord{list->FieldText(QStringLiteral("name")), list->FieldText(QStringLiteral("family")),
                                     list->FieldText(QStringLiteral("phone")),
                                     list->FieldText(QStringLiteral("mobail"))};
        return result;
    }

private slots:
    // Runs once before all tests. The cast takes the running application as the program's own
    // application class.
    void initTestCase() { FixStartValues(*qobject_cast<MorvanaApplication*>(qApp)); }
    void cleanupTestCase()
    {
        // Windows go before the data module they were made on.
        deleteWindows();
        m_dm.reset();
    }

    void init()
    {
        // Every test begins on a new SQLite database with new windows. The editor's mode, its
        // remembered mobile and the pictures window's customerId are reset, so a test can tell
        // whether a click set them, for example picturesWindow->customerId compared with 2.
        useDatabase(QStringLiteral("sqlite"));
        customerEditor->mode = Mode::None;
        customerEditor->mobileBeforeEdit.clear();
        picturesWindow->customerId = 0;
    }

    void cleanup()
    {
        // Both windows are hidden, so the next test's show again starts from hidden. The grid is
        // detached from the list, and every test ends with the application's silent handler
        // installed.
        for (QWidget* window : {static_cast<QWidget*>(mainWindow), static_cast<QWidget*>(customerEditor)})
            window->hide();
        mainWindow->customerGrid->SetDataset(nullptr);
        qobject_cast<MorvanaApplication*>(qApp)->InstallSilentHandler();
    }

    void mainWindowLayout()
    {
        // The layout is pinned to exact pixels: a 1017 by 586 window, a 985 by 497 grid and a
        // 617-pixel search box. The four column widths add up to 944, which fits inside the grid.
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1, QStringLiteral("نرگس"), QStringLiteral("کریمی"))});
        showMain();
        QCOMPARE(mainWindow->windowTitle(), QStringLiteral("نرم افزار مديريت عکس"));
        QCOMPARE(mainWindow->size(), QSize(1017, 586));
        QCOMPARE(mainWindow->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(mainWindow->searchEdit->width(), 617);
        QCOMPARE(mainWindow->customerGrid->size(), QSize(985, 497));
        QVERIFY(mainWindow->searchEdit->hasFocus()); // first in the tab order

        const QStringList titles{QStringLiteral("نام"), QStringLiteral("فاميلي"), QStringLiteral("تلفن"),
                                 QStringLiteral("موبايل")};
        const QList<int> widths{310, 309, 171, 154};
        DatasetModel* model = mainWindow->customerGrid->Model();
        QCOMPARE(model->columnCount(), 4);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
            QCOMPARE(mainWindow->customerGrid->columnWidth(c), widths[c]);
        }
        QCOMPARE(model->data(model->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("نرگس"));
        // fixtures::numbered(1, …) gives the mobile 09100000001. Column 3 shows it exactly as
        // stored.
        QCOMPARE(model->data(model->index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("09100000001"));
        // Right to left: the name column and the search label are rightmost.
        QVERIFY(mainWindow->customerGrid->columnViewportPosition(0)
                > mainWindow->customerGrid->columnViewportPosition(3));
        QVERIFY(mainWindow->searchLabel->x() > mainWindow->searchEdit->x());

        // The toolbar from right to left, left of the search box.
        const QList<QToolButton*> buttons{
            mainWindow->addCustomerButton,  mainWindow->editCustomerButton,   mainWindow->deleteCustomerButton,
            mainWindow->openPicturesButton, mainWindow->changePasswordButton, mainWindow->aboutButton,
            mainWindow->exitButton};
        const QStringList tips{QStringLiteral("مشتري جديد"),     QStringLiteral("اصلاح اطلاعات مشتري"),
                               QStringLiteral("حذف مشتري"),      QStringLiteral("مديريت تصاوير"),
                               QStringLiteral("تغير کلمه عبور"), QString(),
                               QStringLiteral("خروج از برنامه")};
        // The loop walks the buttons in list order from the search box. Each button must end left
        // of the previous one's left edge. `right` finishes as the leftmost button's x, which must
        // still lie inside the window. Tool tips are compared where the list holds one; the about
        // button, whose entry is empty, only needs some tool tip.
        int right = mainWindow->searchEdit->x();
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->size(), QSize(41, 33));
            QVERIFY(!buttons[i]->icon().isNull());
            QVERIFY(!buttons[i]->toolTip().isEmpty());
            if (!tips[i].isEmpty())
                QCOMPARE(buttons[i]->toolTip(), tips[i]);
            QVERIFY2(buttons[i]->geometry().right() < right, qPrintable(buttons[i]->objectName()));
            right = buttons[i]->x();
        }
        QVERIFY(right >= 0);
    }

    void editorLayout()
    {
        // Both phone fields are limited to eleven characters. The filter rows "eleven at most" and
        // "over-long cut to eleven" rely on that limit.
        QCOMPARE(customerEditor->windowTitle(), QString());
        QCOMPARE(customerEditor->size(), QSize(617, 170));
        QCOMPARE(customerEditor->phoneEdit->maxLength(), 11);
        QCOMPARE(customerEditor->mobileEdit->maxLength(), 11);
        QCOMPARE(customerEditor->saveButton->text(), QStringLiteral("ذخيره"));
        QCOMPARE(customerEditor->cancelButton->text(), QStringLiteral("انصراف"));
        showEditor(Mode::Adding);
        QVERIFY(customerEditor->nameEdit->hasFocus());
        // The first field of each row is on the right, and tab goes name, family, phone, mobile, cancel, save.
        QVERIFY(customerEditor->nameEdit->x() > customerEditor->familyEdit->x());
        QVERIFY(customerEditor->phoneEdit->x() > customerEditor->mobileEdit->x());
        QVERIFY(customerEditor->nameEdit->y() < customerEditor->phoneEdit->y());
        // Tab is sent to whatever has the focus at each step, so the check follows the real tab
        // order from the name field, one widget per key.
        QWidget* expected[] = {customerEditor->familyEdit, customerEditor->phoneEdit, customerEditor->mobileEdit,
                               customerEditor->cancelButton, customerEditor->saveButton};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Each label must be at least as wide as its size hint, so none of their texts is clipped.
        for (QLabel* label : {customerEditor->nameLabel, customerEditor->familyLabel, customerEditor->phoneLabel,
                              customerEditor->mobileLabel})
            QVERIFY(label->width() >= label->sizeHint().width());
    }

    void activationShowsTheRegisterOnce()
    {
        // Thirty customers are added, and only number 7 gets the name the typed text matches. Two
        // letters narrow the grid to id 7.
        QList<CustomerRecord> customers;
        for (int n = 1; n <= 30; ++n)
            customers << fixtures::numbered(n, n == 7 ? QStringLiteral("مهسا") : QStringLiteral("علی"));
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        QCOMPARE(gridIds().size(), 30);
        typeText(mainWindow->searchEdit, QStringLiteral("مه"));
        QCOMPARE(gridIds(), QList<qint64>{7});
        // Back from a modal window the search result stays: activation does not run again.
        whenModal(aboutWindow, [] { aboutWindow->reject(); });
        QTest::mouseClick(mainWindow->aboutButton, Qt::LeftButton);
        // Returning from the about window activates the main window again. A list still holding
        // only id 7 shows that the register was not reloaded.
        QCOMPARE(gridIds(), QList<qint64>{7});
        whenModal(passwordChangeWindow, [] { passwordChangeWindow->reject(); });
        QTest::mouseClick(mainWindow->changePasswordButton, Qt::LeftButton);
        QCOMPARE(gridIds(), QList<qint64>{7});
    }

    void searchAsOneTypes_data() { testutils::AddBackendRows(); }
    void searchAsOneTypes()
    {
        // Customer n's phone is "1" followed by n, so customer 50's phone is "150". Every phone
        // begins with 1.
        QFETCH(QString, backend);
        useDatabase(backend);
        QList<CustomerRecord> customers;
        for (int n = 1; n <= 120; ++n)
            customers << fixtures::numbered(n, n == 50 ? QStringLiteral("Zahra") : QStringLiteral("علی"),
                                            QStringLiteral("رضایی"), QStringLiteral("1%1").arg(n));
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        QLineEdit* box = mainWindow->searchEdit;

        // Typing "1" lists the ids that begin with 1: 1, 10–19 and 100–120, which is 1 + 10 + 21 =
        // 32 rows. All 120 phones also begin with 1, so 32 rows rather than 120 show that the id
        // step answered. The second "1" leaves 11 and 110–119.
        typeText(box, QStringLiteral("1"));
        QList<qint64> expected{1};
        for (qint64 id = 10; id <= 19; ++id)
            expected << id;
        for (qint64 id = 100; id <= 120; ++id)
            expected << id;
        QCOMPARE(fixtures::ids(mainWindow->customerList()).size(), expected.size());
        QCOMPARE(gridIds(), expected); // an id prefix wins over the phones that begin with 1
        typeText(box, QStringLiteral("1"));
        QCOMPARE(gridIds(), (QList<qint64>{11, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119}));

        box->clear();
        // "zA" finds customer 50 whatever the letter case. Adding "q" leaves no row.
        typeText(box, QStringLiteral("zA"));
        QCOMPARE(gridIds(), QList<qint64>{50});
        typeText(box, QStringLiteral("q"));
        QVERIFY(gridIds().isEmpty());
        // An arrow key repeats the search with the same text.
        CustomerStore(*m_dm).add({QStringLiteral("zaq"), QString(), QString(), QStringLiteral("09990000000")});
        QVERIFY(gridIds().isEmpty());
        QTest::keyClick(box, Qt::Key_Left);
        QCOMPARE(gridIds(), QList<qint64>{121});
        // Clearing the box shows everyone again.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(gridIds().size(), 121);
        typeText(box, QStringLiteral("   "));
        QCOMPARE(gridIds().size(), 121);

        // Enter goes to the grid, Enter there opens the selected customer's pictures.
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(mainWindow->customerGrid->hasFocus());
        QTest::keyClick(mainWindow->customerGrid, Qt::Key_Down);
        QCOMPARE(mainWindow->customerList()->RecNo(), 2);
        whenModal(picturesWindow, [] { picturesWindow->reject(); });
        QTest::keyClick(mainWindow->customerGrid, Qt::Key_Return);
        QCOMPARE(picturesWindow->customerId, 2);
    }

    // Each backend gets the same rows: text typed in Persian, Arabic-Indic, mixed or ASCII digits,
    // and the ids expected. For example, Arabic-Indic one alone gives 1, 10, 11 and 12, the ids
    // among twelve that begin with 1, while Persian two gives only 2.
    void searchDigitsOfEveryScript_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<qint64>>("expected");
        for (const QString& backend : testutils::AvailableBackends()) {
            auto row = [&](const char* name) { return &QTest::addRow("%s: %s", qPrintable(backend), name); };
            *row("persian digit: an id") << backend << "۲" << QList<qint64>{2};
            *row("arabic-indic digit: an id") << backend << "١" << QList<qint64>{1, 10, 11, 12};
            *row("persian digits: an id of two") << backend << "۱۲" << QList<qint64>{12};
            *row("persian digits: a name") << backend << "۷t" << QList<qint64>{3};
            *row("persian digits: a family name") << backend << "۵۵k" << QList<qint64>{3};
            *row("persian digits: a phone") << backend << "۰۲۱۸" << QList<qint64>{1};
            *row("arabic-indic digits: a mobile") << backend << "٠٩٣٥" << QList<qint64>{2};
            *row("digits of both kinds and ascii: a mobile") << backend << "۰٩3۵۷" << QList<qint64>{2};
            *row("no hit") << backend << "۰۸" << QList<qint64>{};
        }
    }
    // Customers 1–3 carry distinct names, families, phones and mobiles. Fillers 4–12 exist so that
    // one-digit ids have two-digit neighbours. The "no hit" row expects nothing for a 0 followed
    // by 8, because no id starts with 0 and no stored number starts with those two digits.
    void searchDigitsOfEveryScript()
    {
        QFETCH(QString, backend);
        QFETCH(QString, typed);
        QFETCH(QList<qint64>, expected);
        useDatabase(backend);
        QList<CustomerRecord> customers{
            {QStringLiteral("Ali"), QStringLiteral("a"), QStringLiteral("02188776655"), QStringLiteral("09121112233")},
            {QStringLiteral("Sara"), QStringLiteral("s"), QStringLiteral("03155443322"), QStringLiteral("09357778899")},
            {QStringLiteral("7tir"), QStringLiteral("55k"), QStringLiteral("04100000000"),
             QStringLiteral("09990000000")}};
        for (int n = 4; n <= 12; ++n)
            customers << fixtures::numbered(n, QStringLiteral("z"), QStringLiteral("z"), QStringLiteral("05"));
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        // Typed key by key, as the Persian layout types them.
        typeText(mainWindow->searchEdit, typed);
        QCOMPARE(gridIds(), expected);
    }

    // The stored names use the older Arabic-script forms of yeh, kaf and teh marbuta, and the
    // family name holds a zero-width non-joiner. The typed text uses today's Persian forms without
    // the joiner. Each row expects a match across those forms, except the last, where teh must not
    // find teh marbuta.
    void searchFindsEverySpelling_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<qint64>>("expected");
        for (const QString& backend : testutils::AvailableBackends()) {
            auto row = [&](const char* name) { return &QTest::addRow("%s: %s", qPrintable(backend), name); };
            *row("today's yeh finds the older one") << backend << u"علی"_s << QList<qint64>{1};
            *row("keheh finds kaf, zwnj left out") << backend << u"کاظمیپور"_s << QList<qint64>{1};
            *row("heh finds teh marbuta") << backend << u"فاطمه"_s << QList<qint64>{2};
            *row("teh does not") << backend << u"فاطمت"_s << QList<qint64>{};
        }
    }
    void searchFindsEverySpelling()
    {
        QFETCH(QString, backend);
        QFETCH(QString, typed);
        QFETCH(QList<qint64>, expected);
        useDatabase(backend);
        // The two customers are stored in the older spellings, so a hit can only come from
        // matching across the letter forms.
        fixtures::addCustomers(*m_dm,
                               {{u"علي"_s, u"كاظمي\u200Cپور"_s, u"021"_s, u"09121112233"_s},
                                {u"فاطمة"_s, u"z"_s, u"021"_s, u"09121112234"_s}});
        showMain();
        typeText(mainWindow->searchEdit, typed);
        QCOMPARE(gridIds(), expected);
        // The grid shows the name as it is stored.
        if (!expected.isEmpty())
            QCOMPARE(mainWindow->customerGrid->model()->index(0, 0).data().toString(),
                     expected.first() == 1 ? u"علي"_s : u"فاطمة"_s);
    }

    // `position` is 1-based in the list as shown, and `current` is the row expected afterwards.
    // Deleting the fourth row leaves row 3 current (4 − 1). The first row leaves row 1, since 0 is
    // no row. The only row leaves 0, an empty list. From a search: of 30 customers, "2" lists 2
    // and 20–29, the third shown is id 21, and the full register returns at row 2.
    void deleteCustomer_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("position"); // 1-based, in the list as shown
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<qint64>("deleted"); // 0: nothing deleted
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("messages");
        const QStringList asked{kDeleteQuestion};
        QTest::newRow("first row") << 5 << "" << 1 << false << true << qint64(1) << 1 << asked;
        QTest::newRow("second row") << 5 << "" << 2 << false << true << qint64(2) << 1 << asked;
        QTest::newRow("fourth row") << 5 << "" << 4 << false << true << qint64(4) << 3 << asked;
        QTest::newRow("only row") << 1 << "" << 1 << false << true << qint64(1) << 0 << asked;
        QTest::newRow("answered no") << 5 << "" << 2 << false << false << qint64(0) << 2 << asked;
        QTest::newRow("has picture records")
            << 5 << "" << 3 << true << true << qint64(0) << 3 << QStringList{kDeleteQuestion, kHasRecords};
        // From a search result the full list comes back; the position is the one shown.
        QTest::newRow("from a search result") << 30 << "2" << 3 << false << true << qint64(21) << 2 << asked;
        // Far down a list that is read as the grid needs it.
        QTest::newRow("deep in a long list") << 700 << "" << 600 << false << true << qint64(600) << 599 << asked;
    }
    // Deleting from the "has picture records" row is first confirmed, then refused with the second
    // message, and row 3 stays current with its customer.
    void deleteCustomer()
    {
        QFETCH(int, rows);
        QFETCH(QString, search);
        QFETCH(int, position);
        QFETCH(bool, pictures);
        QFETCH(bool, answer);
        QFETCH(qint64, deleted);
        QFETCH(int, current);
        QFETCH(QStringList, messages);
        QList<CustomerRecord> customers;
        for (int n = 1; n <= rows; ++n)
            customers << fixtures::numbered(n);
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        if (!search.isEmpty())
            typeText(mainWindow->searchEdit, search);
        // The id is read after moving to `position`. For the pictures row, the picture record is
        // then attached to exactly the customer the delete will target.
        mainWindow->customerList()->SetRecNo(position);
        const qint64 selected = mainWindow->customerList()->FieldInt(QStringLiteral("id"));
        if (pictures)
            fixtures::addPictureRecord(*m_dm, selected);

        // While `boxes` lives, the tests read every message box the click raises from it, with its
        // text, kind and detail, and questions are answered from `answers` in turn.
        MessageBoxes::Seam boxes;
        boxes.answers = {answer};
        QTest::mouseClick(mainWindow->deleteCustomerButton, Qt::LeftButton);
        QCOMPARE(boxes.texts(), messages);
        QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::DeleteConfirmation);
        if (deleted) {
            QCOMPARE(selected, deleted);
            // The whole register again, at the remembered position minus one (or the first row).
            QCOMPARE(mainWindow->customerList()->Sql(), CustomerStore::LoadAllStatement());
            QCOMPARE(mainWindow->customerGrid->GetDataset(), mainWindow->customerList());
            QCOMPARE(mainWindow->customerList()->RecNo(), current);
            QCOMPARE(mainWindow->customerGrid->currentIndex().row(), current - 1);
        } else {
            // When nothing was deleted, the same row and the same customer under it stay current.
            QCOMPARE(mainWindow->customerList()->RecNo(), position);
            QCOMPARE(mainWindow->customerList()->FieldInt(QStringLiteral("id")), selected);
        }
        // The database must hold one row fewer exactly when something was deleted, and the
        // selected id must be absent only then.
        const QList<qint64> left = fixtures::ids(CustomerStore(*m_dm).loadAll().get());
        QCOMPARE(left.size(), deleted ? rows - 1 : rows);
        QVERIFY(left.contains(selected) == !deleted);
    }

    // 4294967299 = 2^32 + 3 and 8589934595 = 2·2^32 + 3 both have 3 as their low 32 bits. The low
    // 31 bits of 4294967295 equal 2147483647. An id cut to 32 or 31 bits would reach another
    // stored customer, and both opening pictures and deleting would hit the wrong row.
    void idsBeyond32BitsAreNeverCut_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<qint64>("target");
        // Each id shares its low 32 bits (or its low 31) with another id of the register.
        for (const QString& backend : testutils::AvailableBackends()) {
            for (qint64 id : {qint64(3), qint64(2147483647), qint64(2147483648), qint64(4294967295), qint64(4294967299),
                              qint64(8589934595)})
                QTest::addRow("%s %lld", qPrintable(backend), static_cast<long long>(id)) << backend << id;
        }
    }
    void idsBeyond32BitsAreNeverCut()
    {
        QFETCH(QString, backend);
        QFETCH(qint64, target);
        useDatabase(backend);
        // The PostgreSQL schema declares 32-bit ids; only the ids it can hold are stored there.
        const qint64 widest = backend == QLatin1String("postgresql") ? 2147483647 : std::numeric_limits<qint64>::max();
        if (target > widest)
            QSKIP("this backend cannot hold the id");
        QList<qint64> stored;
        // Customers are inserted with their given ids out of order, with 1 last. The position is
        // looked up in the list as loaded rather than assumed.
        for (qint64 id : {qint64(3), qint64(2147483647), qint64(2147483648), qint64(4294967295), qint64(4294967299),
                          qint64(8589934595), qint64(1)}) {
            if (id <= widest) {
                fixtures::addWithId(*m_dm, id, QStringLiteral("c%1").arg(id));
                stored << id;
            }
        }
        showMain();
        // indexOf is 0-based and RecNo 1-based, hence the + 1. A missing id gives -1 + 1 = 0, and
        // the next check fails.
        const int position = int(fixtures::ids(mainWindow->customerList()).indexOf(target)) + 1;
        QVERIFY(position > 0);
        mainWindow->customerList()->SetRecNo(position);

        // The pictures window opens for that customer.
        ModalRecorder modals;
        QTest::mouseClick(mainWindow->openPicturesButton, Qt::LeftButton);
        QCOMPARE(picturesWindow->customerId, target);

        MessageBoxes::Seam boxes;
        boxes.answers = {true};
        QTest::mouseClick(mainWindow->deleteCustomerButton, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{kDeleteQuestion});
        stored.removeOne(target);
        // Both lists are sorted, so only the set of ids left is compared, not their order.
        QList<qint64> left = fixtures::ids(CustomerStore(*m_dm).loadAll().get());
        std::sort(left.begin(), left.end());
        std::sort(stored.begin(), stored.end());
        QCOMPARE(left, stored);
    }

    // With no customers, edit, delete, pictures and a double-click must raise no message and open
    // no window. Add must still open the editor, in Adding mode, with the leftover name text
    // cleared.
    void emptyRegister()
    {
        showMain();
        QVERIFY(gridIds().isEmpty());
        MessageBoxes::Seam boxes;
        ModalRecorder modals;
        for (QToolButton* button :
             {mainWindow->editCustomerButton, mainWindow->deleteCustomerButton, mainWindow->openPicturesButton})
            QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(mainWindow->customerGrid->viewport(), Qt::LeftButton);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(modals.opened.isEmpty());
        customerEditor->nameEdit->setText(QStringLiteral("left over"));
        QTest::mouseClick(mainWindow->addCustomerButton, Qt::LeftButton);
        QCOMPARE(modals.opened, QStringList{QStringLiteral("customerEditor")});
        QCOMPARE(customerEditor->mode, Mode::Adding);
        QVERIFY(customerEditor->nameEdit->text().isEmpty());
    }

    // The caption joins the name and family, each trimmed, with one blank between them. An empty
    // family therefore leaves the caption ending in that blank.
    void picturesOfTheSelectedCustomer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("caption");
        QTest::newRow("button") << "button"
                                << "  کریمی " << QStringLiteral("تصاوير مربوط به نرگس کریمی");
        QTest::newRow("double click") << "double click"
                                      << "Smith" << QStringLiteral("تصاوير مربوط به نرگس Smith");
        QTest::newRow("empty family ends with a blank") << "button"
                                                        << "" << QStringLiteral("تصاوير مربوط به نرگس ");
    }
    void picturesOfTheSelectedCustomer()
    {
        QFETCH(QString, how);
        QFETCH(QString, family);
        QFETCH(QString, caption);
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1), fixtures::numbered(2, QStringLiteral(" نرگس "), family)});
        showMain();
        // The second customer is made current. The double-click row aims at the same customer,
        // model row 1 counted from 0.
        mainWindow->customerList()->SetRecNo(2);
        QString shownCaption;
        whenModal(picturesWindow, [&] {
            shownCaption = picturesWindow->windowTitle();
            picturesWindow->reject();
        });
        if (how == QLatin1String("button")) {
            QTest::mouseClick(mainWindow->openPicturesButton, Qt::LeftButton);
        } else {
            // The centre of the cell's visual rect is a point inside that row. The double-click is
            // sent to the viewport, which receives the view's mouse events.
            const QRect cell = mainWindow->customerGrid->visualRect(mainWindow->customerGrid->Model()->index(1, 0));
            QTest::mouseDClick(mainWindow->customerGrid->viewport(), Qt::LeftButton, {}, cell.center());
        }
        QCOMPARE(picturesWindow->customerId, 2);
        QCOMPARE(shownCaption, caption);
    }

    void editAndNewPrepareTheEditor()
    {
        // The second customer is stored with blanks and a tab around its fields. The editor is
        // expected to show them trimmed.
        fixtures::addCustomers(*m_dm,
                               {fixtures::numbered(1),
                                {QStringLiteral(" سارا "), QStringLiteral("\tاحمدی "), QStringLiteral(" 021 "),
                                 QStringLiteral("09120000002")}});
        showMain();
        mainWindow->customerList()->SetRecNo(2);
        QStringList fields;
        whenModal(customerEditor, [&] {
            for (QLineEdit* edit : {customerEditor->nameEdit, customerEditor->familyEdit, customerEditor->phoneEdit,
                                    customerEditor->mobileEdit})
                fields << edit->text();
            // Closed whatever the check finds, so a failure cannot leave the editor waiting.
            const auto close = qScopeGuard([] { customerEditor->cancelButton->click(); });
            QTRY_VERIFY(customerEditor->nameEdit->hasFocus()); // activation ran
        });
        QTest::mouseClick(mainWindow->editCustomerButton, Qt::LeftButton);
        QCOMPARE(fields,
                 (QStringList{QStringLiteral("سارا"), QStringLiteral("احمدی"), QStringLiteral("021"),
                              QStringLiteral("09120000002")}));
        // An edit also remembers the customer's mobile as it was, which duplicate checking later
        // compares against.
        QCOMPARE(customerEditor->mode, Mode::Editing);
        QCOMPARE(customerEditor->mobileBeforeEdit, QStringLiteral("09120000002"));

        fields.clear();
        whenModal(customerEditor, [&] {
            for (QLineEdit* edit : {customerEditor->nameEdit, customerEditor->familyEdit, customerEditor->phoneEdit,
                                    customerEditor->mobileEdit})
                fields << edit->text();
            customerEditor->cancelButton->click();
        });
        QTest::mouseClick(mainWindow->addCustomerButton, Qt::LeftButton);
        // A new customer starts with four empty fields and Adding mode.
        QCOMPARE(fields, QStringList(4, QString()));
        QCOMPARE(customerEditor->mode, Mode::Adding);
        QCOMPARE(customerEditor->mobileBeforeEdit, QStringLiteral("09120000002")); // left as it was
    }

    /// The editor hands back how it ended and which customer it stored, whoever opened it.
    void editorTellsHowItEnded_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("how"); // "save", "cancel", "deleted meanwhile"
        QTest::addColumn<CustomerEditor::Ending>("ending");
        QTest::addColumn<qint64>("customerId");
        using Ending = CustomerEditor::Ending;
        QTest::newRow("add, saved") << true << "save" << Ending::Saved << qint64(4);
        QTest::newRow("add, cancelled") << true << "cancel" << Ending::Cancelled << qint64(0);
        QTest::newRow("edit, saved") << false << "save" << Ending::Saved << qint64(2);
        QTest::newRow("edit, cancelled") << false << "cancel" << Ending::Cancelled << qint64(0);
        QTest::newRow("edit, deleted meanwhile") << false << "deleted meanwhile" << Ending::CustomerGone << qint64(0);
    }
    void editorTellsHowItEnded()
    {
        QFETCH(bool, adding);
        QFETCH(QString, how);
        QFETCH(CustomerEditor::Ending, ending);
        QFETCH(qint64, customerId);
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1), fixtures::numbered(2), fixtures::numbered(3)});
        MessageBoxes::Seam boxes;
        // The action runs inside addNew or edit, so the DELETE happens after the editor has loaded
        // customer 2 and before its save.
        whenModal(customerEditor, [&] {
            if (how == QLatin1String("cancel")) {
                customerEditor->cancelButton->click();
                return;
            }
            if (how == QLatin1String("deleted meanwhile"))
                m_dm->Execute(QStringLiteral("DELETE FROM Customer WHERE id = 2"));
            customerEditor->nameEdit->setText(QStringLiteral("saved"));
            if (adding)
                customerEditor->mobileEdit->setText(QStringLiteral("09350000000"));
            customerEditor->saveButton->click();
        });
        // The editor is called directly here, without the main window, so the Outcome is checked
        // on its own.
        const CustomerEditor::Outcome outcome
            = adding ? customerEditor->addNew() : customerEditor->edit(2, fixtures::numbered(2));
        QCOMPARE(outcome.ending, ending);
        QCOMPARE(outcome.customerId, customerId);
        QCOMPARE(boxes.texts(), how == QLatin1String("deleted meanwhile") ? QStringList{kCustomerGone} : QStringList{});
    }

    /// A customer deleted from another workstation while the editor had them open: the editor says
    /// so and closes, and the main window lists the register again without them.
    void editOfACustomerDeletedMeanwhile()
    {
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1), fixtures::numbered(2), fixtures::numbered(3)});
        showMain();
        mainWindow->customerList()->SetRecNo(2);
        MessageBoxes::Seam boxes;
        // The DELETE runs while the editor is open from the main window. After the notice, the
        // grid shows the reloaded register, ids 1 and 3.
        whenModal(customerEditor, [this] {
            m_dm->Execute(QStringLiteral("DELETE FROM Customer WHERE id = 2"));
            customerEditor->saveButton->click();
        });
        QTest::mouseClick(mainWindow->editCustomerButton, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{kCustomerGone});
        QVERIFY(!customerEditor->isVisible());
        QCOMPARE(mainWindow->customerGrid->GetDataset(), mainWindow->customerList());
        QCOMPARE(gridIds(), (QList<qint64>{1, 3}));
    }

    /// One keystroke shows its result once: the steps the search tries before it never reach the
    /// grid.
    void searchShowsOnlyItsResult()
    {
        QList<CustomerRecord> customers;
        for (int n = 1; n <= 5; ++n)
            customers << fixtures::numbered(n, QStringLiteral("n"), QStringLiteral("f"),
                                            QStringLiteral("0217%1").arg(n));
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        // The spy counts modelReset on the grid's model, which the test expects once per
        // keystroke. "0": no id starts with 0, the names are "n" and the families "f", so only the
        // phone step, matching 0217n, lists all five with one reset. "2173" adds four keys, giving
        // 5 resets, and "02173" leaves id 3.
        QSignalSpy resets(mainWindow->customerGrid->Model(), &QAbstractItemModel::modelReset);
        // Found by the phone step, after the id, name and family steps found nothing.
        typeText(mainWindow->searchEdit, QStringLiteral("0"));
        QCOMPARE(gridIds(), (QList<qint64>{1, 2, 3, 4, 5}));
        QCOMPARE(resets.count(), 1);
        typeText(mainWindow->searchEdit, QStringLiteral("2173"));
        QCOMPARE(gridIds(), QList<qint64>{3});
        QCOMPARE(resets.count(), 5);
    }

    /// A stored add or edit shows in the register at once: the main window reloads it, the first
    /// customer current; a cancel leaves the list as it was.
    void savedCustomerShowsInTheRegister()
    {
        // Customer 3 is stored behind the main window's back. A cancel leaves the list at {1, 2}
        // on row 2. A saved edit reloads it to {1, 2, 3} with id 2 current. A saved add gives 4
        // rows with id 4 current.
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1), fixtures::numbered(2, QStringLiteral("B"))});
        showMain();
        // Another workstation adds a customer meanwhile; the register shows it only once reloaded.
        fixtures::addCustomers(*m_dm, {fixtures::numbered(3)});
        mainWindow->customerList()->SetRecNo(2);

        whenModal(customerEditor, [] { customerEditor->cancelButton->click(); });
        QTest::mouseClick(mainWindow->editCustomerButton, Qt::LeftButton);
        QCOMPARE(gridIds(), (QList<qint64>{1, 2}));
        QCOMPARE(mainWindow->customerList()->RecNo(), 2);

        whenModal(customerEditor, [] {
            customerEditor->nameEdit->setText(QStringLiteral("Bee"));
            customerEditor->saveButton->click();
        });
        QTest::mouseClick(mainWindow->editCustomerButton, Qt::LeftButton);
        QCOMPARE(mainWindow->customerGrid->GetDataset(), mainWindow->customerList());
        QCOMPARE(gridIds(), (QList<qint64>{1, 2, 3}));
        QCOMPARE(testutils::currentId(mainWindow->customerList()), 2); // the customer edited
        QCOMPARE(storedCustomers()[1].name, QStringLiteral("Bee"));

        whenModal(customerEditor, [] {
            customerEditor->nameEdit->setText(QStringLiteral("New"));
            customerEditor->mobileEdit->setText(QStringLiteral("09350000000"));
            customerEditor->saveButton->click();
        });
        QTest::mouseClick(mainWindow->addCustomerButton, Qt::LeftButton);
        QCOMPARE(gridIds().size(), 4);
        QCOMPARE(testutils::currentId(mainWindow->customerList()), 4); // the customer added
    }

    /// After a save, the customer saved is the register's current row and in view, in the list the
    /// search box lists; one the text does not list is shown in the whole register.
    void savedCustomerIsCurrent_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<qint64>("edited"); // 0: a new customer
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QString>("searchAfter");
        QTest::addColumn<int>("listed");
        // `listed` is the list's row count after the save. An add to the whole register gives 401
        // and an edit 400. By the search, an add lists the new customer and 350, so 2, and an edit
        // lists 350 only. A saved customer the text does not list clears the search and shows the
        // whole register.
        QTest::newRow("add, whole register") << "" << qint64(0) << "سامان" << qint64(401) << "" << 401;
        QTest::newRow("edit, whole register") << "" << qint64(250) << "n2" << qint64(250) << "" << 400;
        QTest::newRow("add, listed by the search") << "سا" << qint64(0) << "سامان" << qint64(401) << "سا" << 2;
        QTest::newRow("edit, listed by the search") << "سا" << qint64(350) << "سارا" << qint64(350) << "سا" << 1;
        QTest::newRow("add, not listed by the search") << "سا" << qint64(0) << "رضا" << qint64(401) << "" << 401;
        QTest::newRow("edit, no longer listed") << "سا" << qint64(350) << "مینا" << qint64(350) << "" << 400;
    }
    void savedCustomerIsCurrent()
    {
        QFETCH(QString, search);
        QFETCH(qint64, edited);
        QFETCH(QString, name);
        QFETCH(qint64, current);
        QFETCH(QString, searchAfter);
        QFETCH(int, listed);
        QList<CustomerRecord> customers;
        for (int n = 1; n <= 400; ++n)
            customers << fixtures::numbered(n);
        // Index 349 is customer 350, the only one whose name the search text matches, which gives
        // 1 listed for the edit row.
        customers[349].name = QStringLiteral("سارا");
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        mainWindow->searchEdit->setText(search);
        // setText plus an explicit searchCustomers call lists the search result without typing key
        // by key.
        mainWindow->searchCustomers();
        // makeCurrent moves the list to the edited id's row. It is checked to succeed, so an id
        // outside the list fails here rather than later.
        if (edited)
            QVERIFY(CustomerStore::makeCurrent(*mainWindow->customerList(), edited));
        whenModal(customerEditor, [&] {
            customerEditor->nameEdit->setText(name);
            if (!edited)
                customerEditor->mobileEdit->setText(QStringLiteral("09350000000"));
            customerEditor->saveButton->click();
        });
        MessageBoxes::Seam boxes;
        // A save must raise no message. The search text stays only when the saved customer is
        // listed by it.
        QTest::mouseClick(edited ? mainWindow->editCustomerButton : mainWindow->addCustomerButton, Qt::LeftButton);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(mainWindow->searchEdit->text(), searchAfter);
        QCOMPARE(mainWindow->customerGrid->GetDataset(), mainWindow->customerList());
        QCOMPARE(testutils::currentId(mainWindow->customerList()), current);
        QCOMPARE(mainWindow->customerList()->FieldText(QStringLiteral("name")), name);
        QCOMPARE(mainWindow->customerList()->RecordCount(), listed);
        // The grid shows it selected, within its visible rows.
        DatasetGrid* grid = mainWindow->customerGrid;
        // The grid row is RecNo − 1 and must be selected. Its centre must lie inside the viewport,
        // so customer 350 of 400 was scrolled into view.
        QCOMPARE(grid->currentIndex().row(), mainWindow->customerList()->RecNo() - 1);
        QVERIFY(grid->selectionModel()->isRowSelected(grid->currentIndex().row(), {}));
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center()));
    }

    /// End and Ctrl+End go to the last customer of the list, however much of it was read.
    void endGoesToTheLastRow_data()
    {
        // `last` 0 skips the id check for the search case, whose order is the search's own.
        QTest::addColumn<QString>("search");
        QTest::addColumn<qint64>("last");
        QTest::newRow("whole register") << "" << qint64(3000);
        QTest::newRow("searched") << "n" << qint64(0); // 0: in the order the search gives
    }
    void endGoesToTheLastRow()
    {
        QFETCH(QString, search);
        QFETCH(qint64, last);
        QList<CustomerRecord> customers;
        for (int n = 1; n <= 3000; ++n)
            customers << fixtures::numbered(n);
        fixtures::addCustomers(*m_dm, customers);
        showMain();
        mainWindow->searchEdit->setText(search);
        mainWindow->searchCustomers();
        DatasetGrid* grid = mainWindow->customerGrid;
        grid->setFocus();
        // Fewer than 3000 rows fetched shows that the list is read as the grid needs it. End must
        // still reach RecordCount, the true last row.
        QVERIFY(mainWindow->customerList()->FetchedCount() < 3000); // read only as far as shown
        // The loop runs End, then Ctrl+End, each after Ctrl+Home has brought the list back to row
        // 1.
        for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
            QCOMPARE(mainWindow->customerList()->RecNo(), 1);
            QTest::keyClick(grid, Qt::Key_End, modifiers);
            if (last)
                QCOMPARE(testutils::currentId(mainWindow->customerList()), last);
            QCOMPARE(grid->currentIndex().row(), mainWindow->customerList()->RecNo() - 1);
            QCOMPARE(mainWindow->customerList()->RecNo(), mainWindow->customerList()->RecordCount());
            QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center()));
        }
    }

    // `answers` feed the questions in order: the first answers the exit question, the second the
    // backup offer. One "no" stays. "Yes, no" ends without a backup. "Yes, yes" opens the backup
    // window, which the recorder rejects, and then ends.
    void exitQuestions_data()
    {
        QTest::addColumn<bool>("closeRequest"); // the window manager's close (Alt+F4) instead of the button
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("backupShown");
        QTest::addColumn<bool>("ends");
        for (bool closeRequest : {false, true}) {
            const char* how = closeRequest ? "close request" : "button";
            QTest::addRow("%s: stay", how)
                << closeRequest << QList<bool>{false} << QStringList{kExitQuestion} << false << false;
            QTest::addRow("%s: leave without backup", how)
                << closeRequest << QList<bool>{true, false} << QStringList{kExitQuestion, kBackupQuestion} << false
                << true;
            QTest::addRow("%s: backup, then leave", how) << closeRequest << QList<bool>{true, true}
                                                         << QStringList{kExitQuestion, kBackupQuestion} << true << true;
        }
    }
    void exitQuestions()
    {
        QFETCH(bool, closeRequest);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, backupShown);
        QFETCH(bool, ends);
        showMain();
        // The program's end shows as a close of the login window. The filter counts that close and
        // stops it, so the test program runs on.
        CloseCatcher catcher;
        loginWindow->installEventFilter(&catcher);
        // The offer of a backup says when the last one was made (1 Farvardin 1405: 21 March 2026).
        Settings::SetValue(QStringLiteral("Backup/LastSuccess"), QStringLiteral("2026-03-21T10:00:00"));
        MessageBoxes::Seam boxes;
        boxes.answers = answers;
        ModalRecorder modals;
        // Closing the window handle goes the way a window manager's close request does, rather
        // than through QWidget::close.
        if (closeRequest)
            mainWindow->windowHandle()->close(); // as the window manager asks
        else
            QTest::mouseClick(mainWindow->exitButton, Qt::LeftButton);
        loginWindow->removeEventFilter(&catcher);
        QCOMPARE(boxes.texts(), questions);
        for (const auto& shown : boxes.shown)
            QCOMPARE(shown.kind, MessageBoxes::Kind::Question);
        if (boxes.shown.size() == 2)
            QCOMPARE(boxes.shown[1].detail,
                     QStringLiteral("آخرین پشتیبان‌گیری موفق: \u2066۱۴۰۵/۰۱/۰۱\u2069"));
        Settings::SetValue(QStringLiteral("Backup/LastSuccess"), QVariant());
        QCOMPARE(modals.opened, backupShown ? QStringList{QStringLiteral("backupWindow")} : QStringList{});
        QCOMPARE(catcher.closes, ends ? 1 : 0);
        // Either the program ends (the login window closes) or the main window stays on screen.
        if (!ends)
            QVERIFY(mainWindow->isVisible());
    }

    /// A confirmed end ends the program from every way out, inside the real message loop: every
    /// window closes on the way out and nothing is asked a second time.
    void confirmedExitEndsTheProgram_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("questions");
        const QStringList both{kExitQuestion, kBackupQuestion};
        QTest::newRow("exit button, no backup") << "button" << QList<bool>{true, false} << both;
        QTest::newRow("exit button, backup window cancelled")
            << "button, cancel backup" << QList<bool>{true, true} << both;
        QTest::newRow("exit button, after a backup") << "button, backup done" << QList<bool>{true, true} << both;
        QTest::newRow("window manager close") << "close request" << QList<bool>{true, false} << both;
        QTest::newRow("window manager close, after a backup")
            << "close request, backup done" << QList<bool>{true, true} << both;
        QTest::newRow("update hand-over") << "update" << QList<bool>{} << QStringList{};
    }
    // These run inside the real exec loop. Quitting on the last closed window is switched off, as
    // in the program, so only the program's own end stops the loop. The scope guard restores both
    // the quit state and that flag even when a check fails.
    void confirmedExitEndsTheProgram()
    {
        QFETCH(QString, path);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, questions);
        showMain();
        qApp->setQuitOnLastWindowClosed(false); // as the program runs
        const auto forget = qScopeGuard([] {
            ProgramEnd::ForgetQuitForTests();
            qApp->setQuitOnLastWindowClosed(true);
        });
        MessageBoxes::Seam boxes;
        boxes.answers = answers; // every further question is answered "no", which would keep it running
        // The backup window and the about window are answered from inside their own loops, set up
        // before exec starts.
        if (path.endsWith(QLatin1String("cancel backup")))
            whenModal(backupWindow, [] { backupWindow->cancelButton->click(); });
        else if (path.endsWith(QLatin1String("backup done")))
            whenModal(backupWindow, [] { backupWindow->accept(); }); // how the window ends a backup or restore
        else if (path == QLatin1String("update"))
            whenModal(aboutWindow, [] { aboutWindow->endProgram(); }); // the installer has taken over
        // The click or close request is queued with a zero delay, so it runs once exec is running.
        QTimer::singleShot(0, [&] {
            if (path.startsWith(QLatin1String("close request")))
                mainWindow->windowHandle()->close();
            else if (path == QLatin1String("update"))
                QTest::mouseClick(mainWindow->aboutButton, Qt::LeftButton);
            else
                QTest::mouseClick(mainWindow->exitButton, Qt::LeftButton);
        });
        bool ended = true;
        // The 30-second watchdog ends the loop with code 1 and marks `ended` false. A program that
        // never ends then fails the test instead of hanging it.
        QTimer::singleShot(30000, [&] {
            ended = false;
            QCoreApplication::exit(1);
        });
        const int exitCode = qApp->exec();
        // On failure, the texts shown so far are printed, to tell at which question the end
        // stalled.
        QVERIFY2(ended, qPrintable(boxes.texts().join(u" | ")));
        QCOMPARE(exitCode, 0);
        QCOMPARE(boxes.texts(), questions);
        // Quitting stays set afterwards, and the scope guard's ForgetQuitForTests clears it for
        // the tests that follow.
        QVERIFY(ProgramEnd::Quitting());
        for (QWidget* window : {static_cast<QWidget*>(mainWindow), static_cast<QWidget*>(backupWindow),
                                static_cast<QWidget*>(aboutWindow), static_cast<QWidget*>(loginWindow)})
            QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    }

    // Key by key: "a1b2Z" keeps 12. Fifteen digits keep the first eleven. "123\b4" types three
    // digits, deletes the 3 and adds 4, giving "124". Persian and Arabic-Indic digits arrive as
    // their ASCII forms. Percent, apostrophe and full stop are kept, while blank, minus and plus
    // are dropped.
    void phoneKeyFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        QTest::newRow("digits") << "0912"
                                << "0912";
        QTest::newRow("letters dropped") << "a1b2Z"
                                         << "12";
        QTest::newRow("persian letters dropped") << "سلام۲"
                                                 << "2";
        QTest::newRow("persian digits taken as ascii") << "۰۹۱۲۳۴۵۶۷۸۹"
                                                       << "09123456789";
        QTest::newRow("arabic-indic digits taken as ascii") << "٠١٢٣٤٥٦٧٨٩"
                                                            << "0123456789";
        QTest::newRow("percent apostrophe full stop kept") << "1%'.2"
                                                           << "1%'.2";
        QTest::newRow("blank, minus, plus dropped") << "1 -+2"
                                                    << "12";
        QTest::newRow("backspace works") << "123\b4"
                                         << "124";
        QTest::newRow("eleven at most") << "123456789012345"
                                        << "12345678901";
        QTest::newRow("eleven at most, persian") << "۱۲۳۴۵۶۷۸۹۰۱۲"
                                                 << "12345678901";
    }
    void phoneKeyFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, field);
        // Both phone fields get the same filter. Keys go straight to the widget, so the editor
        // need not be shown.
        for (QLineEdit* edit : {customerEditor->phoneEdit, customerEditor->mobileEdit}) {
            edit->clear();
            typeText(edit, typed);
            QCOMPARE(edit->text(), field);
        }
        // The name fields take anything.
        customerEditor->nameEdit->clear();
        typeText(customerEditor->nameEdit, QStringLiteral("a ب۲"));
        QCOMPARE(customerEditor->nameEdit->text(), QStringLiteral("a ب۲"));
    }

    // Every row runs for all four ways in. Filtering comes before the eleven-character limit:
    // "tel: +98 ۹۱۲ ۳۴۵ ۶۷۸۹ ext 12" keeps the 14 digits 98912345678912, which are cut to
    // 98912345678. "0912" plus ten pasted digits is cut to 09123456789.
    void phoneFieldsFilterPastedAndDroppedText_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("field");
        for (const char* how : {"ctrl+v", "shift+insert", "menu", "drop"}) {
            auto row = [&](const char* name) { return &QTest::addRow("%s: %s", how, name); };
            *row("letters dropped") << how << ""
                                    << "abc سلام"
                                    << "";
            *row("persian digits taken as ascii") << how << ""
                                                  << "۰۹۱۲۳۴۵۶۷۸۹"
                                                  << "09123456789";
            *row("arabic-indic digits taken as ascii") << how << ""
                                                       << "٠٩١٢"
                                                       << "0912";
            *row("blanks, dashes, newline dropped") << how << ""
                                                    << "0912-345 67\n89"
                                                    << "09123456789";
            *row("signs kept") << how << ""
                               << "1%'.2"
                               << "1%'.2";
            *row("filtered before the limit") << how << ""
                                              << "tel: +98 ۹۱۲ ۳۴۵ ۶۷۸۹ ext 12"
                                              << "98912345678";
            *row("over-long cut to eleven") << how << ""
                                            << "۰۹۱۲۳۴۵۶۷۸۹۰۰۰"
                                            << "09123456789";
            *row("added to what is there, up to the limit") << how << "0912"
                                                            << "۳۴۵۶۷۸۹۹۹۹"
                                                            << "09123456789";
        }
    }
    void phoneFieldsFilterPastedAndDroppedText()
    {
        QFETCH(QString, how);
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, field);
        showEditor(Mode::Adding);
        for (QLineEdit* edit : {customerEditor->phoneEdit, customerEditor->mobileEdit}) {
            edit->setText(before);
            // Focus and a cursor at the end of `before` make each paste add after the existing
            // digits.
            edit->setFocus();
            edit->end(false);
            pasteInto(edit, pasted, how);
            QCOMPARE(edit->text(), field);
        }
    }

    // The usual editing shortcuts still work on a filtered field. Ctrl+A selects, Ctrl+C copies,
    // Ctrl+X empties and Ctrl+V restores "0912".
    void phoneFieldsEditingShortcuts()
    {
        showEditor(Mode::Adding);
        QLineEdit* edit = customerEditor->mobileEdit;
        edit->clear();
        edit->setFocus();
        QClipboard* clipboard = QGuiApplication::clipboard();
        typeText(edit, QStringLiteral("0912"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(edit->selectedText(), QStringLiteral("0912"));
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("0912"));
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("0912"));
        // A filtered paste is undone and redone like any other.
        edit->setText(QStringLiteral("0912"));
        // "x۵۶y" pasted after "0912" keeps only 56, giving "091256". One Undo must return to
        // "0912", so the filtered paste counts as a single undo step.
        clipboard->setText(QStringLiteral("x۵۶y"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("091256"));
        QTest::keySequence(edit, QKeySequence(QKeySequence::Undo));
        QCOMPARE(edit->text(), QStringLiteral("0912"));
        QTest::keySequence(edit, QKeySequence(QKeySequence::Redo));
        QCOMPARE(edit->text(), QStringLiteral("091256"));
    }

    void duplicateCheckComparesDigitsByValue_data() { testutils::AddBackendRows(); }
    // Customer 1's mobile is stored in ASCII digits and customer 2's in Persian digits. Duplicates
    // must be found across both forms, on every backend.
    void duplicateCheckComparesDigitsByValue()
    {
        QFETCH(QString, backend);
        useDatabase(backend);
        const QString ascii = QStringLiteral("09121234567");
        // One number stored in ASCII, one in Persian digits (as a pasted number once was).
        fixtures::addCustomers(*m_dm,
                               {{QStringLiteral("A"), QString(), QString(), ascii},
                                {QStringLiteral("P"), QString(), QString(), QStringLiteral("۰۹۳۵۰۰۰۰۰۰۰")}});
        auto saveWithPastedMobile = [&](Mode mode, const QString& oldMobile, const QString& pasted) {
            // mobileBeforeEdit and customerId are set before the editor is shown. The mobile field
            // is cleared and given the pasted text through Ctrl+V, so it passes the filter as a
            // user's paste would.
            customerEditor->mobileBeforeEdit = oldMobile;
            customerEditor->customerId = 2; // the customer an edit here changes
            showEditor(mode);
            customerEditor->nameEdit->setText(QStringLiteral("new"));
            customerEditor->mobileEdit->clear();
            customerEditor->mobileEdit->setFocus();
            pasteInto(customerEditor->mobileEdit, pasted, QStringLiteral("ctrl+v"));
            MessageBoxes::Seam boxes;
            QTest::mouseClick(customerEditor->saveButton, Qt::LeftButton);
            return boxes.texts();
        };
        // The same number pasted in Persian digits is the stored one.
        QCOMPARE(saveWithPastedMobile(Mode::Adding, QString(), QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷")), QStringList{kDuplicate});
        // And a number stored in Persian digits is found by its ASCII form.
        QCOMPARE(saveWithPastedMobile(Mode::Adding, QString(), QStringLiteral("09350000000")), QStringList{kDuplicate});
        // Both refused saves stored nothing; the register still holds two customers.
        QCOMPARE(storedCustomers().size(), 2);
        // Editing that customer keeps its own number (no duplicate of itself) and stores it in ASCII.
        QCOMPARE(saveWithPastedMobile(Mode::Editing, QStringLiteral("۰۹۳۵۰۰۰۰۰۰۰"), QStringLiteral("09350000000")),
                 QStringList{});
        // A new number pasted in Persian digits is stored in ASCII.
        QCOMPARE(saveWithPastedMobile(Mode::Adding, QString(), QStringLiteral("۰۹۱۹۷۶۵۴۳۲۱")), QStringList{});
        const QList<CustomerRecord> stored = storedCustomers();
        QCOMPARE(stored.size(), 3);
        // Customer 2's number, stored in Persian digits before, is in ASCII after its edit. The
        // new customer's number is stored in ASCII too.
        QCOMPARE(stored[1].mobail, QStringLiteral("09350000000"));
        QCOMPARE(stored[2].mobail, QStringLiteral("09197654321"));
    }

    // An empty `message` means the save goes through. Otherwise `focus` is the objectName of the
    // field expected to hold the focus after the notice.
    void saveValidation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("message"); // empty: saved
        QTest::addColumn<QString>("focus");
        const QString n60 = repeated(QStringLiteral("ن"), 60);
        QTest::newRow("mobile empty") << "علی"
                                      << ""
                                      << "" << kMobileMissing << "mobileEdit";
        QTest::newRow("mobile blanks") << "علی"
                                       << ""
                                       << "   " << kMobileMissing << "mobileEdit";
        // The length of the trimmed mobile decides: one or ten characters are refused, even after
        // trimming one leading blank. Eleven characters with signs in them, as in "0912.%'4567",
        // are stored as typed.
        QTest::newRow("one character") << "علی"
                                       << ""
                                       << "1" << kMobileWrong << "mobileEdit";
        QTest::newRow("ten characters") << "علی"
                                        << ""
                                        << "0912345678" << kMobileWrong << "mobileEdit";
        QTest::newRow("ten after trimming") << "علی"
                                            << ""
                                            << " 0912345678" << kMobileWrong << "mobileEdit";
        QTest::newRow("everything else empty") << ""
                                               << ""
                                               << "09123456789"
                                               << ""
                                               << "";
        QTest::newRow("signs stored as typed") << "علی"
                                               << ""
                                               << "0912.%'4567"
                                               << ""
                                               << "";
        QTest::newRow("name too long") << n60 + "ی"
                                       << "f"
                                       << "09123456789" << kNameTooLong << "nameEdit";
        QTest::newRow("family too long") << "n" << n60 + "ی"
                                         << "09123456789" << kFamilyTooLong << "familyEdit";
        // 60 + 60 = 120 is over 119, and the focus goes to the family field. 60 + 59 = 119 fits.
        QTest::newRow("both at the limit") << n60 << n60 << "09123456789" << kBothTooLong << "familyEdit";
        QTest::newRow("longest that fits") << n60 << n60.left(59) << "09123456789"
                                           << ""
                                           << "";
        // Blanks around the name are trimmed before counting, so 60 letters with blanks around
        // them fit.
        QTest::newRow("blanks around do not count") << "  " + n60 + "  "
                                                    << "f"
                                                    << "09123456789"
                                                    << ""
                                                    << "";
    }
    void saveValidation()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(QString, mobile);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        showEditor(Mode::Adding);
        customerEditor->nameEdit->setText(name);
        customerEditor->familyEdit->setText(family);
        // The phone is given with blanks around it, and the saved row must hold "021".
        customerEditor->phoneEdit->setText(QStringLiteral(" 021 "));
        customerEditor->mobileEdit->setText(mobile);
        MessageBoxes::Seam boxes;
        QTest::mouseClick(customerEditor->saveButton, Qt::LeftButton);
        const QList<CustomerRecord> stored = storedCustomers();
        if (message.isEmpty()) {
            QVERIFY(boxes.shown.isEmpty());
            QVERIFY(!customerEditor->isVisible());
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored[0].name, Trim(name));
            QCOMPARE(stored[0].family, Trim(family));
            QCOMPARE(stored[0].phone, QStringLiteral("021"));
            QCOMPARE(stored[0].mobail, Trim(mobile));
            // The editor tells its caller that it stored the customer (the main window then
            // reloads its list: savedCustomerShowsInTheRegister).
            QCOMPARE(customerEditor->result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(boxes.texts(), QStringList{message});
            QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Notice);
            QVERIFY(customerEditor->isVisible());
            // The focused widget is compared by objectName, the name the data rows give.
            QCOMPARE(customerEditor->focusWidget()->objectName(), focus);
            QVERIFY(stored.isEmpty());
            QCOMPARE(customerEditor->nameEdit->text(), name); // the input stays
        }
    }

    void duplicateRules_data() { testutils::AddBackendRows(); }
    // Customers 2 and 3 share mobile b. The helper calls save() directly and resets customerGone
    // each time, so every call starts as a new editor session with its own mode, id and remembered
    // mobile.
    void duplicateRules()
    {
        QFETCH(QString, backend);
        useDatabase(backend);
        const QString a = QStringLiteral("09120000001"), b = QStringLiteral("09120000002");
        fixtures::addCustomers(*m_dm,
                               {{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("1"), a},
                                {QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("2"), b},
                                {QStringLiteral("B2"), QStringLiteral("b"), QStringLiteral("2"), b}});
        auto save = [&](Mode mode, qint64 id, const QString& oldMobile, const QString& name, const QString& mobile) {
            customerEditor->mobileBeforeEdit = oldMobile;
            customerEditor->customerId = id;
            customerEditor->customerGone = false;
            showEditor(mode);
            customerEditor->nameEdit->setText(name);
            customerEditor->familyEdit->setText(QStringLiteral("x"));
            customerEditor->phoneEdit->setText(QStringLiteral("3"));
            customerEditor->mobileEdit->setText(mobile);
            MessageBoxes::Seam boxes;
            customerEditor->save();
            return boxes.texts();
        };
        // Adding a stored number is refused, with the name selected for correction.
        QCOMPARE(save(Mode::Adding, 0, QString(), QStringLiteral("C"), a), QStringList{kDuplicate});
        QVERIFY(customerEditor->isVisible());
        QVERIFY(customerEditor->nameEdit->hasFocus());
        // The refused name is selected for correction: selectedText is the whole "C".
        QCOMPARE(customerEditor->nameEdit->selectedText(), QStringLiteral("C"));
        // Editing to another customer's number is refused.
        QCOMPARE(save(Mode::Editing, 1, a, QStringLiteral("A"), b), QStringList{kDuplicate});
        // The edit to b was refused, and customer 1 keeps its name.
        QCOMPARE(storedCustomers()[0].name, QStringLiteral("A"));
        // Editing without changing the number needs no check.
        QCOMPARE(save(Mode::Editing, 1, a, QStringLiteral("A-edited"), a), QStringList{});
        QVERIFY(!customerEditor->isVisible());
        // Of two customers with one number, the one edited alone changes, to a new free number.
        QCOMPARE(save(Mode::Editing, 2, b, QStringLiteral("Bee"), QStringLiteral("09350000000")), QStringList{});
        QCOMPARE(customerEditor->result(), int(QDialog::Accepted));
        const QList<CustomerRecord> stored = storedCustomers();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0].name, QStringLiteral("A-edited"));
        QCOMPARE(stored[0].mobail, a);
        QCOMPARE(stored[1].name, QStringLiteral("Bee"));
        QCOMPARE(stored[1].mobail, QStringLiteral("09350000000"));
        QCOMPARE(stored[1].phone, QStringLiteral("3"));
        QCOMPARE(stored[2].nf(), QStringLiteral("B2 b"));
        QCOMPARE(stored[2].mobail, b);
        QCOMPARE(stored[2].phone, QStringLiteral("2"));
        // The other one keeps its number and stays editable on its own.
        QCOMPARE(save(Mode::Editing, 3, b, QStringLiteral("B3"), b), QStringList{});
        QCOMPARE(storedCustomers()[2].name, QStringLiteral("B3"));
        QCOMPARE(storedCustomers()[1].name, QStringLiteral("Bee"));
        // And an add with a free number is stored.
        QCOMPARE(save(Mode::Adding, 0, b, QStringLiteral("D"), QStringLiteral("09120000009")), QStringList{});
        QCOMPARE(storedCustomers().size(), 4);
        // The add stores the fourth customer, and the editor keeps its new id.
        QCOMPARE(customerEditor->customerId, 4);
        // A customer deleted on another workstation meanwhile: said so, nothing stored, the editor
        // closed as not saved.
        m_dm->Execute(QStringLiteral("delete from Customer where id=3"));
        QCOMPARE(save(Mode::Editing, 3, b, QStringLiteral("late"), b), QStringList{kCustomerGone});
        QVERIFY(!customerEditor->isVisible());
        QCOMPARE(customerEditor->result(), int(QDialog::Rejected));
        QVERIFY(customerEditor->customerGone);
        QCOMPARE(storedCustomers().size(), 3);
    }

    // Return or keypad Enter moves through name, family, phone and mobile. Return in the mobile
    // field saves.
    void enterChainSaves()
    {
        showEditor(Mode::Adding);
        customerEditor->nameEdit->clear();
        customerEditor->familyEdit->clear();
        customerEditor->phoneEdit->clear();
        customerEditor->mobileEdit->clear();
        MessageBoxes::Seam boxes;
        typeText(customerEditor->nameEdit, QStringLiteral("مریم"));
        QTest::keyClick(customerEditor->nameEdit, Qt::Key_Return);
        QVERIFY(customerEditor->familyEdit->hasFocus());
        typeText(customerEditor->familyEdit, QStringLiteral("حسینی"));
        QTest::keyClick(customerEditor->familyEdit, Qt::Key_Enter);
        QVERIFY(customerEditor->phoneEdit->hasFocus());
        // The Persian layout is still active here: its digits are taken as ASCII ones.
        typeText(customerEditor->phoneEdit, QStringLiteral("۰۲۱۸۸"));
        QTest::keyClick(customerEditor->phoneEdit, Qt::Key_Return);
        QVERIFY(customerEditor->mobileEdit->hasFocus());
        typeText(customerEditor->mobileEdit, QStringLiteral("۰۹۱۲۳۴۵۶۷۸۹"));
        QTest::keyClick(customerEditor->mobileEdit, Qt::Key_Return);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!customerEditor->isVisible());
        const QList<CustomerRecord> stored = storedCustomers();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].nf(), QStringLiteral("مریم حسینی"));
        QCOMPARE(stored[0].phone, QStringLiteral("02188"));
        QCOMPARE(stored[0].mobail, QStringLiteral("09123456789"));
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("add") << Mode::Adding;
        QTest::newRow("edit") << Mode::Editing;
    }
    // A cancel writes nothing and raises no message. It also leaves the mode and the remembered
    // mobile as they were, in both modes.
    void cancelWritesNothing()
    {
        QFETCH(Mode, mode);
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1, QStringLiteral("A"))});
        customerEditor->mobileBeforeEdit = QStringLiteral("09100000001");
        showEditor(mode);
        customerEditor->nameEdit->setText(QStringLiteral("changed"));
        customerEditor->mobileEdit->setText(QStringLiteral("09999999999"));
        MessageBoxes::Seam boxes;
        QTest::mouseClick(customerEditor->cancelButton, Qt::LeftButton);
        QVERIFY(!customerEditor->isVisible());
        QVERIFY(boxes.shown.isEmpty());
        const QList<CustomerRecord> stored = storedCustomers();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].name, QStringLiteral("A"));
        QCOMPARE(customerEditor->mode, mode);
        QCOMPARE(customerEditor->mobileBeforeEdit, QStringLiteral("09100000001"));
    }

    // The PostgreSQL rows are added only when such a server is reachable.
    void refusedWriteKeepsEditorOpen_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("sqlite add") << QStringLiteral("sqlite") << Mode::Adding;
        QTest::newRow("sqlite edit") << QStringLiteral("sqlite") << Mode::Editing;
        if (testutils::PostgresAvailable()) {
            QTest::newRow("postgresql add") << QStringLiteral("postgresql") << Mode::Adding;
            QTest::newRow("postgresql edit") << QStringLiteral("postgresql") << Mode::Editing;
        }
    }
    void refusedWriteKeepsEditorOpen()
    {
        QFETCH(QString, backend);
        QFETCH(Mode, mode);
        useDatabase(backend);
        fixtures::addCustomers(*m_dm, {fixtures::numbered(1, QStringLiteral("A"))});
        // The database refuses one particular name.
        if (backend == QLatin1String("sqlite"))
            m_dm->Execute(QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT ON Customer WHEN NEW.name = 'boom' "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        if (backend == QLatin1String("sqlite"))
            m_dm->Execute(
                QStringLiteral("CREATE TRIGGER refuse_boom_update BEFORE UPDATE ON Customer WHEN NEW.name = 'boom' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        else
            m_dm->Execute(QStringLiteral("ALTER TABLE Customer ADD CONSTRAINT refuse_boom CHECK (name <> 'boom')"));
        customerEditor->mobileBeforeEdit = QStringLiteral("09100000001");
        customerEditor->customerId = 1;
        showEditor(mode);
        customerEditor->nameEdit->setText(QStringLiteral("boom"));
        // An edit keeps the customer's own number, so the duplicate check passes and only the
        // write fails. An add uses a free number for the same reason.
        customerEditor->mobileEdit->setText(mode == Mode::Adding ? QStringLiteral("09100000002")
                                                                 : customerEditor->mobileBeforeEdit);
        MessageBoxes::Seam boxes;
        // Clicked through the event loop: the error ends in the application-wide handling.
        QTest::mouseClick(customerEditor->saveButton, Qt::LeftButton);
        // The editor says so itself, also where escaping errors would be dropped silently.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("خطا در ذخيره سازي")});
        // The failure is a Notice. The editor stays open with the input kept, and the database
        // still holds the one customer.
        QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Notice);
        QVERIFY(customerEditor->isVisible());
        QCOMPARE(customerEditor->nameEdit->text(), QStringLiteral("boom"));
        QCOMPARE(storedCustomers().size(), 1);
        QCOMPARE(storedCustomers()[0].name, QStringLiteral("A"));
        // The failed row does not stand in the way of the next save.
        customerEditor->nameEdit->setText(QStringLiteral("fine"));
        QTest::mouseClick(customerEditor->saveButton, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(!customerEditor->isVisible());
        const QList<CustomerRecord> stored = storedCustomers();
        QCOMPARE(stored.size(), mode == Mode::Adding ? 2 : 1);
        QCOMPARE(stored.last().name, QStringLiteral("fine"));
    }
};

MORVANA_TEST_MAIN(TestCustomerWindows)
#include "tst_customerwindows.moc"
