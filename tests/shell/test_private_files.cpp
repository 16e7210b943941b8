// The studio's data stays the user's own: the database with its log files, the password file and
// the backup's working copies are 0600 in 0700 folders, new ones and ones left wider before.

#include "backup/BackupRun.h"
#include "data/SqliteDriver.h"
#include "platform/PrivateFiles.h"
#include "shell/PasswordFile.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
/// The permission bits of `path` (not following a final link), or -1 when it is missing.
int modeOf(const QString& path)
{
    // lstat reports the link itself when the path is a symbolic link. The 07777 mask keeps the
    // permission, setuid, setgid and sticky bits and drops the file type, so a regular file with
    // st_mode 0100600 yields 0600.
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// chmod follows a final link, unlike modeOf. A false result (missing path, not the owner) is
// wrapped in QVERIFY by callers, so a failed setup stops the test before any mode is compared.
bool setMode(const QString& path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT
private slots:
    void passwordFile_data()
    {
        // Rows with a mode first write a file with the old password and widen it; the -1 row lets
        // WritePasswordFile create the file itself.
        QTest::addColumn<int>("earlierMode"); // -1: no file yet
        QTest::newRow("new") << -1;
        QTest::newRow("left 0644") << 0644;
        QTest::newRow("left 0666") << 0666;
    }
    void passwordFile()
    {
        QFETCH(int, earlierMode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("account.psw"));
        if (earlierMode >= 0) {
            WritePasswordFile(path, QStringLiteral("old"));
            QVERIFY(setMode(path, earlierMode));
            // Reading it at login already tightens it.
            QByteArray line;
            QVERIFY(ReadPasswordLine(path, line));
            QCOMPARE(modeOf(path), 0600);
            // The file is widened again after the read, so the final check shows that writing
            // tightens a wide file by itself and not only because the read fixed it.
            QVERIFY(setMode(path, earlierMode));
        }
        WritePasswordFile(path, QStringLiteral("new"));
        QCOMPARE(modeOf(path), 0600);
    }

    void database_data()
    {
        QTest::addColumn<bool>("existing"); // opened again after its modes were widened
        QTest::newRow("created") << false;
        QTest::newRow("existing, left wide") << true;
    }
    void database()
    {
        QFETCH(bool, existing);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Morvana"));
        const QString path = folder + QStringLiteral("/Morvana.db");
        {
            // SqliteDriver is given a path inside a folder that does not exist yet, so opening
            // must create the folder as well as the database.
            DataModule dm(std::make_unique<SqliteDriver>(path));
            dm.OpenDataBase();
            dm.Execute(QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) "
                                      "VALUES ('a', 'b', 'a b', '1', '09120000000')"));
            if (existing) {
                // Files are widened only if they exist after the close, then the folder; reopening
                // and writing puts the -wal and -shm files back in use before the checks.
                dm.CloseDataBase();
                for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
                    if (QFile::exists(file))
                        QVERIFY(setMode(file, 0644));
                QVERIFY(setMode(folder, 0755));
                dm.OpenDataBase();
                dm.Execute(QStringLiteral("UPDATE Customer SET phone = '2'"));
            }
            // The checks run inside the block while dm still has the database open, so the -wal
            // and -shm files are looked at before its destructor closes it.
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(path), 0600);
            QCOMPARE(modeOf(path + QStringLiteral("-wal")), 0600);
            QCOMPARE(modeOf(path + QStringLiteral("-shm")), 0600);
        }
    }

    void backupWorkingCopies()
    {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program + QStringLiteral("/BackUp")));
        // The working folder already exists at 0755, so prepareWorkingFolder must tighten a folder
        // it did not create.
        QVERIFY(setMode(program + QStringLiteral("/BackUp"), 0755)); // left by an earlier run
        const QString folder = BackupRun::prepareWorkingFolder(program, root.filePath(QStringLiteral("data")));
        QCOMPARE(folder, program + QStringLiteral("/BackUp"));
        QCOMPARE(modeOf(folder), 0700);

        auto dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        const QString bak = QDir(folder).filePath(QLatin1String(BackupRun::kWorkingBackupName));
        BackupRun::backupDatabase(QSqlDatabase::database(dm->ConnectionName(), false), bak);
        QCOMPARE(modeOf(bak), 0600);
    }

    void neverWidensNorFollowsLinks()
    {
        QTemporaryDir root;
        const QString file = root.filePath(QStringLiteral("narrow"));
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        QVERIFY(setMode(file, 0400));
        // A 0400 file must stay 0400: tightening only takes bits away and never sets missing owner
        // bits.
        PrivateFiles::TightenFile(file);
        QCOMPARE(modeOf(file), 0400);

        const QString target = root.filePath(QStringLiteral("target"));
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        QVERIFY(setMode(target, 0644));
        const QString link = root.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        // chmod through the link would change the target; the target staying 0644 shows the link
        // was not followed.
        PrivateFiles::TightenFile(link);
        QCOMPARE(modeOf(target), 0644);
    }

    // SQLite holds its locks on the database and its shared memory as POSIX locks of the process;
    // tightening the modes of those files while it has them open must not release them.
    void keepsTheLocksOfThisProcess()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("locked"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(setMode(path, 0644));
        struct flock lock { };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        // A non-blocking write lock on one byte at offset 0 (l_start is zeroed). POSIX record
        // locks belong to the process and are dropped when it closes any descriptor of the file,
        // so TightenFile must not open and close the path to change its mode.
        QCOMPARE(::fcntl(file.handle(), F_SETLK, &lock), 0);

        PrivateFiles::TightenFile(path);
        QCOMPARE(modeOf(path), 0600);

        // Another process asks whether the byte is locked.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
            struct flock probe { };
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_len = 1;
            ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
        }
        int status = 0;
        // Exit status 0 means the child saw the lock, 1 means it could not open the file or the
        // byte was free.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the lock was released");
    }
};

MORVANA_TEST_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
