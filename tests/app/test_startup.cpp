// The program entry: the start values and the error handling are fixed before any window is made,
// so no window depends on the order of creation; the windows are created once, in order.

#include "about/AboutWindow.h"
#include "app/ProgramStart.h"
#include "backup/BackupWindow.h"
#include "customers/CustomerEditor.h"
#include "customers/MainWindow.h"
#include "data/DataModule.h"
#include "pictures/PictureEditor.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "pictures/PicturesWindow.h"
#include "shell/StartValues.h"
#include "shell/PasswordChangeWindow.h"
#include "shell/LoginWindow.h"
#include "testutils.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>

namespace {
QString markerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/veltrana.txt");
}

MorvanaApplication* app()
{
    return qobject_cast<MorvanaApplication*>(qApp);
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(markerPath());
        setStartValues({});
        app()->ResetErrorHandling();
    }

    void startValuesFixed()
    {
        FixStartValues(*app());
        QCOMPARE(startValues().version, QStringLiteral("1400.08.10"));
        QVERIFY(startValues().programFolder.endsWith(QLatin1Char('/')));
        QCOMPARE(startValues().programFolder, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}$")).match(startValues().today).hasMatch());
    }

    void markerFileChoosesErrorHandling_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::newRow("silent handler") << false;
        QTest::newRow("marker file: errors shown") << true;
    }
    void markerFileChoosesErrorHandling()
    {
        QFETCH(bool, marker);
        if (marker) {
            QFile file(markerPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FixStartValues(*app());
        QCOMPARE(app()->silentHandlerInstalled(), !marker);
        QFile::remove(markerPath());
    }

    // The About window once showed an empty version when it was made before the login window.
    void aboutShowsVersionMadeFirst()
    {
        FixStartValues(*app());
        AboutWindow about(startValues().version, startValues().programFolder);
        QCOMPARE(about.versionLabel->text(), QStringLiteral("نسخه:1400.08.10"));
    }

    void everyWindowCreatedOnce()
    {
        FixStartValues(*app());
        const std::unique_ptr<DataModule> database = CreateWindows();
        const QList<QObject*> made{loginWindow,          aboutWindow,    customerEditor,   pictureEditor,
                                   passwordChangeWindow, database.get(), fullScreenWindow, galleryWindow,
                                   picturesWindow,       backupWindow,   mainWindow};
        for (QObject* object : made)
            QVERIFY(object);
        QCOMPARE(QSet<QObject*>(made.begin(), made.end()).size(), made.size());
        // A successful login (the database open) leads to the main window.
        database->OpenDataBase();
        emit loginWindow->loggedIn(QStringLiteral("studio"));
        QVERIFY(mainWindow->isVisible());
        mainWindow->hide();
    }
};

MORVANA_TEST_MAIN(TestStartup)
#include "test_startup.moc"
