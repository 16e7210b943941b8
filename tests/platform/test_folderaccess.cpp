// Whether the program may write a folder: the answer must be what the system then allows, for a
// folder of the user's own, one made read-only and one that is not there.

#include "platform/FolderAccess.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestFolderAccess : public QObject
{
    Q_OBJECT

private slots:
    void matchesWhatTheSystemAllows_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("permissions");
        QTest::newRow("own folder") << true << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QTest::newRow("read-only folder") << true << int(QFile::ReadOwner | QFile::ExeOwner);
        QTest::newRow("missing folder") << false << 0;
    }
    void matchesWhatTheSystemAllows()
    {
        QFETCH(bool, exists);
        QFETCH(int, permissions);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("program"));
        if (exists) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::Permissions(permissions)));
        }
        const bool answer = FolderAccess::UserCanWrite(folder);

        QFile probe(folder + QStringLiteral("/probe"));
        const bool allowed = probe.open(QIODevice::WriteOnly);
        probe.close();
        if (exists)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(answer, allowed);
        if (permissions & QFile::WriteOwner)
            QVERIFY(answer);
        if (!exists)
            QVERIFY(!answer);
    }
};

MORVANA_TEST_MAIN(TestFolderAccess)
#include "test_folderaccess.moc"
