#include "app/ProgramStart.h"

#include "about/AboutWindow.h"
#include "backup/BackupWindow.h"
#include "calendar/SolarDate.h"
#include "customers/CustomerEditor.h"
#include "customers/MainWindow.h"
#include "data/DataModule.h"
#include "pictures/PictureEditor.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "pictures/PicturesWindow.h"
#include "platform/Application.h"
#include "platform/Fonts.h"
#include "platform/ProgramWindow.h"
#include "platform/Translations.h"
#include "shell/ProgramVersion.h"
#include "shell/StartValues.h"
#include "shell/PasswordChangeWindow.h"
#include "shell/LoginWindow.h"
#include "widgets/DataModuleDialogs.h"

#include <QFile>

void PrepareApplication(MorvanaApplication& app)
{
    app.setApplicationName(QStringLiteral("Morvana"));
    app.setQuitOnLastWindowClosed(false);
    Translations::LoadQtPersian();
    RegisterProgramFont();
    // Menus, tooltips and message boxes follow the windows' font.
    QApplication::setFont(windowFont());
}

void FixStartValues(MorvanaApplication& app)
{
    StartValues values = startValues();
    values.version = ProgramVersion();
    values.programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    values.today = todaysDateText();
    setStartValues(std::move(values));
    // The marker file beside the program asks for errors to be shown; a studio's installation
    // has none and stays quiet.
    if (!QFile::exists(startValues().programFolder + QStringLiteral("veltrana.txt")))
        app.InstallSilentHandler();
}

std::unique_ptr<DataModule> CreateWindows()
{
    // What the data module tells the user appears in windows from here on.
    DataModuleDialogs::Install();
    auto database = std::make_unique<DataModule>();
    CreateWindows(*database);
    return database;
}

void CreateWindows(DataModule& database)
{
    const StartValues& start = startValues();
    loginWindow = new LoginWindow(database, start.programFolder);
    aboutWindow = new AboutWindow(start.version, start.programFolder);
    customerEditor = new CustomerEditor(database);
    pictureEditor = new PictureEditor(database);
    passwordChangeWindow = new PasswordChangeWindow;
    fullScreenWindow = new FullScreenWindow;
    galleryWindow = new GalleryWindow(database);
    picturesWindow = new PicturesWindow(database);
    backupWindow = new BackupWindow(database);
    mainWindow = new MainWindow(database);

    // A login hands the password typed to the password change and opens the main window; the
    // update's hand-over ends the program the way the user does, by closing the login window.
    QObject::connect(loginWindow, &LoginWindow::loggedIn, loginWindow, [&database](const QString& password) {
        passwordChangeWindow->setPasswordAtLogin(password);
        const QString serverHash = loginWindow->serverPasswordHash();
        passwordChangeWindow->setServerPassword(serverHash.isEmpty() ? nullptr : &database, serverHash);
        mainWindow->show();
        // Pictures stored without a preview (an upgraded, restored or copied archive) get theirs
        // in the background.
        picturesWindow->makeMissingPreviews();
    });
    aboutWindow->endProgram = [] { loginWindow->close(); };
    aboutWindow->workstations = [&database] {
        if (!database.Connected())
            return std::vector<StudioRecords::Workstation>{};
        return StudioRecords::Workstations(QSqlDatabase::database(database.ConnectionName(), false));
    };
}
