// The backup set: generations written from the live database on each backend and restored each to
// its own content, only new pictures copied, pruning, and damaged sets refused by name with the
// database unchanged.

#include "BackupFixtures.h"

#include "backup/BackupContent.h"
#include "backup/BackupError.h"
#include "backup/BackupSet.h"
#include "backup/BackupSetGenerations.h"
#include "backup/BackupSetPictures.h"
#include "backup/BackupSetRows.h"
#include "data/DataModule.h"
#include "platform/FileHandles.h"
#include "platform/Settings.h"
#include "testutils.h"

#include <QDir>
#include <QDirIterator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

/// The picture files of the set (first files only), by hash.
QStringList pictureFiles(const QString& set)
{
    QStringList hashes;
    QDirIterator it(set + QStringLiteral("/pictures"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A picture split into several files keeps its plain hash name only on its first file, and
        // the continuation parts carry a suffix such as ".02" (checked in
        // largePicturesAreSplitAtTheFileLimit), so isHash lets each picture count once.
        if (BackupSetPictures::isHash(it.fileName()))
            hashes << it.fileName();
    }
    // Sorted so the list can be compared with picturesOf and with a list built from the kept
    // generations.
    hashes.sort();
    return hashes;
}

/// The distinct pictures of the database, by SHA-256.
QStringList picturesOf(QSqlDatabase& db)
{
    QStringList hashes;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT fldfile FROM Images"));
    // The hash is taken over the raw bytes of fldfile, so two rows holding the same bytes give the
    // same name.
    while (query.next())
        hashes << BackupSetPictures::hashOf(query.value(0).toByteArray());
    // A picture stored in two rows is held once in the set, so duplicates are dropped to match
    // pictureFiles.
    hashes.removeDuplicates();
    hashes.sort();
    return hashes;
}

// Removes a customer with its Image_info and Images rows, children first, so that at no step does
// a row refer to a parent already removed.
void deleteCustomer(QSqlDatabase& db, qint64 id)
{
    testutils::RunSql(db,
                      QStringLiteral("DELETE FROM Images WHERE radif_info IN (SELECT id FROM Image_info WHERE "
                                     "Radif_customer = %1)")
                          .arg(id));
    testutils::RunSql(db, QStringLiteral("DELETE FROM Image_info WHERE Radif_customer = %1").arg(id));
    testutils::RunSql(db, QStringLiteral("DELETE FROM Customer WHERE id = %1").arg(id));
}

// Gives the reason of the BackupError the restore throws, or an empty string when the restore
// succeeds, so a caller's contains() check on a named file fails if a damaged set is accepted.
QString restoreError(QSqlDatabase& db, const QString& set, const QString& name)
{
    try {
        BackupSet::restore(db, set, name);
    } catch (const BackupError& error) {
        return error.reason();
    }
    return {};
}

/// Runs SQL on an SQLite file of our own (a rows file's content, made hostile).
void runOnFile(const QString& path, const char* sql)
{
    // Opened through the SQLite C library and not through Qt, so that statements Qt would not
    // issue, such as a trigger, can be planted in the unpacked rows file.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it; error stays null when the statement
    // succeeds.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    // Closed before the check, so a failed QVERIFY2, which returns from the function, leaves no
    // open handle on the file.
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

} // namespace

class TestBackupSet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void generationsRestoreEachToItsOwnContent_data() { testutils::AddBackendRows(); }
    void generationsRestoreEachToItsOwnContent();
    void pruningKeepsTheNewestAndTheirPictures();
    void largePicturesAreSplitAtTheFileLimit();
    void damagedSetIsRefusedByName_data();
    void damagedSetIsRefusedByName();
    void namesAreSolarDatesInTimeOrder();
    void aSetInUseIsRefused();
    void aPictureThatCannotBeWrittenFailsTheBackup();
};

// QTest calls init before each test function, so a generation count or file limit set by one test
// does not carry into the next.
void TestBackupSet::init()
{
    // With 30 generations kept, the few backups a test writes are never pruned unless the test
    // lowers this itself.
    Settings::SetValue(QStringLiteral("Backup/Generations"), 30);
    Settings::SetValue(QStringLiteral("Backup/VolumeLimitBytes"), 0);
}

