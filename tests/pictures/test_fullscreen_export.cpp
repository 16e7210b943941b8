// The full-screen window (the picture at natural size over the work area) and the export of a
// picture to a file through the save dialog.
#include "testutils.h"

#include "pictures/PictureBlob.h"
#include "pictures/PictureExport.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureView.h"
#include "pictures/ScreenFit.h"
#include "pictures/FullScreenWindow.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

constexpr QRgb kField = 0xffd02010;
constexpr QRgb kLine = 0xff1030e0;

/// A red picture with a blue line one pixel wide down column 10 and across row 10, so a copy
/// shown at any other scale, or shifted, is told apart.
QImage markedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kField);
    for (int y = 0; y < size.height(); ++y)
        image.setPixel(10, y, kLine);
    for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, 10, kLine);
    return image;
}

/// Blocks of solid colour, which JPEG keeps close to their values.
QImage blocks()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(kField);
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x)
            image.setPixel(x, y, kLine);
    return image;
}

/// Whether `written` is blocks(): exactly for a lossless format, for JPEG in the middle of each
/// block (its edges ring).
bool holdsBlocks(const QImage& written, const QByteArray& format)
{
    if (format != "jpeg")
        return testutils::SamePixels(written, blocks());
    if (written.size() != QSize(64, 48))
        return false;
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12
            && std::abs(qBlue(a) - qBlue(b)) <= 12;
    };
    return near(written.pixel(12, 24), kField) && near(written.pixel(52, 24), kLine);
}

/// The full-screen window's picture view filled from a picture blob.
void fill(FullScreenWindow& window, const QImage& picture)
{
    QVERIFY(window.pictureView->loadFromBlob(PictureBlob::encode(picture)));
}

