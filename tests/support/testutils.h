#pragma once
// Shared helpers for the program's tests: a private sandbox (HOME, XDG folders, working folder)
// for every test program, fresh databases on either backend, picture comparison.

#include "data/UnitDM.h"
#include "platform/Application.h"

#include <QImage>
#include <QString>
#include <QTest>
#include <memory>

namespace testutils {

/// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at a fresh
/// temporary folder, makes its "work" subfolder the current directory, and selects the offscreen
/// platform unless another one is set. Called before the application object exists.
void PrepareSandbox();
/// The sandbox's root folder.
QString SandboxRoot();

/// Whether a PostgreSQL server for tests is configured (MORVANA_TEST_PG_URL).
bool PostgresAvailable();
/// A URL for a new, not yet existing PostgreSQL database on the test server.
QString NewPostgresUrl();

/// A data module on a fresh database of the given backend ("sqlite" or "postgresql"), not yet
/// opened. The SQLite file lives in its own new folder.
std::unique_ptr<TDM> NewDataModule(const QString& backend);
/// As NewDataModule, opened (database and tables created) and installed as the global DM.
std::unique_ptr<TDM> OpenedDataModule(const QString& backend);

/// Adds a "backend" column with one row per available backend to a data-driven test.
void AddBackendRows();

/// Same size and every pixel within `tolerance` per channel.
bool SamePixels(const QImage& a, const QImage& b, int tolerance = 0);

} // namespace testutils

/// The main function of a test program: sandbox, the program's application object (so errors
/// escaping an event handler end up where they do in the program), then the tests.
#define MORVANA_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char** argv)                                                               \
    {                                                                                             \
        testutils::PrepareSandbox();                                                              \
        if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))                                \
            qputenv("QTEST_FUNCTION_TIMEOUT", "120000");                                          \
        MorvanaApplication app(argc, argv);                                                       \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                  \
        TestObject tc;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                \
        return QTest::qExec(&tc, argc, argv);                                                     \
    }

/// The main function of a test that needs a real X server: the display named by
/// MORVANA_TEST_DISPLAY (the test script starts one) on the xcb platform; without it the test
/// runs offscreen and skips what needs X.
#define MORVANA_X11_TEST_MAIN(TestObject)                                                         \
    int main(int argc, char** argv)                                                               \
    {                                                                                             \
        const QByteArray display = qgetenv("MORVANA_TEST_DISPLAY");                               \
        if (!display.isEmpty()) {                                                                 \
            qputenv("QT_QPA_PLATFORM", "xcb");                                                    \
            qputenv("DISPLAY", display);                                                          \
        }                                                                                         \
        testutils::PrepareSandbox();                                                              \
        MorvanaApplication app(argc, argv);                                                       \
        TestObject tc;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                \
        return QTest::qExec(&tc, argc, argv);                                                     \
    }
