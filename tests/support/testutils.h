#pragma once
// Shared helpers for the program's tests: a private sandbox (HOME, XDG folders, working folder)
// for every test program, fresh databases on either backend, test data files, row ids, waiting
// for a modal window, picture comparison.

#include "data/DataModule.h"
#include "platform/Application.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

class Dataset;
class QTimer;
class QWidget;

namespace testutils {

/// Points HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and
/// XDG_RUNTIME_DIR at a fresh
/// temporary folder, makes its "work" subfolder the current directory, and selects the offscreen
/// platform unless another one is set. Called before the application object exists.
void PrepareSandbox();
/// The sandbox's root folder.
QString SandboxRoot();

/// A mark in the event log (its size now), for LoggedSince.
qint64 LogMark();
/// What the event log received since `mark` (lines of the current file only).
QString LoggedSince(qint64 mark);

/// Whether a PostgreSQL server for tests is configured (MORVANA_TEST_PG_URL).
bool PostgresAvailable();
/// A URL for a new, not yet existing PostgreSQL database on the test server.
QString NewPostgresUrl();

/// A data module on a fresh database of the given backend ("sqlite" or "postgresql"), not yet
/// opened. The SQLite file lives in its own new folder.
std::unique_ptr<DataModule> NewDataModule(const QString& backend);
/// As NewDataModule, opened (database and tables created).
std::unique_ptr<DataModule> OpenedDataModule(const QString& backend);

/// The data module's own connection, as the program uses it.
QSqlDatabase ProgramDb(DataModule& dm);
/// Runs one statement on `db`; the test fails when the statement does.
void RunSql(QSqlDatabase& db, const QString& sql);

/// The backends the tests can run on: "sqlite", and "postgresql" when a server is given.
QStringList AvailableBackends();

/// Adds a "backend" column with one row per available backend to a data-driven test.
void AddBackendRows();

/// Same size and every pixel within `tolerance` per channel.
bool SamePixels(const QImage& a, const QImage& b, int tolerance = 0);

/// The path of a file or folder of the test data (tests/fixtures, or MORVANA_TEST_DATA).
QString TestDataPath(const QString& name);

/// The `id`s of every row of a dataset, in the order the rows come; the current row is kept.
QList<qint64> ids(Dataset* dataset);
/// The id of the current row of a dataset (0 when it has none).
qint64 currentId(Dataset* dataset);

/// Runs `action` once `window` is the active modal window, that is from inside the modal loop
/// that showing it starts (a modal window has to be answered from there). Gives up after half a
/// minute (the test then fails on its checks); deleting the returned timer gives up at once.
QPointer<QTimer> whenModal(QWidget* window, std::function<void()> action);

} // namespace testutils

/// The main function of a test program: sandbox, the program's application object (so errors
/// escaping an event handler end up where they do in the program), then the tests.
#define MORVANA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        testutils::PrepareSandbox();                                                                                   \
        if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))                                                     \
            qputenv("QTEST_FUNCTION_TIMEOUT", "120000");                                                               \
        MorvanaApplication app(argc, argv);                                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

/// The main function of a test without windows: sandbox, a core application object, the tests.
#define MORVANA_GUILESS_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        testutils::PrepareSandbox();                                                                                   \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

/// The main function of a test that needs a real X server: the display named by
/// MORVANA_TEST_DISPLAY (the test script starts one) on the xcb platform; without it the test
/// runs offscreen and skips what needs X.
#define MORVANA_X11_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        const QByteArray display = qgetenv("MORVANA_TEST_DISPLAY");                                                    \
        if (!display.isEmpty()) {                                                                                      \
            qputenv("QT_QPA_PLATFORM", "xcb");                                                                         \
            qputenv("DISPLAY", display);                                                                               \
        }                                                                                                              \
        testutils::PrepareSandbox();                                                                                   \
        MorvanaApplication app(argc, argv);                                                                            \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
