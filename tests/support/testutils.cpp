/*
 * Implements the shared test helpers. These are a per-process sandbox of environment folders,
 * event-log marks, fresh data modules on either backend, backend rows for data-driven tests, pixel
 * comparison, dataset id helpers and a polling timer for modal windows. The sandbox is the only
 * shared state: it is made once by PrepareSandbox and deleted at process exit. PrepareSandbox must
 * run before the application object is built and before SQLite data modules are made, because
 * their folders are built from SandboxRoot.
 */
#include "testutils.h"

#include "data/Dataset.h"
#include "data/PostgresDriver.h"
#include "data/SqliteDriver.h"
#include "platform/EventLog.h"
#include "widgets/DataModuleDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

namespace testutils {
namespace {
// Held through a pointer so the folder lives until the exit handler deletes it; deleting the
// QTemporaryDir removes the folder.
QTemporaryDir* sandbox = nullptr;
}

void PrepareSandbox()
{
    // A second call does nothing, so the environment and working folder are set only once.
    if (!sandbox) {
        sandbox = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/morvana-test-XXXXXX"));
        const QString root = sandbox->path();
        for (const char* name : {"home", "config", "data", "cache", "state", "runtime", "work"})
            QDir(root).mkpath(QString::fromLatin1(name));
        // The XDG base directory rules require the runtime folder to be accessible by its owner
        // alone (0700).
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
        // The computer's settings for every user (/etc/xdg) stay out of the tests too.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/system-config")));
        QDir::setCurrent(root + QStringLiteral("/work"));
        // The data module speaks through message boxes, as in the program (tests observe them).
        DataModuleDialogs::Install();
        // A platform that is already set, such as xcb for the X11 tests, is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        std::atexit([] {
            delete sandbox;
            sandbox = nullptr;
        });
    }
}

QString SandboxRoot()
{
    return sandbox ? sandbox->path() : QString();
}

qint64 LogMark()
{
    return QFileInfo(EventLog::filePath()).size();
}

QString LoggedSince(qint64 mark)
{
    QFile log(EventLog::filePath());
    // The mark is clamped to the current size. If the log shrank, for example a mark of 500 with a
    // 300-byte file, reading starts at 300 and the result is empty.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(std::min(mark, log.size())))
        return {};
    return QString::fromUtf8(log.readAll());
}

bool PostgresAvailable()
{
    return !qEnvironmentVariableIsEmpty("MORVANA_TEST_PG_URL");
}

QString NewPostgresUrl()
{
    QUrl url(qEnvironmentVariable("MORVANA_TEST_PG_URL"));
    // Only the path is replaced, so host, port and user come from the configured URL. The name is
    // "morvana_test_" plus the first 16 hex digits of a new UUID.
    url.setPath(QStringLiteral("/morvana_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16));
    return url.toString();
}

std::unique_ptr<DataModule> NewDataModule(const QString& backend)
{
    if (backend == QLatin1String("postgresql"))
        return std::make_unique<DataModule>(std::make_unique<PostgresDriver>(QUrl(NewPostgresUrl())));
    // Each SQLite module gets its own folder in the sandbox (db1, db2, ...), so no two modules in
    // one process share a file.
    static int counter = 0;
    const QString folder = SandboxRoot() + QStringLiteral("/db%1").arg(++counter);
    return std::make_unique<DataModule>(std::make_unique<SqliteDriver>(folder + QStringLiteral("/Morvana.db")));
}

std::unique_ptr<DataModule> OpenedDataModule(const QString& backend)
{
    auto dm = NewDataModule(backend);
    dm->OpenDataBase();
    return dm;
}

QStringList AvailableBackends()
{
    QStringList backends{QStringLiteral("sqlite")};
    if (PostgresAvailable())
        backends << QStringLiteral("postgresql");
    return backends;
}

void AddBackendRows()
{
    QTest::addColumn<QString>("backend");
    for (const QString& backend : AvailableBackends())
        QTest::newRow(qPrintable(backend)) << backend;
}

bool SamePixels(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    // Both images are converted to the same format, so pictures stored in different formats can
    // still match. Every channel, alpha included, must be within tolerance: with tolerance 2, red
    // values 100 and 103 differ.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance
                || std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance
                || std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance
                || std::abs(qAlpha(p[col]) - qAlpha(q[col])) > tolerance)
                return false;
        }
    }
    return true;
}

QString TestDataPath(const QString& name)
{
    // MORVANA_TEST_DATA, when set, takes the place of the folder fixed at build time.
    return QDir(qEnvironmentVariable("MORVANA_TEST_DATA", QStringLiteral(MORVANA_TEST_DATA_DIR))).filePath(name);
}

QList<qint64> ids(Dataset* dataset)
{
    QList<qint64> result;
    if (dataset->IsEmpty())
        return result;
    // The current row is saved before the rows are read and put back afterwards; an empty dataset
    // returns at once without being touched.
    const int current = dataset->RecNo();
    const int field = dataset->FieldIndex(QStringLiteral("id"));
    const int count = dataset->RecordCount();
    for (int row = 0; row < count; ++row)
        result << dataset->Value(row, field).toLongLong();
    dataset->SetRecNo(current);
    return result;
}

qint64 currentId(Dataset* dataset)
{
    return dataset->IsEmpty() ? 0 : dataset->FieldInt(QStringLiteral("id"));
}

QPointer<QTimer> whenModal(QWidget* window, std::function<void()> action)
{
    auto* timer = new QTimer;
    // The counter is shared, so every copy of the lambda counts the same ticks. 3000 ticks of 10
    // ms make the half-minute limit.
    auto tries = std::make_shared<int>(0);
    // The window is watched through a QPointer, so a deleted window is never touched; the timer
    // then runs until it gives up.
    QObject::connect(timer, &QTimer::timeout, [timer, tries, window = QPointer<QWidget>(window), action] {
        if (window && window->isVisible() && QApplication::activeModalWidget() == window) {
            // The timer stops before action runs, so an action that opens another modal loop is
            // not started a second time. The timer has no parent and deletes itself on both paths,
            // which empties the returned QPointer.
            timer->stop();
            timer->deleteLater();
            action();
        } else if (++*tries > 3000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
    return timer;
}

QSqlDatabase ProgramDb(DataModule& dm)
{
    // Passing false returns the existing connection without opening it.
    return QSqlDatabase::database(dm.ConnectionName(), false);
}

void RunSql(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    // On failure the message carries the statement and the driver's error text.
    QVERIFY2(query.exec(sql), qPrintable(sql + QStringLiteral(": ") + query.lastError().text()));
}

} // namespace testutils
