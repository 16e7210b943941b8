#include "shell/LoginWindow.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "data/DataModule.h"
#include "platform/Application.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "shell/FirstPasswordWindow.h"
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

LoginWindow* loginWindow = nullptr;

LoginWindow::LoginWindow(DataModule& database, QString programFolder, QWidget* parent)
    : ProgramWindow(parent)
    , m_programFolder(std::move(programFolder))
    , m_database(database)
{
    setObjectName(QStringLiteral("loginWindow"));
    setWindowTitle(MessageBoxes::ProductTitle());
    SetNoBorderIcons();
    SetClientSize(416, 224);

    passwordBox = new QGroupBox(this);
    passwordBox->setObjectName(QStringLiteral("passwordBox"));
    passwordLabel = new QLabel(QStringLiteral("کلمه عبور:"), passwordBox);
    passwordEdit = NewPasswordEdit(passwordBox, "passwordEdit");
    // The password is typed on the US layout, whatever a Persian field left active.
    SwitchKeyboardOnFocus(passwordEdit, Typing::Us);
    auto* passwordRow = new QHBoxLayout(passwordBox);
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(passwordEdit, 1);

    loginButton = NewBitBtn(this, "loginButton", "log-in", QStringLiteral("ورود"));
    exitButton = NewBitBtn(this, "exitButton", "log-out", QStringLiteral("خروج"));
    for (QPushButton* button : {loginButton, exitButton}) {
        button->setMinimumHeight(36);
    }

    computerBox = new QGroupBox(this);
    computerBox->setObjectName(QStringLiteral("computerBox"));
    computerLabel = new QLabel(QStringLiteral("نام کامپیوتر:"), computerBox);
    computerNameEdit = new QLineEdit(computerBox);
    computerNameEdit->setObjectName(QStringLiteral("computerNameEdit"));
    computerNameEdit->setLayoutDirection(Qt::LeftToRight);
    auto* computerRow = new QHBoxLayout(computerBox);
    computerRow->addWidget(computerLabel);
    computerRow->addWidget(computerNameEdit, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(loginButton);
    buttons->addWidget(exitButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(passwordBox);
    layout->addLayout(buttons);
    layout->addWidget(computerBox);

    connect(loginButton, &QPushButton::clicked, this, &LoginWindow::logIn);
    connect(exitButton, &QPushButton::clicked, this, &LoginWindow::confirmExit);
    passwordEdit->installEventFilter(this);
    setTabOrder(passwordEdit, loginButton);
    setTabOrder(loginButton, exitButton);
    setTabOrder(exitButton, computerNameEdit);

    prepareWorkstation();
}

void LoginWindow::prepareWorkstation()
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
            computerNameEdit->setText(key.ReadString(QStringLiteral("Morvana")));
        Workstation::CopyFontFile(m_programFolder);
        Workstation::CopySupportLibraries(m_programFolder);
    } catch (...) {
        MorvanaApplication::HandleException(std::current_exception());
    }
}

bool LoginWindow::logIn()
{
    Registry key(QString::fromLatin1(kComputerNameKey));
    key.WriteString(QStringLiteral("Morvana"), computerNameEdit->text());

    QByteArray line;
    if (!ReadPasswordLine(QString::fromLatin1(kPasswordFileName), line)) {
        // Only a new installation may set its first password; anywhere else a missing password
        // file must not open the studio's data, and the user is told which file is missing.
        if (isNewInstallation())
            askFirstPassword();
        else
            MessageBoxes::Notice(passwordFileMessage());
        return false;
    }
    if (line.isEmpty())
        return false;
    const QString password = Trim(passwordEdit->text());
    if (!PasswordMatches(password, Trim(QString::fromUtf8(line)))) {
        refuse();
        return false;
    }
    m_database.OpenDataBase();
    emit loggedIn(password);
    hide();
    return true;
}

void LoginWindow::refuse()
{
    m_database.CloseDataBase();
    MessageBoxes::Notice(QStringLiteral("كلمه عبور اشتباه ميباشد"));
    passwordEdit->clear();
    passwordEdit->setFocus();
}

QString LoginWindow::passwordFileMessage()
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

bool LoginWindow::isNewInstallation() const
{
    if (QFile::exists(QString::fromLatin1(kPasswordFileName)))
        return false;
    return !m_database.Driver().ProductDatabaseExists();
}

void LoginWindow::confirmExit()
{
    if (MessageBoxes::Question(QStringLiteral("آيا ميخواهيد از برنامه خارج شويد؟")))
        close();
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == passwordEdit && IsEnter(event)) {
        logIn();
        return true;
    }
    return ProgramWindow::eventFilter(watched, event);
}

void LoginWindow::showEvent(QShowEvent* event)
{
    ProgramWindow::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        // Asked once the login window is on screen, so the dialog has a window to sit over.
        QTimer::singleShot(0, this, &LoginWindow::askFirstPasswordWhenNew);
    }
}

void LoginWindow::askFirstPasswordWhenNew()
{
    if (isNewInstallation())
        askFirstPassword();
}

void LoginWindow::askFirstPassword()
{
    FirstPasswordWindow dialog(this);
    dialog.ShowModal();
    passwordEdit->setFocus();
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    ProgramWindow::closeEvent(event);
    // The login window is the main window: closing it ends the program, from wherever.
    ProgramEnd::Quit();
}
