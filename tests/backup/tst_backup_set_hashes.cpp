// The pictures' stored hashes: written with each picture by the program, deleted by the database
// whenever anything else writes or removes the picture, and used by a backup to a set so that it
// reads only the pictures the set may lack.

#include "BackupFixtures.h"

#include "backup/BackupSet.h"
#include "data/DataModule.h"
#include "data/PictureHash.h"
#include "pictures/PictureRecords.h"
#include "testutils.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// The stored hashes, "id:sha256" by id.
QStringList storedHashes(QSqlDatabase& db)
{
    QStringList rows;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT radif_image, sha256 FROM Image_hash ORDER BY radif_image")))
        return {QStringLiteral("unreadable")};
    while (query.next())
        rows << query.value(0).toString() + QLatin1Char(':') + query.value(1).toString();
    return rows;
}

/// "id:sha256" of picture `id` as the Images row holds it now.
QString hashRowOf(QSqlDatabase& db, qint64 id)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT fldfile FROM Images WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return {};
    return QString::number(id) + QLatin1Char(':') + PictureHash::sha256Of(query.value(0).toByteArray());
}

qint64 imagesIdOf(QSqlDatabase& db, qint64 recordId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM Images WHERE radif_info = ?"));
    query.addBindValue(recordId);
    return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
}

QByteArray picture(quint32 seed)
{
    return fixtures::framedPicture(fixtures::pictureBytes(20000, seed));
}

/// The pictures one backup of `db` to `set` read from the database.
qint64 picturesReadBy(QSqlDatabase& db, const QString& set)
{
    const qint64 before = BackupSet::picturesReadFromDatabase();
    BackupSet::backUp(db, set);
    return BackupSet::picturesReadFromDatabase() - before;
}

} // namespace

class TestBackupSetHashes : public QObject
{
    Q_OBJECT

private slots:
    void hashFollowsThePicture_data() { testutils::AddBackendRows(); }
    void hashFollowsThePicture();
    void backupReadsOnlyPicturesWithoutAHashInTheSet_data() { testutils::AddBackendRows(); }
    void backupReadsOnlyPicturesWithoutAHashInTheSet();
    void pictureWrittenDuringABackupKeepsNoHash_data() { testutils::AddBackendRows(); }
    void pictureWrittenDuringABackupKeepsNoHash();
};

void TestBackupSetHashes::hashFollowsThePicture()
{
    QFETCH(QString, backend);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 1, 0, 1000, 1);
    PictureRecords records(*dm);

    // Written with the picture, and again with its new bytes.
    const qint64 first = records.addPicture(1, QStringLiteral("1403/07/01"), QStringLiteral("a"), picture(1));
    const qint64 second = records.addPicture(1, QStringLiteral("1403/07/02"), QStringLiteral("b"), picture(2));
    const qint64 firstImage = imagesIdOf(db, first);
    const qint64 secondImage = imagesIdOf(db, second);
    QCOMPARE(storedHashes(db), (QStringList{hashRowOf(db, firstImage), hashRowOf(db, secondImage)}));
    QVERIFY(records.updatePicture(first, QStringLiteral("a2"), QStringLiteral("1403/07/03"), picture(3)));
    QCOMPARE(storedHashes(db), (QStringList{hashRowOf(db, firstImage), hashRowOf(db, secondImage)}));

    // Another program (an older build, a tool) writes the picture: its hash goes.
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE Images SET fldfile = ? WHERE id = ?"));
    update.addBindValue(picture(4));
    update.addBindValue(firstImage);
    QVERIFY(update.exec());
    QCOMPARE(storedHashes(db), (QStringList{hashRowOf(db, secondImage)}));

    // Removed; and hashes left (by hand) for the ids a later row may take.
    testutils::RunSql(db, QStringLiteral("DELETE FROM Images WHERE id = %1").arg(secondImage));
    QCOMPARE(storedHashes(db), QStringList());
    for (qint64 id = secondImage; id < secondImage + 4; ++id)
        testutils::RunSql(db,
                          QStringLiteral("INSERT INTO Image_hash (radif_image, sha256) VALUES (%1, '%2')")
                              .arg(id)
                              .arg(QString(64, QLatin1Char('0'))));
    testutils::RunSql(db,
                      QStringLiteral("INSERT INTO Images (radif_info, fldfile) SELECT radif_info, fldfile "
                                     "FROM Images WHERE id = %1")
                          .arg(firstImage));
    QSqlQuery newest(db);
    QVERIFY(newest.exec(QStringLiteral("SELECT max(id) FROM Images")) && newest.next());
    const qint64 inserted = newest.value(0).toLongLong();
    QVERIFY(inserted >= secondImage && inserted < secondImage + 4);
    const QStringList left = storedHashes(db);
    QCOMPARE(left.size(), 3);
    for (const QString& row : left)
        QVERIFY2(!row.startsWith(QString::number(inserted) + QLatin1Char(':')), qPrintable(row));
}

