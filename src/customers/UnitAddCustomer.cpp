#include "customers/UnitAddCustomer.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "customers/CustomerStore.h"
#include "customers/PhoneEdit.h"
#include "data/Schema.h"
#include "data/UnitDM.h"
#include "platform/MessageBoxes.h"
#include "platform/Text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormAddCustomer* FormAddCustomer = nullptr;

namespace {
// Column widths of the customer table, in characters.
constexpr int kNameLength = Schema::MaxLength(Schema::kCustomer, "name");
constexpr int kFullNameLength = Schema::MaxLength(Schema::kCustomer, "nf");
constexpr int kPhoneLength = Schema::MaxLength(Schema::kCustomer, "phone");
// The messages below name these lengths.
static_assert(kNameLength == 60 && Schema::MaxLength(Schema::kCustomer, "family") == kNameLength
              && kFullNameLength == 120 && Schema::MaxLength(Schema::kCustomer, "mobail") == kPhoneLength);
const QString kSaveFailed = QStringLiteral("خطا در ذخيره سازي");
const QString kCustomerGone = QStringLiteral("این مشتری در این فاصله از رایانه دیگری حذف شده است");

int characterCount(const QString& text)
{
    return int(text.toUcs4().size());
}
} // namespace

TFormAddCustomer::TFormAddCustomer(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormAddCustomer"));
    setWindowTitle(QString());
    SetNoBorderIcons();
    SetClientSize(617, 170);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(QStringLiteral("نام:"), GroupBox1);
    Label2 = new QLabel(QStringLiteral("فاميلي:"), GroupBox1);
    Label3 = new QLabel(QStringLiteral("تلفن:"), GroupBox1);
    Label4 = new QLabel(QStringLiteral("موبايل:"), GroupBox1);
    Edit1 = new QLineEdit(GroupBox1);
    Edit2 = new QLineEdit(GroupBox1);
    Edit3 = new PhoneEdit(GroupBox1);
    Edit4 = new PhoneEdit(GroupBox1);
    const QList<QLineEdit*> edits{Edit1, Edit2, Edit3, Edit4};
    const QList<QLabel*> labels{Label1, Label2, Label3, Label4};
    for (int i = 0; i < 4; ++i) {
        edits[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        labels[i]->setBuddy(edits[i]);
        edits[i]->installEventFilter(this);
    }
    // Names are typed in Persian; the phone fields keep whatever layout is active.
    SwitchKeyboardOnFocus(Edit1, Typing::Persian);
    SwitchKeyboardOnFocus(Edit2, Typing::Persian);
    for (QLineEdit* phoneField : {Edit3, Edit4}) {
        phoneField->setMaxLength(kPhoneLength);
        // Numbers are written left to right, but sit on the right like the rest of the window.
        phoneField->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    }

    // Right to left: the first field of each row is on the right.
    auto* fields = new QGridLayout(GroupBox1);
    fields->setContentsMargins(10, 8, 10, 8);
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(8);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Edit1, 0, 1);
    fields->addWidget(Label2, 0, 2);
    fields->addWidget(Edit2, 0, 3);
    fields->addWidget(Label3, 1, 0);
    fields->addWidget(Edit3, 1, 1);
    fields->addWidget(Label4, 1, 2);
    fields->addWidget(Edit4, 1, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    fields->setColumnMinimumWidth(2, 60);

    BitBtn1 = NewBitBtn(this, "BitBtn1", "save", QStringLiteral("ذخيره"));
    BitBtn2 = NewBitBtn(this, "BitBtn2", "x", QStringLiteral("انصراف"));
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setMinimumSize(110, 34);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addSpacing(12);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, BitBtn2);
    setTabOrder(BitBtn2, BitBtn1);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormAddCustomer::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormAddCustomer::BitBtn2Click);
}

void TFormAddCustomer::FormActivate()
{
    Edit1->setFocus();
}

bool TFormAddCustomer::ShowForAdd()
{
    Flag = 1;
    CustomerGone = false;
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4})
        edit->clear();
    return ShowModal() == QDialog::Accepted;
}

