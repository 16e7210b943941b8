#include "customers/MainWindow.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "about/AboutWindow.h"
#include "backup/BackupWindow.h"
#include "backup/LastBackupText.h"
#include "customers/CustomerStore.h"
#include "customers/CustomerEditor.h"
#include "widgets/DatasetGrid.h"
#include "data/DatabaseError.h"
#include "data/Dataset.h"
#include "data/DataModule.h"
#include "pictures/PicturesWindow.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "platform/Text.h"
#include "shell/PasswordChangeWindow.h"
#include "shell/LoginWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>

MainWindow* mainWindow = nullptr;

MainWindow::MainWindow(DataModule& database, QWidget* parent)
    : ProgramWindow(parent)
    , m_database(database)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("نرم افزار مديريت عکس"));
    SetNoBorderIcons();
    SetClientSize(1017, 586);

    searchLabel = new QLabel(QStringLiteral("جستجو:"), this);
    searchLabel->setObjectName(QStringLiteral("searchLabel"));
    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setFixedWidth(617);
    searchLabel->setBuddy(searchEdit);

    // Created in the tab order; laid out from right to left in this order.
    addCustomerButton = NewSpeedButton(this, "addCustomerButton", "user-plus", QStringLiteral("مشتري جديد"));
    editCustomerButton = NewSpeedButton(this, "editCustomerButton", "user-pen", QStringLiteral("اصلاح اطلاعات مشتري"));
    deleteCustomerButton = NewSpeedButton(this, "deleteCustomerButton", "user-x", QStringLiteral("حذف مشتري"));
    openPicturesButton = NewSpeedButton(this, "openPicturesButton", "images", QStringLiteral("مديريت تصاوير"));
    changePasswordButton = NewSpeedButton(this, "changePasswordButton", "key-round", QStringLiteral("تغير کلمه عبور"));
    aboutButton = NewSpeedButton(this, "aboutButton", "info", QStringLiteral("درباره نرم افزار"));
    exitButton = NewSpeedButton(this, "exitButton", "log-out", QStringLiteral("خروج از برنامه"));

    customerGrid = new DatasetGrid(this);
    customerGrid->setObjectName(QStringLiteral("customerGrid"));
    customerGrid->setFixedSize(985, 497);
    customerGrid->SetColumns({{QStringLiteral("name"), QStringLiteral("نام"), 310},
                              {QStringLiteral("family"), QStringLiteral("فاميلي"), 309},
                              {QStringLiteral("phone"), QStringLiteral("تلفن"), 171},
                              {QStringLiteral("mobail"), QStringLiteral("موبايل"), 154}});
    customerGrid->SetTitleStyle(font());

    // In a right-to-left window the layouts place the first item on the right.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(searchLabel);
    top->addSpacing(4);
    top->addWidget(searchEdit);
    top->addSpacing(10);
    for (QToolButton* button : {addCustomerButton, editCustomerButton, deleteCustomerButton, openPicturesButton,
                                changePasswordButton, aboutButton, exitButton})
        top->addWidget(button);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addWidget(customerGrid, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setTabOrder(searchEdit, customerGrid);
    setTabOrder(customerGrid, addCustomerButton);
    setTabOrder(addCustomerButton, editCustomerButton);
    setTabOrder(editCustomerButton, deleteCustomerButton);
    setTabOrder(deleteCustomerButton, openPicturesButton);
    setTabOrder(openPicturesButton, changePasswordButton);
    setTabOrder(changePasswordButton, aboutButton);
    setTabOrder(aboutButton, exitButton);
    searchEdit->setFocus();

    // The search is typed in Persian.
    SwitchKeyboardOnFocus(searchEdit, Typing::Persian);
    searchEdit->installEventFilter(this);
    customerGrid->installEventFilter(this);
    customerGrid->viewport()->installEventFilter(this);
    connect(exitButton, &QToolButton::clicked, this, &MainWindow::askToExit);
    connect(addCustomerButton, &QToolButton::clicked, this, &MainWindow::addCustomer);
    connect(editCustomerButton, &QToolButton::clicked, this, &MainWindow::editCustomer);
    connect(deleteCustomerButton, &QToolButton::clicked, this, &MainWindow::deleteCustomer);
    connect(openPicturesButton, &QToolButton::clicked, this, &MainWindow::openPictures);
    connect(aboutButton, &QToolButton::clicked, this, &MainWindow::showAbout);
    connect(changePasswordButton, &QToolButton::clicked, this, &MainWindow::changePassword);
}

MainWindow::~MainWindow()
{
    customerGrid->SetDataset(nullptr);
}

void MainWindow::showList(std::unique_ptr<Dataset> list)
{
    customerGrid->SetDataset(list.get());
    m_customers = std::move(list);
}

void MainWindow::clearList()
{
    if (m_customers)
        m_customers->Close();
}

Dataset* MainWindow::nonEmptyList()
{
    return m_customers && !m_customers->IsEmpty() ? m_customers.get() : nullptr;
}

void MainWindow::showRegister()
{
    try {
        showList(CustomerStore(m_database).loadAll());
    } catch (const DatabaseError& error) {
        // A register that could not be read is not an empty register: it says so.
        clearList();
        m_database.ShowStatementFailure(error);
    }
}

void MainWindow::activated()
{
    showRegister();
}

void MainWindow::showEvent(QShowEvent* event)
{
    ProgramWindow::showEvent(event);
    // Shown by the login window, which hides itself right after: the focus (and with it the
    // activation that loads the register) must come here, also where no window manager moves it.
    if (!event->spontaneous())
        activateWindow();
}

