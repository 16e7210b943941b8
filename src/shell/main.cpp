// The program entry: creates every window and the data module once, in a fixed order, with the
// login window first (so it is the main window), then runs the message loop.

#include "about/UnitAB.h"
#include "backup/UnitRestore.h"
#include "customers/UnitAddCustomer.h"
#include "customers/UnitMain.h"
#include "data/CopyDatabaseCommand.h"
#include "data/UnitDM.h"
#include "pictures/UnitAddPicture.h"
#include "pictures/UnitFullScreen.h"
#include "pictures/UnitGallery.h"
#include "pictures/UnitImages.h"
#include "pictures/PixelMemory.h"
#include "platform/Application.h"
#include "platform/Fonts.h"
#include "platform/Form.h"
#include "platform/Translations.h"
#include "shell/UnitChangePass.h"
#include "shell/UnitLogin.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> exitCode = CopyDatabaseCommand::RunIfAsked(argc, argv))
        return *exitCode;   // a mode without windows ran
    PixelMemory::KeepPictureSizedBlocks();
    MorvanaApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Morvana"));
    app.setQuitOnLastWindowClosed(false);
    Translations::LoadQtPersian();
    RegisterProgramFont();
    // Menus, tooltips and message boxes follow the windows' font.
    QApplication::setFont(FormFont());

    FormLogin = new TFormLogin;
    FormAB = new TFormAB;
    FormAddCustomer = new TFormAddCustomer;
    FormAddPicture = new TFormAddPicture;
    FormChangePass = new TFormChangePass;
    DM = new TDM;
    FormFullScreen = new TFormFullScreen;
    FormGallery = new TFormGallery;
    FormImages = new TFormImages;
    FormRestore = new TFormRestore;
    FormMain = new TFormMain;

    FormLogin->ShowMainWindow = [] { FormMain->show(); };
    FormLogin->show();
    return app.exec();
}