void TestBackupSet::generationsRestoreEachToItsOwnContent()
{
    QFETCH(QString, backend);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
    QSqlDatabase db = testutils::ProgramDb(*dm);
    QTemporaryDir drive;
    // folderOnDrive gives the set's folder on the temporary drive, and isSet must be false there
    // until the first backup.
    const QString set = BackupSet::folderOnDrive(drive.path());
    QVERIFY(!BackupSet::isSet(set));

    // A set written; a picture added (and one stored twice); a customer deleted.
    fixtures::fillTables(db, 3, 2, 30000, 1);
    QList<QStringList> contents;
    QStringList names;
    // The content is recorded just before each backup, so contents[i] is what generation names[i]
    // must restore to.
    const auto backUp = [&] {
        contents << fixtures::contentOf(db);
        names << BackupSet::backUp(db, set).name;
        // The set holds each distinct picture of the database once.
        for (const QString& hash : picturesOf(db))
            QVERIFY2(pictureFiles(set).contains(hash), qPrintable(hash));
    };
    backUp();
    QVERIFY(BackupSet::isSet(set));
    // The first backup finds an empty set and copies each distinct picture of the database: 6
    // files here.
    QCOMPARE(pictureFiles(set).size(), 6);
    // Picture files lie in a subfolder named by the first two characters of their hash:
    // pictures/<xy>/<hash>.
    const QFileInfo firstPicture(set + QStringLiteral("/pictures/") + pictureFiles(set).first().left(2)
                                 + QLatin1Char('/') + pictureFiles(set).first());
    // Kept to show below that a second backup does not rewrite a picture the set already holds.
    const QDateTime firstWritten = firstPicture.lastModified();

    fixtures::fillTables(db, 1, 1, 30000, 2);
    testutils::RunSql(db,
                      QStringLiteral("INSERT INTO Image_info (Radif_customer, DDate, Description) VALUES (1, "
                                     "'1403/07/09', 'copy')"));
    // Adds an Images row for the newest Image_info with the bytes of Images row 2, so its hash
    // matches a file already in the set and needs no copy.
    testutils::RunSql(db,
                      QStringLiteral("INSERT INTO Images (radif_info, fldfile) SELECT max(i.id), (SELECT fldfile "
                                     "FROM Images WHERE id = 2) FROM Image_info i"));
    backUp();
    // 6 files before; the second fill adds one new picture and the copied row adds none, giving 7.
    QCOMPARE(pictureFiles(set).size(), 7); // only the new picture was copied
    // An unchanged modification time means the existing file was neither copied again nor touched.
    QCOMPARE(QFileInfo(firstPicture.filePath()).lastModified(), firstWritten);

    // Deleting a customer makes the third generation differ from the second in rows only, with no
    // new picture.
    deleteCustomer(db, 2);
    backUp();

    const std::vector<BackupSet::Generation> listed = BackupSet::listGenerations(set);
    QCOMPARE(qsizetype(listed.size()), 3);
    for (size_t i = 0; i < listed.size(); ++i) {
        // listGenerations puts the newest first, so listed[0] is names[2] and listed[2] is
        // names[0].
        QCOMPARE(listed[i].name, names[qsizetype(2 - i)]); // newest first
        QVERIFY(listed[i].when.isValid());
    }
    // The newest generation holds 3 customers (4 minus the deleted one), the middle one 4, and the
    // oldest one its 6 pictures.
    QCOMPARE(listed[0].customers, 3);
    QCOMPARE(listed[1].customers, 4);
    QCOMPARE(listed[2].pictures, 6);

    // Each generation back, in an order that changes the database every time.
    for (int i : {0, 2, 1, 0}) {
        BackupSet::restore(db, set, names[i]);
        QCOMPARE(fixtures::contentOf(db), contents[i]);
    }
    // New ids continue after the restored ones.
    testutils::RunSql(db,
                      QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) VALUES ('a', 'b', "
                                     "'c', '1', '09120000000')"));
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("SELECT max(id) FROM Customer")) && query.next());
    // With generation names[0] restored last, the new customer gets id 4, which shows the id
    // counter follows the restored rows and not the highest id used before the restores.
    QCOMPARE(query.value(0).toLongLong(), 4);
}

