#include "shell/UnitLogin.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "data/UnitDM.h"
#include "platform/Application.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "shell/FirstPassword.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"
#include "shell/Workstation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TFormLogin* FormLogin = nullptr;

TFormLogin::TFormLogin(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(MessageBoxes::ProductTitle());
    SetNoBorderIcons();
    SetClientSize(416, 224);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(QStringLiteral("کلمه عبور:"), GroupBox1);
    Edit2 = NewPasswordEdit(GroupBox1, "Edit2");
    // The password is typed on the US layout, whatever a Persian field left active.
    SwitchKeyboardOnFocus(Edit2, Typing::Us);
    auto* passwordRow = new QHBoxLayout(GroupBox1);
    passwordRow->addWidget(Label1);
    passwordRow->addWidget(Edit2, 1);

    BitBtn1 = NewBitBtn(this, "BitBtn1", "log-in", QStringLiteral("ورود"));
    BitBtn2 = NewBitBtn(this, "BitBtn2", "log-out", QStringLiteral("خروج"));
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setMinimumHeight(36);
    }

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    Label2 = new QLabel(QStringLiteral("نام کامپیوتر:"), GroupBox2);
    Edit1 = new QLineEdit(GroupBox2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setLayoutDirection(Qt::LeftToRight);
    auto* computerRow = new QHBoxLayout(GroupBox2);
    computerRow->addWidget(Label2);
    computerRow->addWidget(Edit1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->addWidget(GroupBox2);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormLogin::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormLogin::BitBtn2Click);
    Edit2->installEventFilter(this);
    setTabOrder(Edit2, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, Edit1);

    FormCreate();
}

void TFormLogin::FormCreate()
{
    // The start values and the error handling are fixed before any window is made (app/). A
    // failing step ends the creation there: the error goes to that error handling and the window
    // is created all the same.
    try {
        Workstation::RegionalSettings();
        Workstation::RegisterFont();
        try {
            Workstation::CompatibilityFlag();
        } catch (...) { }
        Registry key(QString::fromLatin1(kComputerNameKey));
        if (key.ValueExists(QStringLiteral("Morvana")))
            Edit1->setText(key.ReadString(QStringLiteral("Morvana")));
        Workstation::CopyFontFile();
        Workstation::CopySupportLibraries();
    } catch (...) {
        MorvanaApplication::HandleException(std::current_exception());
    }
}

void TFormLogin::BitBtn1Click()
{
    Registry key(QString::fromLatin1(kComputerNameKey));
    key.WriteString(QStringLiteral("Morvana"), Edit1->text());

    QByteArray line;
    if (!ReadPasswordLine(QString::fromLatin1(kPasswordFileName), line)) {
        // Only a new installation may set its first password; anywhere else a missing password
        // file must not open the studio's data, and the user is told which file is missing.
        if (IsNewInstallation())
            askFirstPassword();
        else
            MessageBoxes::Notice(PasswordFileMessage());
        return;
    }
    if (line.isEmpty())
        return;
    if (!PasswordMatches(Trim(Edit2->text()), Trim(QString::fromUtf8(line)))) {
        refuse();
        return;
    }
    DM->OpenDataBase();
    if (ShowMainWindow)
        ShowMainWindow();
    hide();
}

void TFormLogin::refuse()
{
    DM->CloseDataBase();
    MessageBoxes::Notice(QStringLiteral("كلمه عبور اشتباه ميباشد"));
    Edit2->clear();
    Edit2->setFocus();
}

QString TFormLogin::PasswordFileMessage()
{
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(kPasswordFileName));
    // The path is isolated left to right, so that its parts keep their order in the Persian text.
    const QString isolated = QChar(0x2066) + path + QChar(0x2069);
    if (QFileInfo::exists(path))
        return QStringLiteral("فایل کلمه عبور خوانده نشد:\n") + isolated;
    return QStringLiteral(
               "فایل کلمه عبور پیدا نشد؛ این فایل در این مسیر جستجو می‌شود:\n")
        + isolated;
}

QString TFormLogin::PasswordTyped() const
{
    return Trim(Edit2->text());
}

bool TFormLogin::IsNewInstallation() const
{
    if (QFile::exists(QString::fromLatin1(kPasswordFileName)))
        return false;
    return DM && !DM->Driver().ProductDatabaseExists();
}

void TFormLogin::BitBtn2Click()
{
    if (MessageBoxes::Question(QStringLiteral("آيا ميخواهيد از برنامه خارج شويد؟")))
        close();
}

bool TFormLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit2 && IsEnter(event)) {
        BitBtn1Click();
        return true;
    }
    return TForm::eventFilter(watched, event);
}

void TFormLogin::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        // Asked once the login window is on screen, so the dialog has a window to sit over.
        QTimer::singleShot(0, this, &TFormLogin::askFirstPasswordWhenNew);
    }
}

void TFormLogin::askFirstPasswordWhenNew()
{
    if (IsNewInstallation())
        askFirstPassword();
}

void TFormLogin::askFirstPassword()
{
    TFormFirstPassword dialog(this);
    dialog.ShowModal();
    Edit2->setFocus();
}

void TFormLogin::closeEvent(QCloseEvent* event)
{
    TForm::closeEvent(event);
    // The login window is the main window: closing it ends the program, from wherever.
    ProgramEnd::Quit();
}
