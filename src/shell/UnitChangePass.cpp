/*
 * Builds the password-change dialog and runs its checks. Enter in any of the three fields reaches
 * eventFilter, which hands it to that field's own handler: the first checks the old password, the
 * second only moves on, and the third checks the repeat and then saves. Saving runs every check
 * again itself, so the checks hold whichever way it is reached, and only then replaces the
 * password file.
 */
#include "shell/UnitChangePass.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "platform/MessageBoxes.h"
#include "platform/Text.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"
#include "shell/UnitLogin.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormChangePass* FormChangePass = nullptr;

namespace {
// The notices shown, by their use below: wrong old password, new passwords not alike, empty new
// password and success.
const QString kOldPasswordWrong = QStringLiteral("كلمه عبور قديم صحيح نميباشد");
const QString kNotTheSame = QStringLiteral("كلمه عبور يكسان نميباشد");
const QString kEmpty = QStringLiteral("کلمه عبور نباید خالی باشد");
const QString kChanged = QStringLiteral("كلمه عبور به درستي تغيير كرد");
} // namespace

TFormChangePass::TFormChangePass(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormChangePass"));
    setWindowTitle(QStringLiteral("تغير کلمه عبور"));
    SetNoBorderIcons();
    SetClientSize(403, 217);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* fields = new QFormLayout(GroupBox1);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Each field gets a password edit on the US keyboard, this dialog as its event filter so Enter
    // reaches eventFilter, and its label as buddy.
    const auto addField = [&](QLabel*& label, QLineEdit*& edit, const QString& caption, const char* name) {
        label = new QLabel(caption, GroupBox1);
        edit = NewPasswordEdit(GroupBox1, name);
        SwitchKeyboardOnFocus(edit, Typing::Us);
        edit->installEventFilter(this);
        label->setBuddy(edit);
        fields->addRow(label, edit);
    };
    addField(Label1, Edit1, QStringLiteral("كلـــــمه عبور قديم:"), "Edit1");
    addField(Label2, Edit2, QStringLiteral("كلــــمه عبور جديد:"), "Edit2");
    addField(Label3, Edit3, QStringLiteral("تكرار كلمه عبور جديد:"), "Edit3");

    BitBtn1 = NewBitBtn(this, "BitBtn1", "save", QStringLiteral("ذخیره"));
    BitBtn2 = NewBitBtn(this, "BitBtn2", "undo-2", QStringLiteral("بازگشت"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setMinimumSize(110, 36);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormChangePass::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormChangePass::BitBtn2Click);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}

// Runs on every opening, so no password is left over from an earlier use of the dialog.
void TFormChangePass::FormActivate()
{
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Edit1->setFocus();
}

bool TFormChangePass::OldPasswordMatches() const
{
    // Without a login window the expected password is empty, so only an empty old field matches.
    const QString atLogin = FormLogin ? FormLogin->PasswordTyped() : QString();
    return atLogin == Trim(Edit1->text());
}

void TFormChangePass::Edit1KeyPress()
{
    // On a wrong old password the focus stays in the old password field.
    if (!OldPasswordMatches()) {
        MessageBoxes::Notice(kOldPasswordWrong);
        return;
    }
    Edit2->setFocus();
}

void TFormChangePass::Edit2KeyPress()
{
    Edit3->setFocus();
}

void TFormChangePass::Edit3KeyPress()
{
    // On a mismatch the focus stays in the repeat field; the old password is checked again only on
    // save.
    if (Trim(Edit2->text()) != Trim(Edit3->text())) {
        MessageBoxes::Notice(kNotTheSame);
        return;
    }
    // Saving checks for an empty new password and the old password too, which Enter in the repeat
    // did not check.
    BitBtn1Click();
}

void TFormChangePass::BitBtn1Click()
{
    // The new password is stored trimmed, so "  abc " is saved as "abc".
    const QString password = Trim(Edit2->text());
    if (password.isEmpty()) {
        MessageBoxes::Notice(kEmpty);
        return;
    }
    if (!OldPasswordMatches()) {
        MessageBoxes::Notice(kOldPasswordWrong);
        Edit1->setFocus();
        return;
    }
    if (password != Trim(Edit3->text())) {
        MessageBoxes::Notice(kNotTheSame);
        Edit2->setFocus();
        return;
    }
    // WritePasswordFile throws on failure, so the success notice and accept are skipped then. The
    // file name is taken relative to the current folder.
    WritePasswordFile(QString::fromLatin1(kPasswordFileName), password);
    MessageBoxes::Notice(kChanged);
    accept();
}

void TFormChangePass::BitBtn2Click()
{
    reject();
}

bool TFormChangePass::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 || watched == Edit2 || watched == Edit3) {
        if (IsEnter(event)) {
            if (watched == Edit1)
                Edit1KeyPress();
            else if (watched == Edit2)
                Edit2KeyPress();
            else
                Edit3KeyPress();
            // The Enter event goes no further, so neither the field nor the dialog also handles
            // it.
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}