void TestBackupSet::pruningKeepsTheNewestAndTheirPictures()
{
    // Keeping 3 means each backup after the third removes the oldest generation and the pictures
    // only it refers to.
    Settings::SetValue(QStringLiteral("Backup/Generations"), 3);
    QCOMPARE(BackupSet::generationsToKeep(), 3);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
    QSqlDatabase db = testutils::ProgramDb(*dm);
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());
    fixtures::fillTables(db, 6, 1, 8000, 3);
    // Not the program's: pruning leaves files of other names alone, and a restore ignores them.
    const QString foreign = set + QStringLiteral("/pictures/ab/notes.txt");
    // The name is not a generation's name, so listGenerations skips it and pruning must leave it
    // in place.
    const QString foreignRows = set + QStringLiteral("/generations/readme.rows");

    QList<QStringList> pictures;
    QList<QStringList> contents;
    for (int i = 0; i < 6; ++i) {
        pictures << picturesOf(db);
        contents << fixtures::contentOf(db);
        BackupSet::backUp(db, set);
        // The foreign files are planted once, after the first backup, so they live through the
        // five backups and prunes that follow.
        if (i == 0) {
            QVERIFY(QDir().mkpath(QFileInfo(foreign).absolutePath()));
            fixtures::writeFile(foreign, "the studio's notes");
            fixtures::writeFile(foreignRows, "not a generation");
        }
        // Deleting customer i+1 after backup i makes each generation lack a picture the earlier
        // ones hold, so pruning has pictures to remove.
        deleteCustomer(db, i + 1); // its picture is in the older generations only
        const std::vector<BackupSet::Generation> listed = BackupSet::listGenerations(set);
        QCOMPARE(qsizetype(listed.size()), std::min(i + 1, 3));
        // Exactly the pictures the kept generations refer to.
        QStringList referenced;
        // Backup i keeps generations max(0, i-2)..i: after the sixth backup (i = 5) these are 3, 4
        // and 5, and the set must hold the union of their pictures and nothing more.
        for (int k = std::max(0, i - 2); k <= i; ++k)
            referenced << pictures[k];
        referenced.removeDuplicates();
        referenced.sort();
        QCOMPARE(pictureFiles(set), referenced);
    }
    QVERIFY(QFileInfo::exists(foreign));
    QVERIFY(QFileInfo::exists(foreignRows));
    const std::vector<BackupSet::Generation> listed = BackupSet::listGenerations(set);
    // listed.back() is the oldest kept generation, backup 3 of 0..5, so the restore must give
    // contents[3].
    BackupSet::restore(db, set, listed.back().name);
    QCOMPARE(fixtures::contentOf(db), contents[3]);
}

void TestBackupSet::largePicturesAreSplitAtTheFileLimit()
{
    // A drive whose files may not exceed 16 KiB: a picture of 40 KB lies in three files.
    Settings::SetValue(QStringLiteral("Backup/VolumeLimitBytes"), 16384);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
    QSqlDatabase db = testutils::ProgramDb(*dm);
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());
    // Pictures made here are larger than the 16384-byte limit set above, so each must be split
    // across several files.
    fixtures::fillTables(db, 2, 1, 40000, 4);
    const QStringList content = fixtures::contentOf(db);
    const QString name = BackupSet::backUp(db, set).name;
    QDirIterator it(set + QStringLiteral("/pictures"), QDir::Files, QDirIterator::Subdirectories);
    QString continuation;
    while (it.hasNext()) {
        it.next();
        // No file of the set may exceed the limit, continuation parts included.
        QVERIFY2(it.fileInfo().size() <= 16384, qPrintable(it.filePath()));
        // A file ending in ".02" is a continuation part of a split picture; one is kept to be
        // removed below.
        if (it.fileName().endsWith(QLatin1String(".02")))
            continuation = it.filePath();
    }
    QVERIFY(!continuation.isEmpty());
    // The customer is deleted so the restore has something to bring back, which shows the split
    // parts are joined correctly.
    deleteCustomer(db, 1);
    BackupSet::restore(db, set, name);
    QCOMPARE(fixtures::contentOf(db), content);

    // A part missing: refused by name.
    deleteCustomer(db, 1);
    const QStringList changed = fixtures::contentOf(db);
    QVERIFY(QFile::remove(continuation));
    const QString error = restoreError(db, set, name);
    // The refusal names the missing part's own path, not just the picture.
    QVERIFY2(error.contains(continuation), qPrintable(error));
    QCOMPARE(fixtures::contentOf(db), changed);
}

