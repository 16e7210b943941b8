// A workstation that opens a database of an older schema and holds its upgrade open: once the
// upgrade's steps have run, it prints "upgrading" and waits for a line on standard input before it
// commits; then it prints "opened <version>".
//   upgrade_child <database URL: postgresql://… or sqlite:PATH>
// Ending the program (no database) or any error ends it with exit code 1.

#include "data/DatabaseDriver.h"
#include "data/SchemaUpgrade.h"
#include "data/DataModule.h"
#include "platform/ProgramEnd.h"
#include "widgets/DataModuleDialogs.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 2;
    ProgramEnd::SetActionForTests([](int code) { std::exit(code); });
    DataModuleDialogs::Install();
    try {
        SchemaUpgrade::SetBeforeCommitForTests([] {
            std::puts("upgrading");
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        });
        DataModule dm(DatabaseDriver::FromUrl(args[1]));
        dm.OpenDataBase();
        std::printf("opened %d\n", dm.Driver().SchemaVersion(QSqlDatabase::database(dm.ConnectionName(), false)));
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