void MainWindow::searchCustomers()
{
    // The search tries its statements on a list of its own, which is shown once, for the result
    // that stays.
    try {
        showList(CustomerStore(m_database).searchCascade(Trim(searchEdit->text())).customers);
    } catch (const DatabaseError& error) {
        // A search that could not run is not a search that found nothing.
        clearList();
        m_database.ShowStatementFailure(error);
    }
}

void MainWindow::openPictures()
{
    Dataset* list = nonEmptyList();
    if (!list)
        return;
    // The customer list stays as it is: the pictures window changes picture records only.
    picturesWindow->showForCustomer(list->FieldInt(QStringLiteral("id")),
                                    QStringLiteral("تصاوير مربوط به ") + Trim(list->FieldText(QStringLiteral("name")))
                                        + QLatin1Char(' ') + Trim(list->FieldText(QStringLiteral("family"))));
}

void MainWindow::editCustomer()
{
    Dataset* list = nonEmptyList();
    if (!list)
        return;
    const qint64 id = list->FieldInt(QStringLiteral("id"));
    const CustomerRecord customer{list->FieldText(QStringLiteral("name")), list->FieldText(QStringLiteral("family")),
                                  list->FieldText(QStringLiteral("phone")), list->FieldText(QStringLiteral("mobail"))};
    // A stored change shows at once, the customer still current; a customer deleted meanwhile
    // leaves the list.
    const CustomerEditor::Outcome outcome = customerEditor->edit(id, customer);
    switch (outcome.ending) {
    case CustomerEditor::Ending::Saved:
        showCustomer(outcome.customerId);
        break;
    case CustomerEditor::Ending::CustomerGone:
        showCustomer(0);
        break;
    case CustomerEditor::Ending::Cancelled:
        break;
    }
}

void MainWindow::showCustomer(qint64 id)
{
    try {
        CustomerStore store(m_database);
        std::unique_ptr<Dataset> list = store.listFor(searchEdit->text());
        if (id != 0 && !CustomerStore::makeCurrent(*list, id) && !Trim(searchEdit->text()).isEmpty()) {
            // The text does not list them: the whole register, with them current.
            searchEdit->clear();
            list = store.loadAll();
            CustomerStore::makeCurrent(*list, id);
        }
        showList(std::move(list));
    } catch (...) {
        clearList();
        throw;
    }
}

void MainWindow::askToExit()
{
    if (!MessageBoxes::Question(QStringLiteral("آيا ميخواهيد از برنامه خارج شويد؟")))
        return;
    // The date of the last successful backup under the question, for the answer.
    if (MessageBoxes::Question(QStringLiteral("آيا ميخواهيد از برنامه پشتيبان تهيه کنيد؟"), LastBackupText::line()))
        backupWindow->ShowModal();
    loginWindow->close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The end is decided (the program closes every window on its way out): nothing more to ask.
    if (ProgramEnd::Quitting()) {
        ProgramWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_askingToExit) // a second request while the questions are open
        return;
    m_askingToExit = true;
    const auto asked = qScopeGuard([this] { m_askingToExit = false; });
    askToExit();
    // Answered with the end: this window closes too (the program skips a window already closing).
    if (ProgramEnd::Quitting())
        ProgramWindow::closeEvent(event);
}

void MainWindow::addCustomer()
{
    const CustomerEditor::Outcome outcome = customerEditor->addNew();
    if (outcome.ending == CustomerEditor::Ending::Saved)
        showCustomer(outcome.customerId);
}

void MainWindow::deleteCustomer()
{
    Dataset* list = nonEmptyList();
    if (!list)
        return;
    if (!MessageBoxes::ConfirmDelete(QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟")))
        return;
    const int position = list->RecNo();
    const qint64 id = list->FieldInt(QStringLiteral("id"));
    CustomerStore store(m_database);
    try {
        if (!store.removeIfNoPictures(id)) {
            MessageBoxes::Notice(QStringLiteral("اين مشتري داراي اطلاعات مي باشد شما قادر به حذف آن نمي باشيد"));
            return;
        }
    } catch (const std::exception&) {
        // A delete that did not happen is never silent; the list stays as it is.
        MessageBoxes::Notice(QStringLiteral("خطا در ذخيره سازي"));
        return;
    }
    showRegister();
    try {
        m_customers->SetRecNo(position - 1);
    } catch (const std::out_of_range&) {
        // The first row was deleted: the first row stays current.
    }
}

void MainWindow::showAbout()
{
    aboutWindow->ShowModal();
}

void MainWindow::changePassword()
{
    passwordChangeWindow->ShowModal();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchEdit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Enter takes the user to the list.
            if (IsEnter(event)) {
                customerGrid->setFocus();
                return true;
            }
            break;
        case QEvent::KeyRelease:
            // A held key repeats its press; the search runs once, when it is let go.
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                searchCustomers();
            break;
        default:
            break;
        }
    } else if (watched == customerGrid) {
        // Enter opens the customer's pictures.
        if (IsEnter(event)) {
            openPictures();
            return true;
        }
        // End goes to the last customer, not to the last one read so far.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_End
            && (static_cast<QKeyEvent*>(event)->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)) == 0) {
            if (Dataset* list = nonEmptyList())
                list->Last();
            return true;
        }
    } else if (watched == customerGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The first click of the two has made the row under the pointer current.
        openPictures();
        return true;
    }
    return ProgramWindow::eventFilter(watched, event);
}