void TestBackupSet::damagedSetIsRefusedByName_data()
{
    QTest::addColumn<QString>("damage");
    // Each row names a way to damage a set and a word the refusal must contain; the damaged file's
    // path is checked as well.
    QTest::addColumn<QString>("said"); // in the message, besides the file's name
    QTest::newRow("a changed picture byte") << "flip"
                                            << "damaged";
    QTest::newRow("a missing picture") << "remove"
                                       << "missing";
    QTest::newRow("a truncated picture") << "truncate picture"
                                         << "shorter";
    QTest::newRow("a truncated rows file") << "truncate rows"
                                           << "damaged";
    QTest::newRow("a foreign file at a picture's name") << "foreign picture"
                                                        << "not a picture file";
    QTest::newRow("a foreign file at a rows file's name") << "foreign rows"
                                                          << "not a rows file";
    QTest::newRow("a rows file naming an absent picture") << "absent hash"
                                                          << "missing";
    QTest::newRow("a rows file holding a picture itself") << "inline picture"
                                                          << "not a reference";
    QTest::newRow("a rows file with a trigger") << "trigger"
                                                << "refused";
    QTest::newRow("a rows file whose head lies") << "head"
                                                 << "head does not agree";
    QTest::newRow("a picture file of a picture that is no picture") << "not framed"
                                                                    << "not a picture of the program";
}

