// The stored previews of the pictures: written with every picture, turned upright, gone with their
// picture, made in the background for an archive stored without them (an upgrade, a restore), and
// painted first by the windows. And the storage a picture gets by default.

#include "OrientedPhoto.h"
#include "PictureWindowFixtures.h"

#include "backup/BackupRun.h"
#include "backup/RestoreLoad.h"
#include "data/PostgresDriver.h"
#include "data/SchemaUpgrade.h"
#include "data/SqliteDriver.h"
#include "pictures/PictureFile.h"
#include "pictures/PicturePreview.h"
#include "pictures/PictureRecords.h"
#include "pictures/PictureStorageKind.h"
#include "pictures/PreviewMaker.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "shell/StartValues.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace fixtures;

namespace {

constexpr qint64 kCustomer = 7;

/// A picture larger than a preview, of one colour with a darker left column.
QImage photoOf(QColor colour)
{
    return colouredPicture(colour, QSize(1600, 1200));
}

QByteArray jpegOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(picture);
    return bytes;
}

/// The blob of `picture` kept as `storage` ("raster" or "original", a JPEG file).
QByteArray blobOf(const QImage& picture, const QString& storage)
{
    if (storage == QLatin1String("original"))
        return PictureBlob::encodeOriginal(jpegOf(picture), picture.size());
    return PictureBlob::encode(picture);
}

/// The colour in the middle of a stored preview (invalid when there is none or it is unreadable).
QColor previewColour(const QByteArray& jpeg)
{
    const std::optional<QImage> picture = PicturePreview::decode(jpeg);
    if (!picture)
        return {};
    return picture->pixelColor(picture->width() / 2, picture->height() / 2);
}

bool near(QColor a, QColor b)
{
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

/// A database that outlives its data modules: opened again as another workstation would.
struct Archive {
    QString backend;
    QString sqlitePath;
    QString postgresUrl;

    explicit Archive(const QString& backend)
        : backend(backend)
    {
        static int counter = 0;
        if (backend == QLatin1String("postgresql")) {
            postgresUrl = testutils::NewPostgresUrl();
        } else {
            const QString folder = testutils::SandboxRoot() + QStringLiteral("/archive-%1").arg(++counter);
            QDir().mkpath(folder);
            sqlitePath = folder + QStringLiteral("/Morvana.db");
        }
    }
    std::unique_ptr<DataModule> open() const
    {
        std::unique_ptr<DataModule> dm = postgresUrl.isEmpty()
            ? std::make_unique<DataModule>(std::make_unique<SqliteDriver>(sqlitePath))
            : std::make_unique<DataModule>(std::make_unique<PostgresDriver>(QUrl(postgresUrl)));
        dm->OpenDataBase();
        return dm;
    }
};

/// Takes the database back to the schema before previews were stored: no previews table, no
/// triggers, version 4.
void downgradeToVersion4(DataModule& dm)
{
    QSqlDatabase db = testutils::ProgramDb(dm);
    if (dm.Driver().Kind() == QLatin1String("postgresql")) {
        testutils::RunSql(db, QStringLiteral("DROP TABLE Image_preview"));
        testutils::RunSql(db, QStringLiteral("DROP TRIGGER images_preview ON Images"));
        testutils::RunSql(db, QStringLiteral("DROP TRIGGER image_info_preview ON Image_info"));
        testutils::RunSql(db, QStringLiteral("DROP FUNCTION morvana_forget_preview_of_picture()"));
        testutils::RunSql(db, QStringLiteral("DROP FUNCTION morvana_forget_preview_of_record()"));
        testutils::RunSql(db, QStringLiteral("UPDATE morvana_schema SET version = 4"));
    } else {
        for (const char* trigger :
             {"Images_preview_insert", "Images_preview_update", "Images_preview_delete", "Image_info_preview_delete"})
            testutils::RunSql(db, QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger)));
        testutils::RunSql(db, QStringLiteral("DROP TABLE Image_preview"));
        testutils::RunSql(db, QStringLiteral("PRAGMA user_version = 4"));
    }
}

