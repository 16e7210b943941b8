// The settings and the registry store name the database server, the workstation and the folders
// the user works in: both files are the user's own (0600 in a 0700 folder) from their first write,
// whatever the umask, and files left wider by an earlier version are tightened.

#include "platform/Registry.h"
#include "platform/Settings.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
int modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

/// The two stores: write one value, read it back.
void writeValue(const QString& store, const QString& value)
{
    // Any store name other than "settings" goes to the registry store. pathOf and readValue make
    // the same two-way split, so each row checks the same file it wrote.
    if (store == u"settings")
        Settings::SetValue(QStringLiteral("Folders/Pictures"), value);
    else
        Registry(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion"))
            .WriteString(QStringLiteral("Morvana"), value);
}
// Reads back the same key that writeValue sets for the same store. A key that is absent reads as
// an empty string, which the modes test relies on for a freshly created empty file.
QString readValue(const QString& store)
{
    if (store == u"settings")
        return Settings::Value(QStringLiteral("Folders/Pictures")).toString();
    return Registry(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion"))
        .ReadString(QStringLiteral("Morvana"));
}
QString pathOf(const QString& store)
{
    return store == u"settings" ? Settings::Path() : Registry::storePath();
}
} // namespace

class TestSettingsFiles : public QObject
{
    Q_OBJECT
    QByteArray m_configHome;
    // Together with m_configHome, these hold the XDG variables as they stood before any test. Each
    // test row points the variables at its own temporary folders, and cleanupTestCase puts the
    // saved values back.
    QByteArray m_configDirs;

private slots:
    void initTestCase()
    {
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        m_configDirs = qgetenv("XDG_CONFIG_DIRS");
    }
    void cleanupTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_configHome);
        qputenv("XDG_CONFIG_DIRS", m_configDirs);
    }

    // A computer's settings (for every user, kept by the administrator) under a user's own:
    // Database/Url as a studio's workstations are set up. Each file's value, or "-" for a file
    // without the key, or "none" for no file at all.
    void systemWideFallback_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("firstSystem");
        QTest::addColumn<QString>("secondSystem");
        QTest::addColumn<QString>("expected");
        const QString server = QStringLiteral("postgresql://morvana@studio-server/Morvana");
        const QString other = QStringLiteral("postgresql://morvana@old-server/Morvana");
        const QString own = QStringLiteral("sqlite:/home/user/Morvana.db");
        QTest::newRow("the computer's value") << "none" << server << "none" << server;
        QTest::newRow("user file without the key") << "-" << server << "none" << server;
        QTest::newRow("user overrides") << own << server << "none" << own;
        // An empty Url in the user's file still counts as a value. It hides the computer's server
        // rather than letting the lookup fall through.
        QTest::newRow("user's empty value overrides") << "" << server << "none"
                                                      << "";
        // When both system folders hold the key, the folder listed first in XDG_CONFIG_DIRS gives
        // the value.
        QTest::newRow("first system folder wins") << "none" << server << other << server;
        QTest::newRow("second system folder") << "none"
                                              << "-" << server << server;
        // Here the user file and the first system file both exist but lack the key, and the second
        // system folder has no file. The lookup therefore ends at the fallback "default".
        QTest::newRow("nowhere: default") << "-"
                                          << "-"
                                          << "none"
                                          << "default";
    }
    void systemWideFallback()
    {
        QFETCH(QString, user);
        QFETCH(QString, firstSystem);
        QFETCH(QString, secondSystem);
        QFETCH(QString, expected);
        QTemporaryDir home, first, second;
        // Both variables point at fresh temporary folders for this row, so only the files this row
        // writes are in play. The folders are removed when the QTemporaryDir objects leave scope.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(first.path() + QLatin1Char(':') + second.path()));
        // write creates no file for "none". Every file it does create starts with an unrelated
        // [Update] group, so "-" gives an existing, non-empty file that merely lacks Database/Url.
        // A failing QVERIFY returns only from the lambda: the failure is recorded and the test
        // carries on.
        const auto write = [](const QString& path, const QString& value) {
            if (value == u"none")
                return;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Update]\nHost=updates.example\n");
            if (value != u"-")
                file.write("[Database]\nUrl=" + value.toUtf8() + "\n");
        };
        write(Settings::Path(), user);
        write(first.path() + QStringLiteral("/Morvana/Morvana.conf"), firstSystem);
        write(second.path() + QStringLiteral("/Morvana/Morvana.conf"), secondSystem);
        // The first system path must be the file inside the first XDG_CONFIG_DIRS folder. On an
        // empty list value(0) gives an empty string, so the comparison fails instead of crashing.
        QCOMPARE(Settings::SystemPaths().value(0), first.path() + QStringLiteral("/Morvana/Morvana.conf"));

        QCOMPARE(Settings::Value(QStringLiteral("Database/Url"), QStringLiteral("default")).toString(), expected);

        // Writing goes to the user's file only; the computer's stays as the administrator left it.
        if (firstSystem != u"none") {
            const QString systemFile = first.path() + QStringLiteral("/Morvana/Morvana.conf");
            // The system file is set to 0644 first. The final mode check then shows that SetValue
            // left it alone rather than tightening it the way it tightens the user's own file.
            QVERIFY(QFile::setPermissions(systemFile,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
            // A byte-for-byte snapshot taken before the write. An unreadable file gives an empty
            // array, which the later comparison would then catch.
            const QByteArray before = [&] {
                QFile f(systemFile);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            Settings::SetValue(QStringLiteral("Database/Url"), QStringLiteral("sqlite:/tmp/x.db"));
            // Reading back shows the value just written to the user's file now wins over every
            // system value set up above.
            QCOMPARE(Settings::Value(QStringLiteral("Database/Url")).toString(), QStringLiteral("sqlite:/tmp/x.db"));
            QFile after(systemFile);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), before);
            QCOMPARE(modeOf(systemFile), 0644);
        }
    }

    void modes_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("earlierMode"); // -1: no file yet
        // Each store gets four rows: two new files, under a strict umask and an open one, and two
        // files left behind at 0644 and 0666.
        for (const QString& store : {QStringLiteral("settings"), QStringLiteral("registry")}) {
            QTest::addRow("%s, new, umask 022", qPrintable(store)) << store << 022 << -1;
            QTest::addRow("%s, new, umask 000", qPrintable(store)) << store << 0 << -1;
            QTest::addRow("%s, left 0644", qPrintable(store)) << store << 022 << 0644;
            QTest::addRow("%s, left 0666", qPrintable(store)) << store << 0 << 0666;
        }
    }
    void modes()
    {
        QFETCH(QString, store);
        QFETCH(int, umask);
        QFETCH(int, earlierMode);
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        const QString path = pathOf(store);
        const QString folder = QFileInfo(path).absolutePath();
        if (earlierMode >= 0) {
            // An earlier version's file and folder, readable by everyone.
            QVERIFY(QDir().mkpath(folder));
            // The folder starts at 0755. The later 0700 check therefore shows that the folder was
            // tightened as well as the file.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(earlierMode)) == 0);
            // Reading alone tightens it.
            QVERIFY(readValue(store).isEmpty());
            QCOMPARE(modeOf(path), 0600);
            // The file is widened again after the read. The write path below then also has to
            // tighten an existing wide file, not just create a strict one.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(earlierMode)) == 0);
        }
        // umask is process-wide, so the previous value is restored straight after the writes and
        // does not leak into later rows. With umask 000, the final 0600 cannot come from the umask
        // alone.
        const mode_t before = ::umask(mode_t(umask));
        // The first value is non-ASCII. The second overwrites it, and only the second may read
        // back at the end.
        writeValue(store, QStringLiteral("/home/studio/عکس‌ها"));
        writeValue(store, QStringLiteral("/home/studio/other")); // rewritten: the mode stays
        ::umask(before);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(readValue(store), QStringLiteral("/home/studio/other"));
    }
};

MORVANA_GUILESS_TEST_MAIN(TestSettingsFiles)
#include "test_settings_files.moc"