void TestBackupSetHashes::backupReadsOnlyPicturesWithoutAHashInTheSet()
{
    QFETCH(QString, backend);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    // Two pictures written by another program (no hash), three by this one (one of them twice).
    fixtures::fillTables(db, 2, 1, 20000, 5);
    PictureRecords records(*dm);
    for (quint32 seed : {11u, 12u, 12u})
        records.addPicture(1, QStringLiteral("1403/07/01"), QStringLiteral("p"), picture(seed));
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());

    QCOMPARE(picturesReadBy(db, set), 4); // the set is empty; the picture stored twice is read once
    // The backup has recorded the hashes of the two pictures the program did not write.
    QCOMPARE(storedHashes(db).size(), 5);
    QCOMPARE(picturesReadBy(db, set), 0); // nothing new
    const QStringList content = fixtures::contentOf(db);

    // A set that lacks the pictures (a new drive): each distinct one is read and copied.
    QTemporaryDir otherDrive;
    const QString otherSet = BackupSet::folderOnDrive(otherDrive.path());
    QCOMPARE(picturesReadBy(db, otherSet), 4);

    // A hash that is not a hash is not believed.
    testutils::RunSql(db,
                      QStringLiteral("UPDATE Image_hash SET sha256 = 'x' WHERE radif_image = "
                                     "(SELECT min(radif_image) FROM Image_hash)"));
    QCOMPARE(picturesReadBy(db, set), 1);

    // Every generation restores to its own content, the last one's pictures hashed by the backup.
    const std::vector<BackupSet::Generation> generations = BackupSet::listGenerations(set);
    QCOMPARE(qsizetype(generations.size()), 3);
    fixtures::fillTables(db, 1, 1, 1000, 9);
    BackupSet::restore(db, set, generations.front().name);
    QCOMPARE(fixtures::contentOf(db), content);
    BackupSet::restore(db, otherSet, BackupSet::listGenerations(otherSet).front().name);
    QCOMPARE(fixtures::contentOf(db), content);
    // The restore wrote every picture: no hash of the earlier pictures is left.
    QCOMPARE(storedHashes(db), QStringList());
}

void TestBackupSetHashes::pictureWrittenDuringABackupKeepsNoHash()
{
    QFETCH(QString, backend);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    fixtures::fillTables(db, 1, 2, 20000, 3); // no hashes
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());

    // Another workstation writes the second picture while the backup reads the first one's.
    bool written = false;
    QString name;
    {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(db, QStringLiteral("other workstation"));
        QVERIFY(other.open());
        name = BackupSet::backUp(db, set, [&](const QString&, qint64, qint64) {
                   if (written)
                       return;
                   written = true;
                   QSqlQuery update(other);
                   update.prepare(QStringLiteral("UPDATE Images SET fldfile = ? WHERE id = 2"));
                   update.addBindValue(picture(7));
                   QVERIFY(update.exec());
               }).name;
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other workstation"));
    QVERIFY(written);
    // The backup read the picture as it was; the hash of those bytes is not recorded for the new ones.
    QCOMPARE(storedHashes(db), QStringList{hashRowOf(db, 1)});
    const QStringList content = fixtures::contentOf(db);
    QCOMPARE(picturesReadBy(db, set), 1);
    QCOMPARE(storedHashes(db), (QStringList{hashRowOf(db, 1), hashRowOf(db, 2)}));
    BackupSet::restore(db, set, BackupSet::listGenerations(set).front().name);
    QCOMPARE(fixtures::contentOf(db), content);
    QVERIFY(name != BackupSet::listGenerations(set).front().name);
}

MORVANA_GUILESS_TEST_MAIN(TestBackupSetHashes)
#include "tst_backup_set_hashes.moc"
