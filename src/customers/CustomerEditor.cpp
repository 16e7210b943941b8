/*
 * Lets the user add one customer or change an existing one in a modal window with four fields:
 * name, family name, phone and mobile. addNew or edit sets mode, clears customerGone and fills the
 * fields, then run() shows the window and turns its result into an Outcome. The save slot trims
 * the values, turns phone digits into ASCII, checks them in valuesAccepted and hands them to
 * CustomerStore. The store's answer decides whether the window accepts, stays open, or rejects
 * with customerGone set. An event filter on the fields carries Enter from field to field and ends
 * at the save button.
 */
#include "customers/CustomerEditor.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "customers/CustomerStore.h"
#include "customers/PhoneEdit.h"
#include "data/Schema.h"
#include "data/DataModule.h"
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

// Starts null; nothing in this file assigns it.
CustomerEditor* customerEditor = nullptr;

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
    // Counts code points rather than UTF-16 units, so a character outside the Basic Multilingual
    // Plane, stored as two units, counts once against the column lengths.
    return int(text.toUcs4().size());
}
} // namespace

CustomerEditor::CustomerEditor(DataModule& database, QWidget* parent)
    : ProgramWindow(parent)
    , m_database(database)
{
    setObjectName(QStringLiteral("customerEditor"));
    setWindowTitle(QString());
    SetNoBorderIcons();
    SetClientSize(617, 170);

    fieldsBox = new QGroupBox(this);
    fieldsBox->setObjectName(QStringLiteral("fieldsBox"));
    nameLabel = new QLabel(QStringLiteral("نام:"), fieldsBox);
    familyLabel = new QLabel(QStringLiteral("فاميلي:"), fieldsBox);
    phoneLabel = new QLabel(QStringLiteral("تلفن:"), fieldsBox);
    mobileLabel = new QLabel(QStringLiteral("موبايل:"), fieldsBox);
    nameEdit = new QLineEdit(fieldsBox);
    familyEdit = new QLineEdit(fieldsBox);
    phoneEdit = new PhoneEdit(fieldsBox);
    mobileEdit = new PhoneEdit(fieldsBox);
    const QList<QLineEdit*> edits{nameEdit, familyEdit, phoneEdit, mobileEdit};
    const QList<QLabel*> labels{nameLabel, familyLabel, phoneLabel, mobileLabel};
    const char* const editNames[]{"nameEdit", "familyEdit", "phoneEdit", "mobileEdit"};
    const char* const labelNames[]{"nameLabel", "familyLabel", "phoneLabel", "mobileLabel"};
    // Index i of edits, labels and both name arrays is the same field, so the four lists must keep
    // one order. The filter installed on each edit is what lets eventFilter handle Enter.
    for (int i = 0; i < 4; ++i) {
        edits[i]->setObjectName(QLatin1String(editNames[i]));
        labels[i]->setObjectName(QLatin1String(labelNames[i]));
        labels[i]->setBuddy(edits[i]);
        edits[i]->installEventFilter(this);
    }
    // Names are typed in Persian; the phone fields keep whatever layout is active.
    SwitchKeyboardOnFocus(nameEdit, Typing::Persian);
    SwitchKeyboardOnFocus(familyEdit, Typing::Persian);
    for (QLineEdit* phoneField : {phoneEdit, mobileEdit}) {
        // Only the phone fields are limited while typing. Names have no limit here; valuesAccepted
        // refuses them on save, counting code points and checking name and family name together.
        phoneField->setMaxLength(kPhoneLength);
        // Numbers are written left to right, but sit on the right like the rest of the window.
        phoneField->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    }

    // Right to left: the first field of each row is on the right.
    auto* fields = new QGridLayout(fieldsBox);
    fields->setContentsMargins(10, 8, 10, 8);
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(8);
    // Labels sit in columns 0 and 2, and only the edit columns 1 and 3 stretch when the window
    // widens.
    fields->addWidget(nameLabel, 0, 0);
    fields->addWidget(nameEdit, 0, 1);
    fields->addWidget(familyLabel, 0, 2);
    fields->addWidget(familyEdit, 0, 3);
    fields->addWidget(phoneLabel, 1, 0);
    fields->addWidget(phoneEdit, 1, 1);
    fields->addWidget(mobileLabel, 1, 2);
    fields->addWidget(mobileEdit, 1, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    fields->setColumnMinimumWidth(2, 60);

    saveButton = NewBitBtn(this, "saveButton", "save", QStringLiteral("ذخيره"));
    cancelButton = NewBitBtn(this, "cancelButton", "x", QStringLiteral("انصراف"));
    for (QPushButton* button : {saveButton, cancelButton}) {
        button->setMinimumSize(110, 34);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addSpacing(12);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addWidget(fieldsBox);
    layout->addLayout(buttons);

    setTabOrder(nameEdit, familyEdit);
    setTabOrder(familyEdit, phoneEdit);
    setTabOrder(phoneEdit, mobileEdit);
    // Tab reaches cancel before save, while Enter in the mobile field clicks save directly through
    // eventFilter.
    setTabOrder(mobileEdit, cancelButton);
    setTabOrder(cancelButton, saveButton);

    connect(saveButton, &QPushButton::clicked, this, &CustomerEditor::save);
    connect(cancelButton, &QPushButton::clicked, this, &CustomerEditor::reject);
}

void CustomerEditor::activated()
{
    nameEdit->setFocus();
}

CustomerEditor::Outcome CustomerEditor::run()
{
    // In this file accept() is called only after the store reports Saved, so an accepted run
    // carries the stored id. Any other close returns id 0, as CustomerGone when a save found the
    // row deleted.
    if (ShowModal() == QDialog::Accepted)
        return {Ending::Saved, customerId};
    return {customerGone ? Ending::CustomerGone : Ending::Cancelled, 0};
}

CustomerEditor::Outcome CustomerEditor::addNew()
{
    // customerId is not reset here: a successful add writes the new id into it before accept(),
    // and a run that ends otherwise reports 0.
    mode = Mode::Adding;
    customerGone = false;
    for (QLineEdit* field : {nameEdit, familyEdit, phoneEdit, mobileEdit})
        field->clear();
    return run();
}

CustomerEditor::Outcome CustomerEditor::edit(qint64 id, const CustomerRecord& customer)
{
    mode = Mode::Editing;
    customerId = id;
    customerGone = false;
    // The stored number keeps its original digits. save compares it after AsciiDigits, so a number
    // stored in Persian digits and left untouched is not treated as changed and skips the
    // duplicate check.
    mobileBeforeEdit = Trim(customer.mobail);
    nameEdit->setText(Trim(customer.name));
    familyEdit->setText(Trim(customer.family));
    phoneEdit->setText(Trim(customer.phone));
    mobileEdit->setText(Trim(customer.mobail));
    return run();
}

bool CustomerEditor::valuesAccepted(const QString& name, const QString& family, const QString& mobile)
{
    // The mobile is checked first, so with an empty mobile and an overlong name the focus goes to
    // the mobile field.
    if (mobile.isEmpty()) {
        MessageBoxes::Notice(QStringLiteral("لطفا شماره موبايل را وارد کنيد"));
        mobileEdit->setFocus();
        return false;
    }
    if (characterCount(mobile) != 11) { // an Iranian mobile number
        MessageBoxes::Notice(QStringLiteral("شماره موبايلي که وارد کرده ايد اشتباه مي باشد"));
        mobileEdit->setFocus();
        return false;
    }
    // The columns hold 60 characters of name and of family name, and 120 of both with the blank
    // between them; a longer value is refused rather than cut.
    if (characterCount(name) > kNameLength) {
        MessageBoxes::Notice(QStringLiteral("نام نبايد بيشتر از ۶۰ حرف باشد"));
        nameEdit->setFocus();
        return false;
    }
    if (characterCount(family) > kNameLength) {
        MessageBoxes::Notice(QStringLiteral("فاميلي نبايد بيشتر از ۶۰ حرف باشد"));
        familyEdit->setFocus();
        return false;
    }
    // The stored full name joins both parts with one blank. A 60-character name and a 60-character
    // family name give 60 + 1 + 60 = 121 > 120 and are refused, so together they hold at most 119
    // characters.
    if (characterCount(name) + 1 + characterCount(family) > kFullNameLength) {
        MessageBoxes::Notice(QStringLiteral("نام و فاميلي روي هم نبايد بيشتر از ۱۱۹ حرف باشد"));
        familyEdit->setFocus();
        return false;
    }
    return true;
}

void CustomerEditor::save()
{
    // Numbers are stored in ASCII digits, whatever digits reached the fields.
    const CustomerRecord customer{Trim(nameEdit->text()), Trim(familyEdit->text()),
                                  AsciiDigits(Trim(phoneEdit->text())), AsciiDigits(Trim(mobileEdit->text()))};
    if (!valuesAccepted(customer.name, customer.family, customer.mobail))
        return;
    // Before addNew or edit has run, the values are still checked and refused ones still show
    // their notice, but nothing is written.
    if (mode == Mode::None)
        return;
    CustomerStore store(m_database);
    using Result = CustomerStore::SaveResult;
    Result result = Result::Saved;
    try {
        // The number is checked again only when it changed: two customers an older register holds
        // with one number stay editable, each on its own.
        const bool checkDuplicate = mode == Mode::Adding || customer.mobail != AsciiDigits(Trim(mobileBeforeEdit));
        // Only the update receives this flag; addUnlessMobileTaken checks the number every time.
        if (mode == Mode::Adding)
            result = store.addUnlessMobileTaken(customer, &customerId);
        else
            result = store.updateUnlessMobileTaken(customerId, customer, checkDuplicate);
    } catch (const std::exception&) {
        // A save that did not happen is never silent: the editor stays open with what was typed.
        MessageBoxes::Notice(kSaveFailed);
        // Only std::exception is caught. mode, customerId and the fields stay as they were, so
        // pressing save again retries the same values.
        return;
    }
    switch (result) {
    case Result::Saved:
        accept();
        return;
    // The focus goes to the name with its text selected, while the mobile field keeps the refused
    // number.
    case Result::MobileTaken:
        MessageBoxes::Notice(QStringLiteral("اين اطلاعات قبلا ثبت شده است لطفا بيشتر دقت نماييد"));
        nameEdit->selectAll();
        nameEdit->setFocus();
        return;
    case Result::Gone:
        // Nothing was written; there is nothing left to save this onto.
        customerGone = true;
        MessageBoxes::Notice(kCustomerGone);
        // Rejecting with customerGone set makes run() report CustomerGone instead of Cancelled.
        reject();
        return;
    }
}

bool CustomerEditor::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Objects that are not line edits go straight to ProgramWindow's filter.
    if (!edit)
        return ProgramWindow::eventFilter(watched, event);
    // The phone fields filter the characters themselves (PhoneEdit).
    if (IsEnter(event)) {
        // Enter moves from name to family to phone to mobile. From the mobile field, or any other
        // line edit passed here, it clicks save, which runs the full check.
        if (edit == nameEdit)
            familyEdit->setFocus();
        else if (edit == familyEdit)
            phoneEdit->setFocus();
        else if (edit == phoneEdit)
            mobileEdit->setFocus();
        else
            saveButton->click();
        // Returning true keeps the Enter from reaching the field itself.
        return true;
    }
    return ProgramWindow::eventFilter(watched, event);
}
