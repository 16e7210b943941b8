/*
 * A dialog that changes the password after login: the old entry must equal the password typed at
 * login, and the new one must be non-empty and typed twice alike. With a database handed over by
 * setServerPassword(), the change replaces the stored line this workstation last knew; with none,
 * it rewrites the password file. Enter steps through old, new and repeat, and Enter in the repeat
 * saves. setPasswordAtLogin() and setServerPassword() have to be called before save() for the
 * checks and the storage choice to reflect the login.
 */
#include "shell/PasswordChangeWindow.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "data/ConnectionRecovery.h"
#include "data/DataModule.h"
#include "data/StudioRecords.h"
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

PasswordChangeWindow* passwordChangeWindow = nullptr;

namespace {
// The notices are built once at namespace scope and shared by the Enter handlers and save().
const QString kOldPasswordWrong = QStringLiteral("كلمه عبور قديم صحيح نميباشد");
const QString kNotTheSame = QStringLiteral("كلمه عبور يكسان نميباشد");
const QString kEmpty = QStringLiteral("کلمه عبور نباید خالی باشد");
const QString kChanged = QStringLiteral("كلمه عبور به درستي تغيير كرد");
/// The password in the database is no longer the one this workstation logged in with.
const QString kChangedElsewhere
    = QStringLiteral("کلمه عبور در اين فاصله در ايستگاه کاري ديگري تغيير کرده است و تغييري داده نشد؛ "
                     "لطفا از برنامه خارج شويد و با کلمه عبور جديد وارد شويد.");
} // namespace

PasswordChangeWindow::PasswordChangeWindow(QWidget* parent)
    : ProgramWindow(parent)
{
    setObjectName(QStringLiteral("passwordChangeWindow"));
    setWindowTitle(QStringLiteral("تغير کلمه عبور"));
    SetNoBorderIcons();
    SetClientSize(403, 217);

    fieldsBox = new QGroupBox(this);
    fieldsBox->setObjectName(QStringLiteral("fieldsBox"));
    auto* fields = new QFormLayout(fieldsBox);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The lambda takes the member pointers by reference so it fills them; each field gets the US
    // layout, the event filter and its label as buddy.
    const auto addField = [&](QLabel*& label, QLineEdit*& edit, const QString& caption, const char* name) {
        label = new QLabel(caption, fieldsBox);
        edit = NewPasswordEdit(fieldsBox, name);
        SwitchKeyboardOnFocus(edit, Typing::Us);
        edit->installEventFilter(this);
        label->setBuddy(edit);
        fields->addRow(label, edit);
    };
    addField(oldPasswordLabel, oldPasswordEdit, QStringLiteral("كلـــــمه عبور قديم:"), "oldPasswordEdit");
    addField(newPasswordLabel, newPasswordEdit, QStringLiteral("كلــــمه عبور جديد:"), "newPasswordEdit");
    addField(repeatLabel, repeatEdit, QStringLiteral("تكرار كلمه عبور جديد:"), "repeatEdit");

    saveButton = NewBitBtn(this, "saveButton", "save", QStringLiteral("ذخیره"));
    backButton = NewBitBtn(this, "backButton", "undo-2", QStringLiteral("بازگشت"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {saveButton, backButton}) {
        button->setMinimumSize(110, 36);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fieldsBox);
    layout->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &PasswordChangeWindow::save);
    connect(backButton, &QPushButton::clicked, this, &PasswordChangeWindow::goBack);
    // The tab order follows the same old, new, repeat path as Enter, then the two buttons.
    setTabOrder(oldPasswordEdit, newPasswordEdit);
    setTabOrder(newPasswordEdit, repeatEdit);
    setTabOrder(repeatEdit, saveButton);
    setTabOrder(saveButton, backButton);
}

void PasswordChangeWindow::activated()
{
    oldPasswordEdit->clear();
    newPasswordEdit->clear();
    repeatEdit->clear();
    oldPasswordEdit->setFocus();
}

