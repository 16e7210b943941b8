/*
 * A first-password window that asks for the new password twice, trims both, refuses an empty or
 * mismatched entry with a notice and focus on the field to fix, and otherwise writes the password
 * file and accepts. Both edits are watched by eventFilter, so Enter walks from the first field to
 * the repeat and then triggers save(). cancel() rejects without writing anything.
 */
#include "shell/FirstPasswordWindow.h"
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

FirstPasswordWindow::FirstPasswordWindow(QWidget* parent)
    : ProgramWindow(parent)
{
    setObjectName(QStringLiteral("firstPasswordWindow"));
    setWindowTitle(QStringLiteral("تعيين کلمه عبور"));
    SetNoBorderIcons();
    SetClientSize(403, 200);

    auto* group = new QGroupBox(this);
    auto* form = new QFormLayout(group);
    passwordEdit = NewPasswordEdit(group, "passwordEdit");
    repeatEdit = NewPasswordEdit(group, "repeatEdit");
    // The event filter installed here is what lets Enter in either field be handled by eventFilter
    // instead of the edit.
    for (QLineEdit* edit : {passwordEdit, repeatEdit}) {
        SwitchKeyboardOnFocus(edit, Typing::Us);
        edit->installEventFilter(this);
    }
    form->addRow(new QLabel(QStringLiteral("کلمه عبور:"), group), passwordEdit);
    form->addRow(new QLabel(QStringLiteral("تكرار كلمه عبور:"), group), repeatEdit);

    saveButton = NewBitBtn(this, "saveButton", "save", QStringLiteral("ذخیره"));
    cancelButton = NewBitBtn(this, "cancelButton", "x", QStringLiteral("انصراف"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {saveButton, cancelButton}) {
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

    connect(saveButton, &QPushButton::clicked, this, &FirstPasswordWindow::save);
    connect(cancelButton, &QPushButton::clicked, this, &FirstPasswordWindow::cancel);
}

void FirstPasswordWindow::activated()
{
    passwordEdit->setFocus();
}

void FirstPasswordWindow::save()
{
    // Trimming both sides means surrounding spaces never count: " pw" and "pw " match, and "   "
    // is refused as empty.
    const QString password = Trim(passwordEdit->text());
    if (password.isEmpty()) {
        MessageBoxes::Notice(QStringLiteral("کلمه عبور نباید خالی باشد"));
        passwordEdit->setFocus();
        return;
    }
    // A mismatch leaves the first field as typed and puts the focus on the repeat.
    if (password != Trim(repeatEdit->text())) {
        MessageBoxes::Notice(QStringLiteral("كلمه عبور يكسان نميباشد"));
        repeatEdit->setFocus();
        return;
    }
    // The file name is relative, so it is written in the current directory; accept() runs only
    // after this call returns.
    WritePasswordFile(QString::fromLatin1(kPasswordFileName), password);
    accept();
}

void FirstPasswordWindow::cancel()
{
    reject();
}

bool FirstPasswordWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the password field only moves on to the repeat; Enter in the repeat runs the full
    // save() checks.
    if ((watched == passwordEdit || watched == repeatEdit) && IsEnter(event)) {
        if (watched == passwordEdit)
            repeatEdit->setFocus();
        else
            save();
        // The key is consumed so the edit and the window do not act on it as well.
        return true;
    }
    return ProgramWindow::eventFilter(watched, event);
}