/// The format of a file judged by its content alone, and its picture.
QByteArray formatOf(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

QImage readBack(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

/// The save dialog's filter entry of a format ("PNG"); empty for none.
QString filterEntry(const QString& format)
{
    if (format.isEmpty())
        return {};
    for (const QString& entry : PictureFile::saveDialogFilter().split(QStringLiteral(";;")))
        if (entry.startsWith(format + QStringLiteral(" (")))
            return entry;
    return QStringLiteral("missing %1").arg(format);
}

/// A file's name as messages show it: the whole path, laid out left to right.
QString shownPath(const QString& path)
{
    return QChar(0x202A) + QDir::toNativeSeparators(path) + QChar(0x202C);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestFullScreenExport : public QObject
{
    Q_OBJECT

private slots:
    void exportsInTheFormatTheExtensionNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosenFilter"); // the format chosen in the dialog; empty: JPEG as preselected
        QTest::addColumn<QString>("written"); // the file's name
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "photo.png"
                             << ""
                             << "photo.png" << QByteArray("png");
        QTest::newRow("bmp") << "photo.bmp"
                             << ""
                             << "photo.bmp" << QByteArray("bmp");
        QTest::newRow("jpg") << "photo.jpg"
                             << ""
                             << "photo.jpg" << QByteArray("jpeg");
        QTest::newRow("upper-case extension") << "PHOTO.PNG"
                                              << ""
                                              << "PHOTO.PNG" << QByteArray("png");
        QTest::newRow("unknown extension: JPEG under that name") << "photo.xyz"
                                                                 << ""
                                                                 << "photo.xyz" << QByteArray("jpeg");
        QTest::newRow("the extension wins over the filter") << "photo.bmp"
                                                            << "PNG"
                                                            << "photo.bmp" << QByteArray("bmp");
        QTest::newRow("no extension, JPEG chosen") << "photo"
                                                   << ""
                                                   << "photo.jpg" << QByteArray("jpeg");
        QTest::newRow("no extension, PNG chosen") << "photo"
                                                  << "PNG"
                                                  << "photo.png" << QByteArray("png");
        QTest::newRow("no extension, BMP chosen") << "photo"
                                                  << "BMP"
                                                  << "photo.bmp" << QByteArray("bmp");
        QTest::newRow("ending in a dot") << "photo."
                                         << ""
                                         << "photo.jpg" << QByteArray("jpeg");
        QTest::newRow("a date after the name") << QStringLiteral("karimi 1402.05.12") << QStringLiteral("PNG")
                                               << QStringLiteral("karimi 1402.05.12.png") << QByteArray("png");
        QTest::newRow("a persian word after a dot")
            << QStringLiteral("نرگس.کریمی") << QString() << QStringLiteral("نرگس.کریمی.jpg") << QByteArray("jpeg");
        QTest::newRow("a dot in the folder's name only") << "1402.05/photo"
                                                         << ""
                                                         << "1402.05/photo.jpg" << QByteArray("jpeg");
    }

    void exportsInTheFormatTheExtensionNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, chosenFilter);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("1402.05")));
        const QString path = dir.filePath(name);

        FullScreenWindow window;
        fill(window, blocks());
        MessageBoxes::Seam boxes;
        PictureExport::SaveDialogSeam seam;
        seam.answers << path;
        if (!chosenFilter.isEmpty())
            seam.filterAnswers << filterEntry(chosenFilter);
        window.saveAsFileAction->trigger();
        QVERIFY(boxes.shown.isEmpty());

        // The dialog: for this window, in an existing folder, only writable formats with JPEG
        // preselected. It asks nothing before a file is replaced: the program asks, for the name
        // the file really gets.
        QCOMPARE(seam.requests.size(), 1);
        const PictureExport::SaveDialogRequest& request = seam.requests.first();
        QCOMPARE(request.parent, &window);
        QVERIFY(QFileInfo(request.directory).isDir());
        QCOMPARE(request.filter, PictureFile::saveDialogFilter());
        QVERIFY(request.selectedFilter.startsWith(QLatin1String("JPEG (")));
        QVERIFY(request.filter.split(QStringLiteral(";;")).contains(request.selectedFilter));
        QVERIFY(request.filter.contains(QLatin1String("*.png")));
        QVERIFY(request.options.testFlag(QFileDialog::DontConfirmOverwrite));

        // Exactly the one file, nothing left over beside it.
        const QFileInfo file(dir.filePath(written));
        QCOMPARE(filesIn(file.path()), QStringList{file.fileName()});
        QCOMPARE(formatOf(file.filePath()), format);
        QVERIFY(holdsBlocks(readBack(file.filePath()), format));
    }

    void exportKeepsTheOriginalFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("jpg: the file itself") << "photo.jpg" << true;
        QTest::newRow("JPEG: the file itself") << "PHOTO.JPEG" << true;
        QTest::newRow("png: encoded anew") << "photo.png" << false;
        QTest::newRow("unknown extension: encoded anew") << "photo.xyz" << false;
    }

    void exportKeepsTheOriginalFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, unchanged);
        QTemporaryDir dir;
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(90);
            QVERIFY(writer.write(blocks()));
        }
        // A comment segment stands for the metadata a re-encoding would lose.
        jpeg.insert(2, QByteArray("\xff\xfe\x00\x0aMorvana!", 12));
        const std::optional<QImage> picture = PictureFile::decode(jpeg);
        QVERIFY(picture);

        FullScreenWindow window;
        QVERIFY(window.pictureView->loadFromBlob(PictureBlob::encodeOriginal(jpeg, picture->size())));
        QCOMPARE(window.pictureView->originalFile(), jpeg);
        PictureExport::SaveDialogSeam seam;
        const QString path = dir.filePath(name);
        seam.answers << path;
        window.saveAsFileAction->trigger();

        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(bytes == jpeg, unchanged);
        QCOMPARE(filesIn(dir.path()), QStringList{name});
        QCOMPARE(formatOf(path), QByteArray(name.endsWith(QLatin1String(".png")) ? "png" : "jpeg"));
        // Encoded anew or not, the picture is the JPEG's (within its loss).
        QVERIFY(holdsBlocks(readBack(path), "jpeg"));
    }

    /// showPicture shows the picture it is given as it is, its pixels shared rather than encoded
    /// and decoded again, and "save as file" writes the original file it came with unchanged.
    void showPictureTakesThePictureAsItIs()
    {
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(QImageWriter(&buffer, "jpeg").write(blocks()));
        }
        const std::optional<QImage> picture = PictureFile::decode(jpeg);
        QVERIFY(picture);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        PictureExport::SaveDialogSeam seam;
        seam.answers << path;

        FullScreenWindow window;
        bool shared = false;
        bool shown = false;
        QTimer::singleShot(0, &window, [&] {
            shown = window.isVisible();
            shared = window.pictureView->picture().constBits() == picture->constBits();
            window.saveAsFileAction->trigger();
            window.reject();
        });
        window.showPicture(*picture, jpeg);
        QVERIFY(shown);
        QVERIFY(shared);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), jpeg);
    }

    void cancelWritesNothing()
    {
        QTemporaryDir dir;
        PictureExport::SaveDialogSeam seam; // no answer: cancelled
        QVERIFY(!ExportPicture(blocks(), nullptr));
        QCOMPARE(seam.requests.size(), 1);
        QVERIFY(filesIn(dir.path()).isEmpty());
        QVERIFY(filesIn(QDir::currentPath()).isEmpty());
    }

    void existingFileIsReplacedOnlyWhenTheUserSaysSo_data()
    {
        QTest::addColumn<QStringList>("typed"); // the dialog's answers, in turn; then a cancel
        QTest::addColumn<QList<bool>>("answers"); // to the questions, in turn
        QTest::addColumn<QStringList>("asked"); // the files asked about
        QTest::addColumn<QString>("written"); // empty: none
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png, Yes") << QStringList{"old.png"} << QList<bool>{true} << QStringList{"old.png"} << "old.png"
                                  << QByteArray("png");
        QTest::newRow("unknown extension, Yes")
            << QStringList{"old.dat"} << QList<bool>{true} << QStringList{"old.dat"} << "old.dat" << QByteArray("jpeg");
        QTest::newRow("No: the dialog again, cancelled")
            << QStringList{"old.png"} << QList<bool>{false} << QStringList{"old.png"} << "" << QByteArray();
        QTest::newRow("No, then another name") << QStringList{"old.png", "new.png"} << QList<bool>{false}
                                               << QStringList{"old.png"} << "new.png" << QByteArray("png");
        QTest::newRow("No, then Yes") << QStringList{"old.png", "old.dat"} << QList<bool>{false, true}
                                      << QStringList{"old.png", "old.dat"} << "old.dat" << QByteArray("jpeg");
        // The question is about the file that would be replaced, the extension added.
        QTest::newRow("typed without extension, Yes")
            << QStringList{"old"} << QList<bool>{true} << QStringList{"old.jpg"} << "old.jpg" << QByteArray("jpeg");
        QTest::newRow("typed without extension, No")
            << QStringList{"old"} << QList<bool>{false} << QStringList{"old.jpg"} << "" << QByteArray();
    }

    void existingFileIsReplacedOnlyWhenTheUserSaysSo()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        const QStringList existing{"old.png", "old.dat", "old.jpg", "old"};
        const QByteArray oldBytes(100000, 'x');
        for (const QString& name : existing)
            QVERIFY(writeFile(dir.filePath(name), oldBytes));

        MessageBoxes::Seam boxes;
        boxes.answers = answers;
        PictureExport::SaveDialogSeam seam;
        for (const QString& name : typed)
            seam.answers << dir.filePath(name);
        QCOMPARE(ExportPicture(blocks(), nullptr), !written.isEmpty());

        QCOMPARE(boxes.shown.size(), asked.size());
        for (int i = 0; i < asked.size(); ++i) {
            QCOMPARE(boxes.shown[i].kind, MessageBoxes::Kind::Question);
            QVERIFY2(boxes.shown[i].text.contains(shownPath(dir.filePath(asked[i])) + u'»'),
                     qPrintable(boxes.shown[i].text));
        }
        // After a No the dialog comes again; a cancel there ends it.
        QCOMPARE(seam.requests.size(), int(typed.size()) + (written.isEmpty() ? 1 : 0));
        QStringList files = existing;
        if (!written.isEmpty() && !files.contains(written))
            files << written;
        files.sort();
        QCOMPARE(filesIn(dir.path()), files);
        for (const QString& name : existing) {
            if (name == written)
                continue;
            QCOMPARE(contentOf(dir.filePath(name)), oldBytes);
        }
        if (!written.isEmpty()) {
            QCOMPARE(formatOf(dir.filePath(written)), format);
            QVERIFY(holdsBlocks(readBack(dir.filePath(written)), format));
        }
    }

    /// A file that cannot be written is said in a message naming it; nothing is left behind, and a
    /// file of that name stays as it was.
    void failuresAreSaid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tooWideForJpeg");
        QTest::newRow("folder that does not exist") << "missing/photo.png" << false;
        QTest::newRow("folder that is a file") << "plain.txt/photo.png" << false;
        QTest::newRow("the name of a folder") << "folder.png" << false;
        // The encoder fails part-way (a JPEG is at most 65,500 pixels wide), over an existing file.
        QTest::newRow("encoder fails over an existing file") << "existing.jpg" << true;
    }

    void failuresAreSaid()
    {
        QFETCH(QString, name);
        QFETCH(bool, tooWideForJpeg);
        QTemporaryDir dir;
        const QByteArray oldBytes("the photo that was there");
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain.txt")), {}));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("existing.jpg")), oldBytes));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
        QImage picture = blocks();
        if (tooWideForJpeg) {
            picture = QImage(70000, 2, QImage::Format_RGB32);
            picture.fill(kField);
        }

        MessageBoxes::Seam boxes;
        boxes.defaultAnswer = true;
        PictureExport::SaveDialogSeam seam;
        seam.answers << dir.filePath(name);
        QVERIFY(!ExportPicture(picture, nullptr));
        const QStringList texts = boxes.texts();
        QVERIFY(!texts.isEmpty());
        const QString& message = texts.last();
        QCOMPARE(boxes.shown.last().kind, MessageBoxes::Kind::Notice);
        QVERIFY2(message.startsWith(QStringLiteral("خطا در ذخيره سازي\n")), qPrintable(message));
        QVERIFY2(message.contains(shownPath(dir.filePath(name))), qPrintable(message));
        QCOMPARE(filesIn(dir.path()), (QStringList{QStringLiteral("existing.jpg"), QStringLiteral("plain.txt")}));
        QVERIFY(filesIn(dir.filePath(QStringLiteral("folder.png"))).isEmpty());
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("existing.jpg"))), oldBytes);
    }

    void showsThePictureAtNaturalSize_data()
    {
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger than the screen") << screen + QSize(700, 400);
        QTest::newRow("smaller than the screen") << QSize(200, 120);
    }

    void showsThePictureAtNaturalSize()
    {
        QFETCH(QSize, size);
        FullScreenWindow window;
        fill(window, markedPicture(size));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window.frameGeometry(), area);
        PictureView* view = window.pictureView;
        QCOMPARE(view->geometry(), window.rect());
        QCOMPARE(view->zoom(), 1.0);
        QCOMPARE(view->shownSize(), size);

        // On the screen: the part that fits, pixel for pixel, the marked lines one pixel wide.
        QWidget* viewport = view->viewport();
        const QImage screen = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QSize visible = size.boundedTo(viewport->size());
        const QPoint origin((viewport->width() - visible.width()) / 2, (viewport->height() - visible.height()) / 2);
        auto at = [&](int x, int y) { return screen.pixel(origin + QPoint(x, y)); };
        QCOMPARE(at(0, 0), kField);
        QCOMPARE(at(9, 5), kField);
        QCOMPARE(at(10, 5), kLine);
        QCOMPARE(at(11, 5), kField);
        QCOMPARE(at(5, 10), kLine);
        QCOMPARE(at(5, 11), kField);
        QCOMPARE(at(visible.width() - 1, visible.height() - 1), kField);
        if (size.width() > viewport->width()) {
            // The rest is reached by scrolling.
            QCOMPARE(view->horizontalScrollBar()->maximum(), size.width() - viewport->width());
            QCOMPARE(view->verticalScrollBar()->maximum(), size.height() - viewport->height());
        } else {
            // Not enlarged: the background shows around it.
            QVERIFY(screen.pixel(origin - QPoint(1, 1)) != kField);
            QVERIFY(screen.pixel(origin + QPoint(size.width(), size.height())) != kField);
        }

        // The menu of the picture offers saving it as a file.
        QMenu* menu = view->contextMenu();
        QVERIFY(menu);
        QCOMPARE(menu->actions(),
                 (QList<QAction*>{window.saveAsFileAction, window.menuSeparator, window.fitToScreenAction}));
        window.close();
    }

    void saveDialogStartsInTheFolderSavedToLast()
    {
        QSettings(Settings::Path(), QSettings::IniFormat).remove(QStringLiteral("Dialogs"));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QDir(pictures).removeRecursively();
        auto startFolder = [] {
            PictureExport::SaveDialogSeam seam; // cancelled
            ExportPicture(blocks(), nullptr);
            return seam.requests.value(0).directory;
        };
        // No Pictures folder: the home folder; then the Pictures folder.
        QCOMPARE(startFolder(), QDir::homePath());
        QVERIFY(QDir().mkpath(pictures));
        QCOMPARE(startFolder(), pictures);

        // A file saved elsewhere: the next dialog starts there, also after a cancel.
        auto elsewhere = std::make_unique<QTemporaryDir>();
        {
            PictureExport::SaveDialogSeam seam;
            seam.answers << elsewhere->filePath(QStringLiteral("for the customer.jpg"));
            QVERIFY(ExportPicture(blocks(), nullptr));
        }
        QCOMPARE(startFolder(), elsewhere->path());
        QCOMPARE(startFolder(), elsewhere->path());
        // That folder gone: the Pictures folder again.
        elsewhere.reset();
        QCOMPARE(startFolder(), pictures);
    }

    void saveDialogPreselectsJpeg()
    {
        // The real dialog, answered from inside its own loop.
        QTemporaryDir dir;
        QSettings(Settings::Path(), QSettings::IniFormat).setValue(QStringLiteral("Dialogs/SaveFolder"), dir.path());
        QString shownFolder, shownFilter;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            shownFolder = dialog->directory().absolutePath();
            shownFilter = dialog->selectedNameFilter();
            dialog->selectFile(dir.filePath(QStringLiteral("photo")));
            static_cast<QDialog*>(dialog)->accept(); // what its Save button does
        });
        poll.start(10);
        QVERIFY(ExportPicture(blocks(), nullptr));
        QCOMPARE(shownFolder, dir.path());
        QCOMPARE(shownFilter, PictureFile::jpegDialogFilter());
        // Typed without an extension: the preselected format's is added.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("photo.jpg")});
        QCOMPARE(formatOf(dir.filePath(QStringLiteral("photo.jpg"))), QByteArray("jpeg"));
    }

    void jpegQualityIsASetting_data()
    {
        QTest::addColumn<QVariant>("setting"); // invalid: none
        QTest::addColumn<int>("quality");
        QTest::newRow("none: 92") << QVariant() << 92;
        QTest::newRow("chosen") << QVariant(60) << 60;
        QTest::newRow("out of range: 92") << QVariant(101) << 92;
        QTest::newRow("not a number: 92") << QVariant(QStringLiteral("high")) << 92;
    }
    void jpegQualityIsASetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, quality);
        QSettings settings(Settings::Path(), QSettings::IniFormat);
        if (setting.isValid())
            settings.setValue(QStringLiteral("Pictures/JpegQuality"), setting);
        else
            settings.remove(QStringLiteral("Pictures/JpegQuality"));
        settings.sync();

        // The encoder is deterministic: the file is exactly the picture encoded at that quality.
        const QImage picture = markedPicture(QSize(320, 200));
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        QImageWriter writer(&expected, "jpeg");
        writer.setQuality(quality);
        QVERIFY(writer.write(picture));

        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("photo.jpg"), QStringLiteral("photo.xyz")}) {
            PictureExport::SaveDialogSeam seam;
            seam.answers << dir.filePath(name);
            QVERIFY(ExportPicture(picture, nullptr));
            QFile written(dir.filePath(name));
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY2(written.readAll() == expected.data(), qPrintable(name));
        }
        settings.remove(QStringLiteral("Pictures/JpegQuality"));
    }
};

MORVANA_TEST_MAIN(TestFullScreenExport)
#include "test_fullscreen_export.moc"