void PasswordChangeWindow::setPasswordAtLogin(const QString& password)
{
    // Trimmed once here so the comparison in oldPasswordMatches() is trimmed on both sides: a
    // login " abc " matches an old entry "abc  ".
    m_passwordAtLogin = Trim(password);
}

void PasswordChangeWindow::setServerPassword(DataModule* database, const QString& hashAtLogin)
{
    m_database = database;
    // A null database here makes save() take the password file path.
    m_serverHash = hashAtLogin;
}

bool PasswordChangeWindow::replaceServerPassword(const QString& password)
{
    // The new line is computed before the statement so that on success it becomes the known line.
    const QString hash = Code(password);
    try {
        ConnectionRecovery::BeforeStatement(m_database->ConnectionName());
        // The replacement is keyed on the line known from login or from the last change; a false
        // result means it did not replace, so the known line is kept and the dialog stays open.
        if (!StudioRecords::ReplacePasswordHash(QSqlDatabase::database(m_database->ConnectionName(), false),
                                                m_serverHash, hash)) {
            MessageBoxes::Notice(kChangedElsewhere);
            return false;
        }
    } catch (const DatabaseError& error) {
        m_database->ShowStatementFailure(error);
        return false;
    }
    // Keeping the new line lets a second change in the same run replace what this change wrote.
    m_serverHash = hash;
    return true;
}

bool PasswordChangeWindow::oldPasswordMatches() const
{
    return m_passwordAtLogin == Trim(oldPasswordEdit->text());
}

void PasswordChangeWindow::oldPasswordEntered()
{
    // On a wrong old password the text and focus stay put, so the user can correct it.
    if (!oldPasswordMatches()) {
        MessageBoxes::Notice(kOldPasswordWrong);
        return;
    }
    newPasswordEdit->setFocus();
}

void PasswordChangeWindow::newPasswordEntered()
{
    repeatEdit->setFocus();
}

void PasswordChangeWindow::repeatEntered()
{
    // save() repeats this equality check, so the button path and the Enter path get the same
    // checks.
    if (Trim(newPasswordEdit->text()) != Trim(repeatEdit->text())) {
        MessageBoxes::Notice(kNotTheSame);
        return;
    }
    save();
}

void PasswordChangeWindow::save()
{
    // The checks run in this order: with an empty new password and a wrong old one, only the empty
    // notice appears.
    const QString password = Trim(newPasswordEdit->text());
    if (password.isEmpty()) {
        MessageBoxes::Notice(kEmpty);
        return;
    }
    if (!oldPasswordMatches()) {
        MessageBoxes::Notice(kOldPasswordWrong);
        oldPasswordEdit->setFocus();
        return;
    }
    if (password != Trim(repeatEdit->text())) {
        MessageBoxes::Notice(kNotTheSame);
        newPasswordEdit->setFocus();
        return;
    }
    // A failed server replacement returns before the success notice, so the dialog stays open.
    if (m_database) {
        if (!replaceServerPassword(password))
            return;
    } else {
        WritePasswordFile(QString::fromLatin1(kPasswordFileName), password);
    }
    // The success notice follows the file write or the database replacement.
    MessageBoxes::Notice(kChanged);
    accept();
}

void PasswordChangeWindow::goBack()
{
    reject();
}

bool PasswordChangeWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the three password fields are filtered; every other event goes to the base filter.
    if (watched == oldPasswordEdit || watched == newPasswordEdit || watched == repeatEdit) {
        if (IsEnter(event)) {
            if (watched == oldPasswordEdit)
                oldPasswordEntered();
            else if (watched == newPasswordEdit)
                newPasswordEntered();
            else
                repeatEntered();
            // Enter is consumed here, so it never reaches the edit or the window.
            return true;
        }
    }
    return ProgramWindow::eventFilter(watched, event);
}
