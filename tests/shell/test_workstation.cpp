// Workstation preparation at start: the registry values, the font loading, the font and library
// copies, and a registry store that cannot be written ending the login window's creation.

#include "platform/MessageBoxes.h"
#include "platform/Registry.h"
#include "shell/LoginWindow.h"
#include "shell/Workstation.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The login window rewrites the s1159 and s2359 values under this key on each start.
const QString kRegionalKey = QStringLiteral("\\Control Panel\\International");
const QString kFontsKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
// An absent value under kFontsKey marks a first start for the font step: only then is the value
// written and the font loaded.
const QString kFontValue = QStringLiteral("Sra Bold (TrueType)");
// Value names under this key are program paths, as compatibilityValuePerProgramPath uses them.
const QString kLayersKey = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers");

QString readValue(const QString& key, const QString& name)
{
    Registry registry(key);
    // The "<missing>" marker keeps an absent value apart from an empty string in QCOMPARE.
    return registry.ValueExists(name) ? registry.ReadString(name) : QStringLiteral("<missing>");
}

void writeValue(const QString& key, const QString& name, const QString& value)
{
    Registry(key).WriteString(name, value);
}

void removeStore()
{
    // Deleting the backing file gives each test an empty registry; a missing file is ignored.
    QFile::remove(Registry::storePath());
}

QString programFont()
{
    // With MORVANA_SOURCE_DIR unset the path becomes "/resources/fonts/SRA.ttf", and initTestCase
    // fails showing that path.
    return qEnvironmentVariable("MORVANA_SOURCE_DIR") + QStringLiteral("/resources/fonts/SRA.ttf");
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // Returns "<missing>" for an unreadable file, so it can be told apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& content)
{
    // Parent folders are made first; true only when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

/// Whether root's right to write anything (CAP_DAC_OVERRIDE) is in force for this thread.
bool setDacOverride(bool on)
{
    // capget fills both 32-bit words of the version 3 structure. CAP_DAC_OVERRIDE lies in the
    // first word, and only its effective bit changes. The permitted set is left as it is, so the
    // bit can be turned back on later. Returns false if either call fails.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const quint32 bit = 1u << CAP_DAC_OVERRIDE;
    data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
    return syscall(SYS_capset, &header, data) == 0;
}

/// Makes the registry store readable but not writable while it lives: the file and its folder
/// lose their write permission and, for tests run as root, the capability that ignores
/// permissions is set aside.
class ReadOnlyStore
{
public:
    ReadOnlyStore()
        : m_file(Registry::storePath())
        , m_folder(QFileInfo(m_file).absolutePath())
    {
        // The owner and the current user lose write permission on the file. The folder keeps its
        // execute bit so the file can still be reached and read.
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadUser);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser);
        // Only an effective uid of 0 ignores file permissions. m_dropped records whether the
        // capability really was set aside, so the destructor gives back only what was taken.
        if (geteuid() == 0)
            m_dropped = setDacOverride(false);
    }
    ~ReadOnlyStore()
    {
        // The capability comes back first. The folder and file then get fixed read-write owner
        // modes, not the modes they had before.
        if (m_dropped)
            setDacOverride(true);
        QFile::setPermissions(m_folder,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                  | QFile::WriteUser | QFile::ExeUser);
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    /// Whether the store really refuses writing (it does not when root keeps its capability).
    bool effective() const
    {
        QFile probe(m_file);
        // Append is used so that, if the probe opens after all, it does not truncate the store.
        return !probe.open(QIODevice::WriteOnly | QIODevice::Append);
    }

private:
    QString m_file;
    QString m_folder;
    bool m_dropped = false;
};
} // namespace

class TestWorkstation : public QObject
{
    Q_OBJECT
    QString m_fontFamily;
    QTemporaryDir m_program; // stands in for the program folder in the copy tests
    // The login window's data module, never opened: these tests only create the window.
    std::unique_ptr<DataModule> m_dm = testutils::NewDataModule(QStringLiteral("sqlite"));

    // True only when the family learnt in initTestCase is present, which takes a loaded copy of
    // the font.
    bool fontLoaded() const { return QFontDatabase::families().contains(m_fontFamily); }

private slots:
    void initTestCase()
    {
        // The program's font is loaded once just to learn its family name, then removed, so
        // fontLoaded starts false.
        const int id = QFontDatabase::addApplicationFont(programFont());
        QVERIFY2(id >= 0, qPrintable(programFont()));
        m_fontFamily = QFontDatabase::applicationFontFamilies(id).value(0);
        QFontDatabase::removeApplicationFont(id);
        QVERIFY(!m_fontFamily.isEmpty());
        QVERIFY(!fontLoaded()); // only a loaded copy can make the family appear
    }

