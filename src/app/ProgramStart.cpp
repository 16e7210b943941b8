#include "app/ProgramStart.h"

#include "about/UnitAB.h"
#include "backup/BackupWindow.h"
#include "calendar/MY_solardate.h"
#include "customers/CustomerEditor.h"
#include "customers/MainWindow.h"
#include "data/UnitDM.h"
#include "pictures/PictureEditor.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "pictures/PicturesWindow.h"
#include "platform/Application.h"
#include "platform/Fonts.h"
#include "platform/Form.h"
#include "platform/Translations.h"
#include "shell/ProgramVersion.h"
#include "shell/StartValues.h"
#include "shell/UnitChangePass.h"
#include "shell/UnitLogin.h"

#include <QFile>

void PrepareApplication(MorvanaApplication& app)
{
    app.setApplicationName(QStringLiteral("Morvana"));
    app.setQuitOnLastWindowClosed(false);
    Translations::LoadQtPersian();
    RegisterProgramFont();
    // Menus, tooltips and message boxes follow the windows' font.
    QApplication::setFont(FormFont());
}

void FixStartValues(MorvanaApplication& app)
{
    StartValues values = Start();
    values.ver = ProgramVersion();
    values.PathProgram = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    values.DDate = TodayDDate();
    SetStartValues(std::move(values));
    // The marker file beside the program asks for errors to be shown; a studio's installation
    // has none and stays quiet.
    if (!QFile::exists(PathProgram + QStringLiteral("veltrana.txt")))
        app.InstallSilentHandler();
}

void CreateWindows()
{
    FormLogin = new TFormLogin;
    FormAB = new TFormAB;
    customerEditor = new CustomerEditor;
    pictureEditor = new PictureEditor;
    FormChangePass = new TFormChangePass;
    DM = new TDM;
    fullScreenWindow = new FullScreenWindow;
    galleryWindow = new GalleryWindow;
    picturesWindow = new PicturesWindow;
    backupWindow = new BackupWindow;
    mainWindow = new MainWindow;

    FormLogin->ShowMainWindow = [] { mainWindow->show(); };
}
