/*
 * A dialog that sets the first password: the user types it twice, and once both trimmed entries
 * are non-empty and equal it is written to the password file and the dialog is accepted. Enter is
 * caught in eventFilter, so Enter in the first field moves to the second and Enter in the second
 * runs the same save path as the save button. Cancelling only rejects, so nothing is written.
 */
#include "shell/FirstPassword.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "platform/MessageBoxes.h"
#include "platform/Text.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormFirstPassword::TFormFirstPassword(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormFirstPassword"));
    setWindowTitle(QStringLiteral("تعيين کلمه عبور"));
    SetNoBorderIcons();
    SetClientSize(403, 200);

    auto* group = new QGroupBox(this);
    auto* form = new QFormLayout(group);
    Edit1 = NewPasswordEdit(group, "Edit1");
    Edit2 = NewPasswordEdit(group, "Edit2");
    // Both fields switch to the US layout on focus and send their key events through eventFilter
    // below, which gives Enter its field-to-field meaning.
    for (QLineEdit* edit : {Edit1, Edit2}) {
        SwitchKeyboardOnFocus(edit, Typing::Us);
        edit->installEventFilter(this);
    }
    form->addRow(new QLabel(QStringLiteral("کلمه عبور:"), group), Edit1);
    form->addRow(new QLabel(QStringLiteral("تكرار كلمه عبور:"), group), Edit2);

    BitBtn1 = NewBitBtn(this, "BitBtn1", "save", QStringLiteral("ذخیره"));
    BitBtn2 = NewBitBtn(this, "BitBtn2", "x", QStringLiteral("انصراف"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setMinimumHeight(36);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("لطفا کلمه عبور برنامه را تعيين کنيد"), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormFirstPassword::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormFirstPassword::BitBtn2Click);
}

void TFormFirstPassword::FormActivate()
{
    Edit1->setFocus();
}

void TFormFirstPassword::BitBtn1Click()
{
    // Both entries are trimmed, so "abc " and "abc" count as equal and an entry of only spaces
    // counts as empty.
    const QString password = Trim(Edit1->text());
    if (password.isEmpty()) {
        MessageBoxes::Notice(QStringLiteral("کلمه عبور نباید خالی باشد"));
        Edit1->setFocus();
        return;
    }
    // On a mismatch the focus goes to the repeat field and the first entry is kept, so only the
    // repeat needs retyping.
    if (password != Trim(Edit2->text())) {
        MessageBoxes::Notice(QStringLiteral("كلمه عبور يكسان نميباشد"));
        Edit2->setFocus();
        return;
    }
    // The write comes before accept(), so the dialog reports acceptance only after the password
    // file call has returned.
    WritePasswordFile(QString::fromLatin1(kPasswordFileName), password);
    accept();
}

void TFormFirstPassword::BitBtn2Click()
{
    reject();
}

bool TFormFirstPassword::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the Enter key, so neither the edit nor the form also acts on it.
    if ((watched == Edit1 || watched == Edit2) && IsEnter(event)) {
        if (watched == Edit1)
            Edit2->setFocus();
        else
            BitBtn1Click();
        return true;
    }
    // Other keys, and every event of any other watched object, go to the form's own filter.
    return TForm::eventFilter(watched, event);
}