bool TFormAddCustomer::ShowForEdit(qint64 id, const CustomerRecord& customer)
{
    Flag = 2;
    CustomerId = id;
    CustomerGone = false;
    old_mobail = Trim(customer.mobail);
    Edit1->setText(Trim(customer.name));
    Edit2->setText(Trim(customer.family));
    Edit3->setText(Trim(customer.phone));
    Edit4->setText(Trim(customer.mobail));
    return ShowModal() == QDialog::Accepted;
}

bool TFormAddCustomer::valuesAccepted(const QString& name, const QString& family, const QString& mobile)
{
    if (mobile.isEmpty()) {
        MessageBoxes::Notice(QStringLiteral("لطفا شماره موبايل را وارد کنيد"));
        Edit4->setFocus();
        return false;
    }
    if (characterCount(mobile) != 11) { // an Iranian mobile number
        MessageBoxes::Notice(QStringLiteral("شماره موبايلي که وارد کرده ايد اشتباه مي باشد"));
        Edit4->setFocus();
        return false;
    }
    // The columns hold 60 characters of name and of family name, and 120 of both with the blank
    // between them; a longer value is refused rather than cut.
    if (characterCount(name) > kNameLength) {
        MessageBoxes::Notice(QStringLiteral("نام نبايد بيشتر از ۶۰ حرف باشد"));
        Edit1->setFocus();
        return false;
    }
    if (characterCount(family) > kNameLength) {
        MessageBoxes::Notice(QStringLiteral("فاميلي نبايد بيشتر از ۶۰ حرف باشد"));
        Edit2->setFocus();
        return false;
    }
    if (characterCount(name) + 1 + characterCount(family) > kFullNameLength) {
        MessageBoxes::Notice(QStringLiteral("نام و فاميلي روي هم نبايد بيشتر از ۱۱۹ حرف باشد"));
        Edit2->setFocus();
        return false;
    }
    return true;
}

void TFormAddCustomer::BitBtn1Click()
{
    // Numbers are stored in ASCII digits, whatever digits reached the fields.
    const CustomerRecord customer{Trim(Edit1->text()), Trim(Edit2->text()), AsciiDigits(Trim(Edit3->text())),
                                  AsciiDigits(Trim(Edit4->text()))};
    if (!valuesAccepted(customer.name, customer.family, customer.mobail))
        return;
    if (Flag != 1 && Flag != 2)
        return;
    CustomerStore store(*DM);
    using Result = CustomerStore::SaveResult;
    Result result = Result::Saved;
    try {
        // The number is checked again only when it changed: two customers an older register holds
        // with one number stay editable, each on its own.
        const bool checkDuplicate = Flag == 1 || customer.mobail != AsciiDigits(Trim(old_mobail));
        if (Flag == 1)
            result = store.addUnlessMobileTaken(customer, &CustomerId);
        else
            result = store.updateUnlessMobileTaken(CustomerId, customer, checkDuplicate);
    } catch (const std::exception&) {
        // A save that did not happen is never silent: the editor stays open with what was typed.
        MessageBoxes::Notice(kSaveFailed);
        return;
    }
    switch (result) {
    case Result::Saved:
        accept();
        return;
    case Result::MobileTaken:
        MessageBoxes::Notice(QStringLiteral("اين اطلاعات قبلا ثبت شده است لطفا بيشتر دقت نماييد"));
        Edit1->selectAll();
        Edit1->setFocus();
        return;
    case Result::Gone:
        // Nothing was written; there is nothing left to save this onto.
        CustomerGone = true;
        MessageBoxes::Notice(kCustomerGone);
        reject();
        return;
    }
}

void TFormAddCustomer::BitBtn2Click()
{
    reject();
}

bool TFormAddCustomer::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return TForm::eventFilter(watched, event);
    // The phone fields filter the characters themselves (PhoneEdit).
    if (IsEnter(event)) {
        if (edit == Edit1)
            Edit2->setFocus();
        else if (edit == Edit2)
            Edit3->setFocus();
        else if (edit == Edit3)
            Edit4->setFocus();
        else
            BitBtn1->click();
        return true;
    }
    return TForm::eventFilter(watched, event);
}
