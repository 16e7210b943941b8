#include "customers/UnitMain.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "about/UnitAB.h"
#include "backup/UnitRestore.h"
#include "customers/CustomerStore.h"
#include "customers/UnitAddCustomer.h"
#include "widgets/DatasetGrid.h"
#include "data/DatabaseError.h"
#include "data/UnitDM.h"
#include "pictures/UnitImages.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "platform/Text.h"
#include "shell/UnitChangePass.h"
#include "shell/UnitLogin.h"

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

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("نرم افزار مديريت عکس"));
    SetNoBorderIcons();
    SetClientSize(1017, 586);

    Label1 = new QLabel(QStringLiteral("جستجو:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(617);
    Label1->setBuddy(Edit1);

    // Created in the tab order; laid out from right to left in this order.
    sSpeedButton2 = NewSpeedButton(this, "sSpeedButton2", "user-plus", QStringLiteral("مشتري جديد"));
    sSpeedButton3 = NewSpeedButton(this, "sSpeedButton3", "user-pen", QStringLiteral("اصلاح اطلاعات مشتري"));
    sSpeedButton4 = NewSpeedButton(this, "sSpeedButton4", "user-x", QStringLiteral("حذف مشتري"));
    sSpeedButton5 = NewSpeedButton(this, "sSpeedButton5", "images", QStringLiteral("مديريت تصاوير"));
    sSpeedButton7 = NewSpeedButton(this, "sSpeedButton7", "key-round", QStringLiteral("تغير کلمه عبور"));
    sSpeedButton6 = NewSpeedButton(this, "sSpeedButton6", "info", QStringLiteral("درباره نرم افزار"));
    sSpeedButton1 = NewSpeedButton(this, "sSpeedButton1", "log-out", QStringLiteral("خروج از برنامه"));

    DBGrid1 = new DatasetGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setFixedSize(985, 497);
    DBGrid1->SetColumns({{QStringLiteral("name"), QStringLiteral("نام"), 310},
                         {QStringLiteral("family"), QStringLiteral("فاميلي"), 309},
                         {QStringLiteral("phone"), QStringLiteral("تلفن"), 171},
                         {QStringLiteral("mobail"), QStringLiteral("موبايل"), 154}});
    DBGrid1->SetTitleStyle(font());

    // In a right-to-left window the layouts place the first item on the right.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(Label1);
    top->addSpacing(4);
    top->addWidget(Edit1);
    top->addSpacing(10);
    for (QToolButton* button :
         {sSpeedButton2, sSpeedButton3, sSpeedButton4, sSpeedButton5, sSpeedButton7, sSpeedButton6, sSpeedButton1})
        top->addWidget(button);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setTabOrder(Edit1, DBGrid1);
    setTabOrder(DBGrid1, sSpeedButton2);
    setTabOrder(sSpeedButton2, sSpeedButton3);
    setTabOrder(sSpeedButton3, sSpeedButton4);
    setTabOrder(sSpeedButton4, sSpeedButton5);
    setTabOrder(sSpeedButton5, sSpeedButton7);
    setTabOrder(sSpeedButton7, sSpeedButton6);
    setTabOrder(sSpeedButton6, sSpeedButton1);
    Edit1->setFocus();

    // The search is typed in Persian.
    SwitchKeyboardOnFocus(Edit1, Typing::Persian);
    Edit1->installEventFilter(this);
    DBGrid1->installEventFilter(this);
    DBGrid1->viewport()->installEventFilter(this);
    connect(sSpeedButton1, &QToolButton::clicked, this, &TFormMain::sSpeedButton1Click);
    connect(sSpeedButton2, &QToolButton::clicked, this, &TFormMain::sSpeedButton2Click);
    connect(sSpeedButton3, &QToolButton::clicked, this, &TFormMain::sSpeedButton3Click);
    connect(sSpeedButton4, &QToolButton::clicked, this, &TFormMain::sSpeedButton4Click);
    connect(sSpeedButton5, &QToolButton::clicked, this, &TFormMain::sSpeedButton5Click);
    connect(sSpeedButton6, &QToolButton::clicked, this, &TFormMain::sSpeedButton6Click);
    connect(sSpeedButton7, &QToolButton::clicked, this, &TFormMain::sSpeedButton7Click);
}

void TFormMain::attachList()
{
    DBGrid1->SetDataset(DM->Query_Customer);
}

void TFormMain::View()
{
    try {
        CustomerStore(*DM).loadAll();
    } catch (const DatabaseError& error) {
        // A register that could not be read is not an empty register: it says so.
        attachList();
        DM->ShowStatementFailure(error);
        return;
    }
    attachList();
}

void TFormMain::FormActivate()
{
    View();
}

void TFormMain::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    // Shown by the login window, which hides itself right after: the focus (and with it the
    // activation that loads the register) must come here, also where no window manager moves it.
    if (!event->spontaneous())
        activateWindow();
}