void TestBackupSet::damagedSetIsRefusedByName()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
    QSqlDatabase db = testutils::ProgramDb(*dm);
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());
    // One backup is written and a customer then deleted, so a restore that went ahead would change
    // the database and be caught by the final comparison.
    fixtures::fillTables(db, 2, 2, 20000, 5);
    const QString name = BackupSet::backUp(db, set).name;
    const QString rows = BackupSetGenerations::rowsPath(set, name);
    deleteCustomer(db, 1);
    const QStringList before = fixtures::contentOf(db);

    // The store is built here only to compute picture paths and to add a file of its own; its
    // second argument is set far above any picture's size.
    BackupSetPictures::Store store(set, 1 << 30);
    // The picture is taken after the deletion, so it is still in the database and the generation
    // refers to it.
    const QString hash = picturesOf(db).first(); // a picture the generation refers to
    const QString picture = store.pathOf(hash);
    // The path the refusal must name: the picture by default, switched to the rows file or another
    // picture by the branches below.
    QString named = picture;
    // Rewrites the rows file from its content changed by `sql`, head counts as given.
    const auto rewriteRows = [&](const char* sql, BackupSetRows::Counts counts) {
        QTemporaryDir work;
        const QString sqlite = work.filePath(QStringLiteral("rows.db"));
        // Unpacks the rows file into a plain SQLite file, returning the counts its head records.
        const BackupSetRows::Counts head = BackupSetRows::unpack(rows, sqlite);
        if (sql)
            runOnFile(sqlite, sql);
        QFile::remove(rows);
        // A negative customer count in counts means keep the head the file had, so only the
        // content changes; the "head" row passes real counts to make the head disagree.
        BackupSetRows::pack(sqlite, counts.customers < 0 ? head : counts, rows);
        named = rows;
    };
    QByteArray bytes = fixtures::readFile(picture);
    if (damage == QLatin1String("flip")) {
        // Flipping the lowest bit of the middle byte keeps the size, so only the content check can
        // find it.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        fixtures::writeFile(picture, bytes);
    } else if (damage == QLatin1String("remove")) {
        QVERIFY(QFile::remove(picture));
    } else if (damage == QLatin1String("truncate picture")) {
        // 100 bytes short: the picture file is refused as shorter than it should be.
        fixtures::writeFile(picture, bytes.left(bytes.size() - 100));
    } else if (damage == QLatin1String("truncate rows")) {
        const QByteArray whole = fixtures::readFile(rows);
        // Cutting the last 20 bytes of the rows file must be caught as damage, naming the rows
        // file.
        fixtures::writeFile(rows, whole.left(whole.size() - 20));
        named = rows;
    } else if (damage == QLatin1String("foreign picture")) {
        // A file of the right size but in no format of the program's picture files.
        fixtures::writeFile(picture, fixtures::pictureBytes(bytes.size(), 99));
    } else if (damage == QLatin1String("foreign rows")) {
        // Compressed text: the file may unpack, but is not a rows file.
        fixtures::writeFile(rows, fixtures::zlibCompress(fixtures::textBytes(5000)));
        named = rows;
    } else if (damage == QLatin1String("absent hash")) {
        // A well-formed reference to a hash no file of the set has; the refusal must name the path
        // that picture would have.
        const QByteArray absent = BackupSetRows::referenceTo(QString(64, QLatin1Char('e')));
        rewriteRows(("UPDATE Images SET fldfile = CAST('" + absent + "' AS BLOB) WHERE id = 1").constData(),
                    {-1, 0, 0});
        named = store.pathOf(QString(64, QLatin1Char('e')));
    } else if (damage == QLatin1String("inline picture")) {
        // Picture bytes stored in the row itself, where a reference to the set's picture files is
        // required.
        rewriteRows("UPDATE Images SET fldfile = x'00010203' WHERE id = 1", {-1, 0, 0});
    } else if (damage == QLatin1String("trigger")) {
        // A trigger would run when the restore inserts rows, so a rows file carrying one is
        // refused whole.
        rewriteRows("CREATE TRIGGER t AFTER INSERT ON Customer BEGIN DELETE FROM Images; END", {-1, 0, 0});
    } else if (damage == QLatin1String("head")) {
        // The content is left as it was while the head gets these counts instead, so head and
        // content disagree.
        rewriteRows(nullptr, {2, 4, 3});
    } else if (damage == QLatin1String("not framed")) {
        // A well-formed picture file whose picture is not framed as the program frames one.
        const QByteArray odd = fixtures::pictureBytes(5000, 7);
        const QString oddHash = BackupSetPictures::hashOf(odd);
        // The odd picture becomes a genuine file of the store, so only its content, not its file,
        // is at fault.
        store.add(oddHash, odd);
        rewriteRows(
            ("UPDATE Images SET fldfile = CAST('" + BackupSetRows::referenceTo(oddHash) + "' AS BLOB) WHERE id = 1")
                .constData(),
            {-1, 0, 0});
        named = store.pathOf(oddHash);
    }
    const QString error = restoreError(db, set, name);
    QVERIFY2(error.contains(named), qPrintable(error));
    QVERIFY2(error.contains(said), qPrintable(error));
    // Whatever the damage, the refused restore leaves the database as it was after the deletion.
    QCOMPARE(fixtures::contentOf(db), before);
}

void TestBackupSet::namesAreSolarDatesInTimeOrder()
{
    // 2024-03-19 23:59:59 is 29 Esfand 1402; a second later it is 1 Farvardin 1403.
    const QDateTime lastOfYear(QDate(2024, 3, 19), QTime(23, 59, 59));
    QCOMPARE(BackupSetGenerations::nameFor(lastOfYear), QStringLiteral("1402-12-29_23-59-59"));
    QCOMPARE(BackupSetGenerations::nameFor(lastOfYear.addSecs(1)), QStringLiteral("1403-01-01_00-00-00"));
    QCOMPARE(BackupSetGenerations::timeOf(QStringLiteral("1403-01-01_00-00-00")), lastOfYear.addSecs(1));
    // Names compare as strings in time order, even across the turn of the solar year.
    QVERIFY(BackupSetGenerations::nameFor(lastOfYear) < BackupSetGenerations::nameFor(lastOfYear.addSecs(1)));
    // Names that are not a generation's do not name a file of the set.
    for (const char* bad : {"../1403-01-01_00-00-00", "1403-13-01_00-00-00", "1403-01-01_00-00-00.rows", ""})
        QVERIFY2(!BackupSetGenerations::timeOf(QLatin1String(bad)), bad);
}

