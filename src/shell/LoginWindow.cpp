#include "shell/LoginWindow.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "data/ConnectionRecovery.h"
#include "data/DataModule.h"
#include "data/StudioRecords.h"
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

    m_serverPasswordHash.clear();
    if (m_database.Driver().KeepsStudioPassword() ? !logInOnServer() : !logInWithFile())
        return false;
    recordLogin();
    emit loggedIn(Trim(passwordEdit->text()));
    hide();
    return true;
}

bool LoginWindow::logInWithFile()
{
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
    return true;
}

bool LoginWindow::logInOnServer()
{
    // Every workstation logs in against the password in the database. A database of an earlier
    // build has none: it takes this workstation's password file once, as a new installation
    // takes its first password.
    QByteArray line;
    const bool haveFile = ReadPasswordLine(QString::fromLatin1(kPasswordFileName), line);
    if (!haveFile && isNewInstallation()) {
        askFirstPassword();
        return false;
    }
    const QString password = Trim(passwordEdit->text());
    const QString fileHash = Trim(QString::fromUtf8(line));

    // Checked before the database opens wherever the server answers, so that a wrong password
    // neither creates nor upgrades anything.
    StudioRecords::PasswordLookup before = StudioRecords::PeekPassword(m_database.Driver());
    if (before.state == StudioRecords::PasswordState::Unknown && !m_database.Driver().ProductDatabaseExists())
        before.state = StudioRecords::PasswordState::NoTable;
    QString checked; // the stored line the password was found to match
    switch (before.state) {
    case StudioRecords::PasswordState::Stored:
        if (!PasswordMatches(password, before.hash)) {
            refuse();
            return false;
        }
        checked = before.hash;
        break;
    case StudioRecords::PasswordState::NoTable:
    case StudioRecords::PasswordState::NoPassword:
        if (!haveFile) {
            // A database of an earlier build is told apart: its password is still in the files.
            MessageBoxes::Notice(before.state == StudioRecords::PasswordState::NoTable ? noServerPasswordMessage()
                                                                                       : passwordFileMessage());
            return false;
        }
        if (fileHash.isEmpty())
            return false;
        if (!PasswordMatches(password, fileHash)) {
            refuse();
            return false;
        }
        checked = fileHash;
        break;
    case StudioRecords::PasswordState::Unknown:
        // The server does not answer now: the open says so and lets the user try again.
        break;
    }

    m_database.OpenDataBase();
    QString stored;
    try {
        ConnectionRecovery::BeforeStatement(m_database.ConnectionName());
        const QSqlDatabase db = QSqlDatabase::database(m_database.ConnectionName(), false);
        std::optional<QString> hash = StudioRecords::PasswordHash(db);
        if (!hash) {
            if (!haveFile || fileHash.isEmpty()) {
                m_database.CloseDataBase();
                if (!haveFile)
                    MessageBoxes::Notice(passwordFileMessage());
                return false;
            }
            // Of two workstations doing this at once, the first one's password is kept.
            hash = StudioRecords::AdoptPasswordHash(db, fileHash);
        }
        stored = *hash;
    } catch (const DatabaseError& error) {
        m_database.ShowStatementFailure(error);
        m_database.CloseDataBase();
        return false;
    }
    // Another workstation may have stored or changed it since the check above.
    if (stored != checked && !PasswordMatches(password, stored)) {
        refuse();
        return false;
    }
    m_serverPasswordHash = stored;
    return true;
}

void LoginWindow::recordLogin()
{
    // The workstations' list is for the person who keeps the studio running; a login never
    // fails for want of it (a role that may not write there, say).
    try {
        ConnectionRecovery::BeforeStatement(m_database.ConnectionName());
        StudioRecords::RecordLogin(QSqlDatabase::database(m_database.ConnectionName(), false));
    } catch (const DatabaseError&) { }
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

QString LoginWindow::noServerPasswordMessage()
{
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(kPasswordFileName));
    return QStringLiteral("پايگاه داده سرور هنوز کلمه عبوري ندارد و فايل کلمه عبور اين ايستگاه کاري هم "
                          "پيدا نشد؛ اين فايل در اين مسير جستجو مي شود:\n")
        + QChar(0x2066) + path + QChar(0x2069)
        + QStringLiteral("\n\nفايل کلمه عبور ايستگاهي را که تا کنون با اين پايگاه داده کار مي کرد در اين "
                         "مسير بگذاريد؛ کلمه عبور آن يک بار در پايگاه داده ذخيره مي شود و از آن پس همه "
                         "ايستگاه ها با آن وارد مي شوند.");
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
