#include "app/ProgramStart.h"

#include "about/UnitAB.h"
#include "backup/UnitRestore.h"
#include "calendar/MY_solardate.h"
#include "customers/UnitAddCustomer.h"
#include "customers/UnitMain.h"
#include "data/UnitDM.h"
#include "pictures/UnitAddPicture.h"
#include "pictures/UnitFullScreen.h"
#include "pictures/UnitGallery.h"
#include "pictures/UnitImages.h"
#include "platform/Application.h"
#include "platform/Fonts.h"
#include "platform/Form.h"
#include "platform/Translations.h"
#include "shell/ProgramVersion.h"
#include "shell/StartValues.h"
#include "shell/UnitChangePass.h"
#include "shell/UnitLogin.h"
#include "widgets/DataModuleDialogs.h"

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
    FormAddCustomer = new TFormAddCustomer;
    FormAddPicture = new TFormAddPicture;
    FormChangePass = new TFormChangePass;
    DataModuleDialogs::Install();
    DM = new TDM;
    FormFullScreen = new TFormFullScreen;
    FormGallery = new TFormGallery;
    FormImages = new TFormImages;
    FormRestore = new TFormRestore;
    FormMain = new TFormMain;

    FormLogin->ShowMainWindow = [] { FormMain->show(); };
}