void TFormMain::Edit1KeyUp()
{
    // The grid lets go of the list while the search tries its statements one after another, so
    // it is rebuilt once, for the result that stays.
    DBGrid1->SetDataset(nullptr);
    struct Reattach {
        TFormMain* form;
        ~Reattach() { form->attachList(); }
    } reattach{this};
    try {
        CustomerStore(*DM).searchCascade(Trim(Edit1->text()));
    } catch (const DatabaseError& error) {
        // A search that could not run is not a search that found nothing.
        DM->ShowStatementFailure(error);
    }
}

void TFormMain::DBGrid1DblClick()
{
    Loadimg();
}

void TFormMain::Loadimg()
{
    Dataset* list = DM->Query_Customer;
    if (list->IsEmpty())
        return;
    // The customer list stays as it is: the pictures window changes picture records only.
    FormImages->ShowForCustomer(list->FieldInt(QStringLiteral("id")),
                                QStringLiteral("تصاوير مربوط به ") + Trim(list->FieldText(QStringLiteral("name")))
                                    + QLatin1Char(' ') + Trim(list->FieldText(QStringLiteral("family"))));
}

void TFormMain::Loadedit()
{
    Dataset* list = DM->Query_Customer;
    if (list->IsEmpty())
        return;
    const qint64 id = list->FieldInt(QStringLiteral("id"));
    const CustomerRecord customer{list->FieldText(QStringLiteral("name")), list->FieldText(QStringLiteral("family")),
                                  list->FieldText(QStringLiteral("phone")), list->FieldText(QStringLiteral("mobail"))};
    // A stored change shows at once, the customer still current; a customer deleted meanwhile
    // leaves the list.
    if (FormAddCustomer->ShowForEdit(id, customer))
        showCustomer(id);
    else if (FormAddCustomer->CustomerGone)
        showCustomer(0);
}

void TFormMain::showCustomer(qint64 id)
{
    DBGrid1->SetDataset(nullptr);
    struct Reattach {
        TFormMain* form;
        ~Reattach() { form->attachList(); }
    } reattach{this};
    CustomerStore store(*DM);
    store.listFor(Edit1->text());
    if (id == 0 || store.makeCurrent(id) || Trim(Edit1->text()).isEmpty())
        return;
    Edit1->clear();
    store.loadAll();
    store.makeCurrent(id);
}

void TFormMain::sSpeedButton1Click()
{
    if (!MessageBoxes::Question(QStringLiteral("آيا ميخواهيد از برنامه خارج شويد؟")))
        return;
    if (MessageBoxes::Question(QStringLiteral("آيا ميخواهيد از برنامه پشتيبان تهيه کنيد؟")))
        FormRestore->ShowModal();
    FormLogin->close();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // The end is decided (the program closes every window on its way out): nothing more to ask.
    if (ProgramEnd::Quitting()) {
        TForm::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_askingToExit) // a second request while the questions are open
        return;
    m_askingToExit = true;
    const auto asked = qScopeGuard([this] { m_askingToExit = false; });
    sSpeedButton1Click();
    // Answered with the end: this window closes too (the program skips a window already closing).
    if (ProgramEnd::Quitting())
        TForm::closeEvent(event);
}

void TFormMain::sSpeedButton2Click()
{
    if (FormAddCustomer->ShowForAdd())
        showCustomer(FormAddCustomer->CustomerId);
}

void TFormMain::sSpeedButton3Click()
{
    Loadedit();
}

void TFormMain::sSpeedButton4Click()
{
    Dataset* list = DM->Query_Customer;
    if (list->IsEmpty())
        return;
    if (!MessageBoxes::ConfirmDelete(QStringLiteral("آيا ميخواهيد اين اطلاعات را حذف نماييد؟")))
        return;
    const int position = list->RecNo();
    const qint64 id = list->FieldInt(QStringLiteral("id"));
    CustomerStore store(*DM);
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
    View();
    try {
        list->SetRecNo(position - 1);
    } catch (const std::out_of_range&) {
        // The first row was deleted: the first row stays current.
    }
}

void TFormMain::sSpeedButton5Click()
{
    Loadimg();
}

void TFormMain::sSpeedButton6Click()
{
    FormAB->ShowModal();
}

void TFormMain::sSpeedButton7Click()
{
    FormChangePass->ShowModal();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Edit1KeyPress: Enter takes the user to the list.
            if (IsEnter(event)) {
                DBGrid1->setFocus();
                return true;
            }
            break;
        case QEvent::KeyRelease:
            // A held key repeats its press; the search runs once, when it is let go.
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                Edit1KeyUp();
            break;
        default:
            break;
        }
    } else if (watched == DBGrid1) {
        // DBGrid1KeyPress: Enter opens the customer's pictures.
        if (IsEnter(event)) {
            Loadimg();
            return true;
        }
        // End goes to the last customer, not to the last one read so far.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_End
            && (static_cast<QKeyEvent*>(event)->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)) == 0) {
            if (Dataset* list = DBGrid1->GetDataset(); list && !list->IsEmpty())
                list->Last();
            return true;
        }
    } else if (watched == DBGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The first click of the two has made the row under the pointer current.
        DBGrid1DblClick();
        return true;
    }
    return TForm::eventFilter(watched, event);
}