/// Runs a background pass on the data module's database and waits for its end.
int makeMissingPreviews(DataModule& dm)
{
    PreviewMaker maker;
    QSignalSpy finished(&maker, &PreviewMaker::finished);
    maker.start(dm.ConnectionName());
    if (!finished.wait(120000))
        return -1;
    return finished.first().first().toInt();
}

int previewCount(DataModule& dm)
{
    return scalar(dm, QStringLiteral("select count(*) from Image_preview")).toInt();
}

} // namespace

class TestPicturePreviews : public QObject
{
    Q_OBJECT

private slots:
    void init() { Settings::SetValue(QStringLiteral("Pictures/Storage"), QString()); }
    void cleanup() { Settings::SetValue(QStringLiteral("Pictures/Storage"), QString()); }

    /// A picture opened from a file is kept as that file unless the setting asks for the raster; a
    /// picture that exists only as pixels is kept as the raster whatever the setting. Either way
    /// its preview is stored with it.
    void defaultStorage_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("keptAsFile");
        QTest::newRow("file, setting unset") << QString() << true << true;
        QTest::newRow("file, original") << QStringLiteral("original") << true << true;
        QTest::newRow("file, raster") << QStringLiteral("raster") << true << false;
        QTest::newRow("file, unknown value") << QStringLiteral("something") << true << true;
        QTest::newRow("pixels only, setting unset") << QString() << false << false;
        QTest::newRow("pixels only, original") << QStringLiteral("original") << false << false;
    }
    void defaultStorage()
    {
        QFETCH(QString, setting);
        QFETCH(bool, fromFile);
        QFETCH(bool, keptAsFile);
        Settings::SetValue(QStringLiteral("Pictures/Storage"), setting);
        const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        addCustomer(*dm, kCustomer);
        PictureWindows windows(*dm);
        PictureEditor* editor = windows.editor.get();
        editor->customerId = kCustomer;
        editor->mode = PictureEditor::Mode::Adding;
        editor->picturesChosen = 0;
        StartValues values = startValues();
        values.today = QStringLiteral("1403/05/12");
        setStartValues(values);
        editor->pictureView->hide();
        QVERIFY(showAndActivate(editor));
        QTemporaryDir dir;
        const QByteArray photo = oriented::jpeg(6);
        if (fromFile) {
            const QString path = dir.filePath(QStringLiteral("photo.jpg"));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(photo);
            out.close();
            editor->choosePictureFile = [path] { return path; };
            editor->openFileButton->click();
        } else {
            editor->choosePictureFile = [] { return QString(); };
            editor->pictureView->setPicture(oriented::upright());
            editor->picturesChosen = 1;
            editor->pictureView->show();
        }
        editor->descriptionEdit->setText(QStringLiteral("پرتره"));
        MessageBoxes::Seam seam;
        editor->saveButton->click();
        QVERIFY2(seam.shown.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));

        const qint64 id = scalar(*dm, QStringLiteral("select max(id) from Image_info")).toLongLong();
        const QByteArray blob = PictureRecords(*dm).picture(id).value_or(QByteArray());
        QCOMPARE(PictureBlob::keepsOriginal(blob), keptAsFile);
        QCOMPARE(PictureBlob::originalFile(blob).value_or(QByteArray()), keptAsFile ? photo : QByteArray());
        QVERIFY(oriented::looksUpright(PictureBlob::decode(blob).value_or(QImage())));
        const std::optional<QImage> preview = PicturePreview::decode(PictureRecords(*dm).storedPreview(id));
        QVERIFY(preview);
        QVERIFY(oriented::looksUpright(*preview));
    }

    /// Every add and update writes the picture's preview in its transaction; a delete, and any
    /// change of the picture written by another program, takes the preview along.
    void previewFollowsItsPicture_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("storage");
        for (const QString& backend : testutils::AvailableBackends())
            for (const char* storage : {"raster", "original"})
                QTest::addRow("%s %s", qPrintable(backend), storage) << backend << QString::fromLatin1(storage);
    }
    void previewFollowsItsPicture()
    {
        QFETCH(QString, backend);
        QFETCH(QString, storage);
        const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
        addCustomer(*dm, kCustomer);
        PictureRecords store(*dm);

        const qint64 first = store.addPicture(kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("a"),
                                              blobOf(photoOf(Qt::red), storage));
        const qint64 second = store.addPicture(kCustomer, QStringLiteral("1403/01/02"), QStringLiteral("b"),
                                               blobOf(photoOf(Qt::green), storage), photoOf(Qt::green));
        QVERIFY(near(previewColour(store.storedPreview(first)), Qt::red));
        QVERIFY(near(previewColour(store.storedPreview(second)), Qt::green));
        // The long side is the preview's, the aspect the picture's; the whole size is recorded.
        QCOMPARE(PicturePreview::sizeOf(store.storedPreview(first)), QSize(PicturePreview::kLongSide, 768));
        QCOMPARE(store.previewOf(first)->wholeSize, QSize(1600, 1200));
        const QHash<qint64, QByteArray> both = store.storedPreviews({first, second, 999});
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.value(second), store.storedPreview(second));

        QVERIFY(store.updatePicture(first, QStringLiteral("a"), QStringLiteral("1403/01/01"),
                                    blobOf(photoOf(Qt::blue), storage)));
        QVERIFY(near(previewColour(store.storedPreview(first)), Qt::blue));

        // Another program writes a picture without knowing of previews: the old one is not shown.
        QSqlDatabase db = testutils::ProgramDb(*dm);
        QSqlQuery update(db);
        update.prepare(QStringLiteral("update Images set fldfile = ? where radif_info = ?"));
        update.addBindValue(blobOf(photoOf(Qt::yellow), storage));
        update.addBindValue(second);
        QVERIFY(update.exec());
        QVERIFY(store.storedPreview(second).isEmpty());
        QCOMPARE(makeMissingPreviews(*dm), 1);
        QVERIFY(near(previewColour(store.storedPreview(second)), Qt::yellow));

        store.removePicture(first);
        QVERIFY(store.storedPreview(first).isEmpty());
        testutils::RunSql(db, QStringLiteral("delete from Image_info where id = %1").arg(second));
        QCOMPARE(previewCount(*dm), 0);
    }

    /// The preview stands upright whatever the orientation tag of the file, kept either way.
    void previewsUpright_data()
    {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<int>("orientation");
        for (const char* storage : {"raster", "original"})
            for (int o = 1; o <= 8; ++o)
                QTest::addRow("%s, orientation %d", storage, o) << QString::fromLatin1(storage) << o;
    }
    void previewsUpright()
    {
        QFETCH(QString, storage);
        QFETCH(int, orientation);
        // Larger than a preview, so the preview is a reduction (of a JPEG, a DCT-scaled one).
        const QImage upright = oriented::upright().scaled(2400, 1600);
        const QByteArray photo = oriented::jpeg(orientation, upright);
        const std::optional<QImage> opened = PictureFile::decode(photo);
        QVERIFY(opened);
        QCOMPARE(opened->size(), upright.size());
        const QByteArray blob = storage == QLatin1String("original")
            ? PictureBlob::encodeOriginal(photo, upright.size())
            : PictureBlob::encode(*opened);
        const std::optional<QImage> preview = PicturePreview::decode(PicturePreview::fromBlob(blob));
        QVERIFY(preview);
        QCOMPARE(preview->size(), PicturePreview::sizeFor(upright.size()));
        QCOMPARE(preview->width(), PicturePreview::kLongSide);
        QVERIFY(oriented::looksUpright(preview->scaled(oriented::upright().size())));
    }

    /// An archive of the schema before previews: opening it adds the table, and the background
    /// pass gives every picture its preview (a second pass finds nothing left to do).
    void previewsMadeAfterUpgrade_data() { testutils::AddBackendRows(); }
    void previewsMadeAfterUpgrade()
    {
        QFETCH(QString, backend);
        const Archive archive(backend);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta};
        QList<qint64> ids;
        {
            const std::unique_ptr<DataModule> old = archive.open();
            addCustomer(*old, kCustomer);
            for (int i = 0; i < colours.size(); ++i)
                ids << addRecord(
                    *old, kCustomer, QStringLiteral("1400/01/01"), QStringLiteral("x"),
                    blobOf(photoOf(colours[i]), i % 2 ? QStringLiteral("original") : QStringLiteral("raster")));
            // A record whose picture cannot be shown gets no preview, and is not tried forever.
            ids << addRecord(*old, kCustomer, QStringLiteral("1400/01/01"), QStringLiteral("x"), QByteArray("damaged"));
            downgradeToVersion4(*old);
        }
        const std::unique_ptr<DataModule> dm = archive.open();
        QCOMPARE(scalar(*dm, QStringLiteral("select count(*) from Image_preview")).toInt(), 0);
        QCOMPARE(makeMissingPreviews(*dm), colours.size());
        PictureRecords store(*dm);
        for (int i = 0; i < colours.size(); ++i)
            QVERIFY2(near(previewColour(store.storedPreview(ids[i])), colours[i]), qPrintable(QString::number(i)));
        QVERIFY(store.storedPreview(ids.last()).isEmpty());
        QCOMPARE(makeMissingPreviews(*dm), 0);

        // The pictures window shows a record by its preview, without reading the picture.
        PictureWindows windows(*dm);
        windows.pictures->customerId = kCustomer;
        windows.pictures->reload();
        QVERIFY(windows.pictures->preview->showsPreviewOnly());
        QVERIFY(near(middleColour(windows.pictures->preview), colours[0]));
        QVERIFY(!windows.pictures->preview->showsPreviewOnly());
    }

    /// Two workstations making the same previews at once: each picture gets one, its own.
    void twoWorkstationsMakePreviews_data() { testutils::AddBackendRows(); }
    void twoWorkstationsMakePreviews()
    {
        QFETCH(QString, backend);
        const Archive archive(backend);
        QList<qint64> ids;
        QList<QColor> colours;
        {
            const std::unique_ptr<DataModule> old = archive.open();
            addCustomer(*old, kCustomer);
            for (int i = 0; i < 12; ++i) {
                colours << QColor::fromHsv(i * 30, 255, 255);
                ids << addRecord(*old, kCustomer, QStringLiteral("1400/01/01"), QStringLiteral("x"),
                                 blobOf(photoOf(colours.last()), QStringLiteral("original")));
            }
            downgradeToVersion4(*old);
        }
        const std::unique_ptr<DataModule> one = archive.open();
        const std::unique_ptr<DataModule> two = archive.open();
        PreviewMaker first;
        PreviewMaker second;
        QSignalSpy firstDone(&first, &PreviewMaker::finished);
        QSignalSpy secondDone(&second, &PreviewMaker::finished);
        first.start(one->ConnectionName());
        second.start(two->ConnectionName());
        QTRY_VERIFY_WITH_TIMEOUT(firstDone.size() == 1 && secondDone.size() == 1, 120000);
        // What one pass could not write meanwhile, the next one does.
        makeMissingPreviews(*one);
        QCOMPARE(previewCount(*one), ids.size());
        PictureRecords store(*two);
        for (int i = 0; i < ids.size(); ++i)
            QVERIFY2(near(previewColour(store.storedPreview(ids[i])), colours[i]), qPrintable(QString::number(i)));
    }

    /// A restore replaces the pictures under the same ids: no preview of a picture that is no
    /// longer stored remains, and the background pass makes the restored pictures' ones.
    void restoreLeavesNoStalePreview_data() { testutils::AddBackendRows(); }
    void restoreLeavesNoStalePreview()
    {
        QFETCH(QString, backend);
        const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
        addCustomer(*dm, kCustomer);
        PictureRecords store(*dm);
        const qint64 kept = store.addPicture(kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("a"),
                                             blobOf(photoOf(Qt::red), QStringLiteral("original")));
        const qint64 changed = store.addPicture(kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("b"),
                                                blobOf(photoOf(Qt::green), QStringLiteral("raster")));
        QSqlDatabase db = testutils::ProgramDb(*dm);
        QTemporaryDir dir;
        const QString bak = dir.filePath(QStringLiteral("backup.bak"));
        BackupRun::backupDatabase(db, bak);

        // After the backup: one picture changed, one record added.
        QVERIFY(store.updatePicture(changed, QStringLiteral("b"), QStringLiteral("1403/01/01"),
                                    blobOf(photoOf(Qt::blue), QStringLiteral("raster"))));
        const qint64 added = store.addPicture(kCustomer, QStringLiteral("1403/01/02"), QStringLiteral("c"),
                                              blobOf(photoOf(Qt::yellow), QStringLiteral("original")));
        QCOMPARE(previewCount(*dm), 3);

        RestoreLoad::load(db, bak);
        for (qint64 id : {kept, changed, added})
            QVERIFY(store.storedPreview(id).isEmpty());
        QCOMPARE(makeMissingPreviews(*dm), 2);
        QVERIFY(near(previewColour(store.storedPreview(kept)), Qt::red));
        QVERIFY(near(previewColour(store.storedPreview(changed)), Qt::green));
        QVERIFY(store.storedPreview(added).isEmpty());
    }

    /// The preview pane, the gallery and the full-screen window paint the stored preview; the
    /// picture itself is read only where more pixels are shown, or when the whole is asked for.
    void windowsPaintTheStoredPreview_data() { testutils::AddBackendRows(); }
    void windowsPaintTheStoredPreview()
    {
        QFETCH(QString, backend);
        const std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
        addCustomer(*dm, kCustomer);
        PictureRecords store(*dm);
        const QImage photo = photoOf(Qt::darkCyan);
        const qint64 id = store.addPicture(kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("a"),
                                           blobOf(photo, QStringLiteral("raster")));
        PictureWindows windows(*dm);
        PicturesWindow* w = windows.pictures.get();
        w->customerId = kCustomer;
        w->reload();
        QCOMPARE(w->shownRecordId, id);
        PictureView* view = w->preview;
        QVERIFY(view->showsPreviewOnly());
        QCOMPARE(view->pictureSize(), photo.size());
        // Painted at the pane's size from the preview alone.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        view->grab();
        QVERIFY(view->showsPreviewOnly());
        // At natural size more pixels are shown than the preview holds: the whole picture follows.
        view->showNaturalSize();
        view->grab();
        QTRY_VERIFY(!view->showsPreviewOnly());
        QTRY_COMPARE(view->decodedSize(), photo.size());
        QVERIFY(testutils::SamePixels(view->picture().convertToFormat(QImage::Format_RGB32), photo));
        QCOMPARE(view->toBlob(), PictureRecords(*dm).picture(id).value());

        // The gallery too.
        GalleryWindow* gallery = windows.gallery.get();
        gallery->startFromFirst(*w->records());
        QVERIFY(gallery->pictureView->showsPreviewOnly() || gallery->pictureView->pictureSize() == photo.size());
        QCOMPARE(gallery->pictureView->pictureSize(), photo.size());
        QVERIFY(testutils::SamePixels(gallery->pictureView->picture().convertToFormat(QImage::Format_RGB32), photo));
    }
};

MORVANA_TEST_MAIN(TestPicturePreviews)
#include "test_picturepreviews.moc"