// While a FolderLock is held on the set, backUp and restore must both throw without writing
// anything.
void TestBackupSet::aSetInUseIsRefused()
{
    // Another backup or restore of the same set holds its lock: this one touches nothing.
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
    QSqlDatabase db = testutils::ProgramDb(*dm);
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());
    fixtures::fillTables(db, 1, 1, 5000, 6);
    const QString name = BackupSet::backUp(db, set).name;
    deleteCustomer(db, 1);
    {
        // The lock lives only for this block; after it ends the same set is usable again.
        const FileHandles::FolderLock other(set);
        for (const bool backup : {true, false}) {
            try {
                if (backup)
                    BackupSet::backUp(db, set);
                else
                    BackupSet::restore(db, set, name);
                // Reached only if the call returned instead of throwing, which must not happen
                // while the lock is held.
                QFAIL("a set in use was written to");
            } catch (const BackupError& error) {
                QVERIFY2(error.reason().contains(QLatin1String("is running")), qPrintable(error.reason()));
            }
        }
    }
    // The refused backup added no generation and the refused restore left the emptied database
    // empty.
    QCOMPARE(qsizetype(BackupSet::listGenerations(set).size()), 1);
    QCOMPARE(fixtures::contentOf(db).size(), 0);
    // With the lock released, the same restore goes through.
    BackupSet::restore(db, set, name);
    QCOMPARE(fixtures::contentOf(db).size(), 3);
}

void TestBackupSet::aPictureThatCannotBeWrittenFailsTheBackup()
{
    // The pictures are written on a thread of the store's own: its failure is the backup's, no
    // generation appears, nothing is left under a picture's name, and the next backup succeeds.
    const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
    QSqlDatabase db = testutils::ProgramDb(*dm);
    QTemporaryDir drive;
    const QString set = BackupSet::folderOnDrive(drive.path());
    fixtures::fillTables(db, 12, 1, 6000, 7);
    const QStringList content = fixtures::contentOf(db);
    // A file where every picture's folder would go.
    QVERIFY(QDir().mkpath(set + QStringLiteral("/pictures")));
    QStringList blockers;
    // Blocks every two-character subfolder name from "00" to "ff" with a plain file, so whatever
    // the hashes are, no picture's folder can be created.
    for (int i = 0; i < 256; ++i) {
        blockers << set + QStringLiteral("/pictures/%1").arg(i, 2, 16, QLatin1Char('0'));
        fixtures::writeFile(blockers.last(), "in the way");
    }
    try {
        BackupSet::backUp(db, set);
        QFAIL("a backup whose pictures could not be written succeeded");
    } catch (const BackupError& error) {
        QVERIFY2(error.reason().contains(QLatin1String("cannot create")), qPrintable(error.reason()));
    }
    // The failed backup leaves no generation listed and no file under a picture's name, and the
    // database is untouched.
    QCOMPARE(qsizetype(BackupSet::listGenerations(set).size()), 0);
    QVERIFY(pictureFiles(set).isEmpty());
    QCOMPARE(fixtures::contentOf(db), content);

    // With the blockers gone, the same set takes a backup whose pictures are exactly those of the
    // database.
    for (const QString& blocker : std::as_const(blockers))
        QVERIFY(QFile::remove(blocker));
    const QString name = BackupSet::backUp(db, set).name;
    QCOMPARE(pictureFiles(set), picturesOf(db));
    deleteCustomer(db, 1);
    BackupSet::restore(db, set, name);
    QCOMPARE(fixtures::contentOf(db), content);
}

MORVANA_GUILESS_TEST_MAIN(TestBackupSet)
#include "tst_backup_set.moc"
