// The program entry: the application object, the start values, every window and the data module
// created once in a fixed order, then the message loop.

#include "app/ProgramStart.h"
#include "app/BackupSetCommand.h"
#include "app/CopyDatabaseCommand.h"
#include "data/DataModule.h"
#include "data/ProgramIdentity.h"
#include "pictures/PixelMemory.h"
#include "platform/Application.h"
#include "shell/LoginWindow.h"
#include "shell/ProgramVersion.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Every connection to a server and every schema upgrade says which version made it.
    ProgramIdentity::SetVersion(ProgramVersion());
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Morvana %s\n", ProgramVersion().toUtf8().constData());
        return 0;
    }
    if (const std::optional<int> exitCode = BackupSetCommand::RunIfAsked(argc, argv))
        return *exitCode; // a backup set's mode ran, without windows
    if (const std::optional<int> exitCode = CopyDatabaseCommand::RunIfAsked(argc, argv))
        return *exitCode; // a mode without windows ran
    PixelMemory::KeepPictureSizedBlocks();
    MorvanaApplication app(argc, argv);
    PrepareApplication(app);
    FixStartValues(app);
    // Kept while the windows work on it; closed before the application object goes.
    const std::unique_ptr<DataModule> database = CreateWindows();
    loginWindow->show();
    return app.exec();
}