    void init()
    {
        // Each test starts with no registry store, no application fonts, no "fonts" folder under
        // the current folder and an empty generic data location.
        removeStore();
        QFontDatabase::removeAllApplicationFonts();
        QDir(QStringLiteral("fonts")).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).removeRecursively();
    }

    void designatorsRewrittenEveryStart_data()
    {
        QTest::addColumn<bool>("userChanged");
        QTest::newRow("first start") << false;
        QTest::newRow("changed by the user since") << true;
    }
    void designatorsRewrittenEveryStart()
    {
        QFETCH(bool, userChanged);
        if (userChanged) {
            writeValue(kRegionalKey, QStringLiteral("s1159"), QStringLiteral("AM"));
            writeValue(kRegionalKey, QStringLiteral("s2359"), QStringLiteral("PM"));
        }
        LoginWindow login(*m_dm);
        // Both rows expect the same values, so the step overwrites values the user changed, not
        // just missing ones.
        QCOMPARE(readValue(kRegionalKey, QStringLiteral("s1159")), QStringLiteral("صبح"));
        QCOMPARE(readValue(kRegionalKey, QStringLiteral("s2359")), QStringLiteral("عصر"));
    }

    void fontRegisteredOnFirstStartOnly_data()
    {
        QTest::addColumn<QString>("presetValue"); // empty: no value yet
        QTest::addColumn<bool>("fontFile"); // "fonts/SRA.ttf" below the current folder
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("loaded");
        // The "later start" row keeps Other.ttf and loads nothing even though fonts/SRA.ttf
        // exists, so the preset value alone decides. The "no font file" row still writes SRA.ttf
        // without loading anything.
        QTest::newRow("first start") << "" << true << "SRA.ttf" << true;
        QTest::newRow("first start, no font file") << "" << false << "SRA.ttf" << false;
        QTest::newRow("later start") << "Other.ttf" << true << "Other.ttf" << false;
    }
    void fontRegisteredOnFirstStartOnly()
    {
        QFETCH(QString, presetValue);
        QFETCH(bool, fontFile);
        QFETCH(QString, value);
        QFETCH(bool, loaded);
        if (!presetValue.isEmpty())
            writeValue(kFontsKey, kFontValue, presetValue);
        if (fontFile) {
            QDir().mkpath(QStringLiteral("fonts"));
            QVERIFY(QFile::copy(programFont(), QStringLiteral("fonts/SRA.ttf")));
        }
        {
            LoginWindow login(*m_dm);
            QCOMPARE(readValue(kFontsKey, kFontValue), value);
            QCOMPARE(fontLoaded(), loaded);
        }
        // The next start finds the value: nothing is written or loaded again.
        QFontDatabase::removeAllApplicationFonts();
        // The value written by the first window is now present, so this window must neither write
        // it again nor load the font.
        LoginWindow next(*m_dm);
        QCOMPARE(readValue(kFontsKey, kFontValue), value);
        QVERIFY(!fontLoaded());
    }

    void compatibilityValuePerProgramPath()
    {
        const QString here = QCoreApplication::applicationFilePath();
        const QString before = QStringLiteral("/opt/old place/Morvana");
        writeValue(kLayersKey, before, QStringLiteral("WINXPSP2"));
        Workstation::CompatibilityFlag();
        // The current executable's path receives WINXPSP2, and the entry for the earlier path is
        // left in place.
        QCOMPARE(readValue(kLayersKey, here), QStringLiteral("WINXPSP2"));
        QCOMPARE(readValue(kLayersKey, before), QStringLiteral("WINXPSP2"));
        // An error of this step is swallowed.
        ReadOnlyStore readOnly;
        if (!readOnly.effective())
            QSKIP("the registry store cannot be made read-only here");
        // Passing means this call returns normally while the store refuses writes.
        Workstation::CompatibilityFlag();
    }

    void copiesMadeOnlyWhenMissing_data()
    {
        QTest::addColumn<bool>("dllFolder");
        QTest::addColumn<QStringList>("existing"); // destinations present before the start
        QTest::newRow("fresh workstation") << true << QStringList{};
        QTest::newRow("destinations present")
            << true
            << QStringList{QStringLiteral("SRA.ttf"), QStringLiteral("BANTAM.DLL"), QStringLiteral("iddbas32.dll")};
        QTest::newRow("program folder without Dll") << false << QStringList{QStringLiteral("IDSQL32.DLL")};
    }
    void copiesMadeOnlyWhenMissing()
    {
        QFETCH(bool, dllFolder);
        QFETCH(QStringList, existing);
        // The folder is emptied and recreated for each row, so no files from an earlier row
        // remain.
        QDir(m_program.path()).removeRecursively();
        QDir().mkpath(m_program.path());
        const QString programFolder = m_program.path() + QLatin1Char('/');
        const QByteArray fontBytes = contentOf(programFont());
        QVERIFY(writeFile(programFolder + QStringLiteral("Fonts/SRA.ttf"), fontBytes));
        const QStringList libraries = Workstation::SupportLibraries();
        QCOMPARE(libraries.size(), 7);
        if (dllFolder) {
            for (const QString& name : libraries)
                QVERIFY(writeFile(programFolder + QStringLiteral("Dll/") + name, "new " + name.toLatin1()));
        }
        auto destination = [](const QString& name) {
            // endsWith is case-sensitive here: only a lower-case ".ttf" goes to the font folder,
            // every other name goes to the system folder.
            return (name.endsWith(QLatin1String(".ttf")) ? Workstation::FontFolder() : Workstation::SystemFolder())
                + QLatin1Char('/') + name;
        };
        for (const QString& name : existing)
            QVERIFY(writeFile(destination(name), "old " + name.toLatin1()));

        Workstation::CopyFontFile(programFolder);
        Workstation::CopySupportLibraries(programFolder);

        // For "destinations present", SRA.ttf, BANTAM.DLL and iddbas32.dll keep their "old"
        // content and the other libraries get "new" content. For "without Dll", IDSQL32.DLL stays
        // "old" and the other six stay "<missing>".
        QCOMPARE(contentOf(destination(QStringLiteral("SRA.ttf"))),
                 existing.contains(QStringLiteral("SRA.ttf")) ? QByteArray("old SRA.ttf") : fontBytes);
        QStringList expectedInSystem;
        for (const QString& name : libraries) {
            QByteArray expected("<missing>");
            if (existing.contains(name))
                expected = "old " + name.toLatin1();
            else if (dllFolder)
                expected = "new " + name.toLatin1();
            QCOMPARE(contentOf(destination(name)), expected);
            if (expected != "<missing>")
                expectedInSystem << name;
        }
        // Exactly the expected files, in their letter case, and no half-made copies beside them.
        expectedInSystem.sort();
        // Hidden is included so that dot-named leftovers next to the copies are caught. Sorting by
        // name on both sides makes the comparison exact, letter case included.
        QCOMPARE(QDir(Workstation::SystemFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedInSystem);
        QCOMPARE(QDir(Workstation::FontFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("SRA.ttf")});
    }

    void unwritableStoreEndsCreation_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable store") << false;
        QTest::newRow("read-only store") << true;
    }
    void unwritableStoreEndsCreation()
    {
        QFETCH(bool, readOnly);
        // A computer name and an old designator are stored first, so the writable row can show the
        // window reached both steps.
        writeValue(QString::fromLatin1(kComputerNameKey), QStringLiteral("Morvana"), QStringLiteral("PC-9"));
        writeValue(kRegionalKey, QStringLiteral("s1159"), QStringLiteral("AM"));
        const QByteArray storeBefore = contentOf(Registry::storePath());
        MessageBoxes::Seam boxes; // in case a marker file asks for errors to be shown
        std::unique_ptr<LoginWindow> login;
        {
            std::optional<ReadOnlyStore> store;
            if (readOnly) {
                // The store becomes read-only only for the window's construction. Leaving the
                // block, or a QSKIP, destroys the optional and restores the store before the
                // checks below.
                store.emplace();
                if (!store->effective())
                    QSKIP("the registry store cannot be made read-only here");
            }
            login = std::make_unique<LoginWindow>(*m_dm);
        }
        // The window exists either way; with the read-only store the creation stopped at the
        // designators, so neither the font value nor the remembered computer name was reached.
        QCOMPARE(login->computerNameEdit->text(), readOnly ? QString() : QStringLiteral("PC-9"));
        if (readOnly)
            QCOMPARE(contentOf(Registry::storePath()), storeBefore);
        else
            QCOMPARE(readValue(kRegionalKey, QStringLiteral("s1159")), QStringLiteral("صبح"));
        QCOMPARE(readValue(kFontsKey, kFontValue), readOnly ? QStringLiteral("<missing>") : QStringLiteral("SRA.ttf"));
    }
};

MORVANA_TEST_MAIN(TestWorkstation)
#include "test_workstation.moc"
