// The picture editor: its layout, opening picture files (formats, wrong extensions, damaged
// files, decompression bombs, cancel), clear, the save checks and their messages in order, add
// and edit on both backends, a failure between the two inserts of an add, back, full screen and
// export.

#include "OrientedPhoto.h"
#include "PictureWindowFixtures.h"
#include "pictures/PictureExport.h"
#include "pictures/PictureRecords.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "shell/StartValues.h"
#include "testutils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <zlib.h>

using namespace fixtures;

namespace {
// Texts the editor's checks and failures show, compared with what a MessageBoxes seam recorded;
// each failing save in these tests is expected to show exactly one of them.
const QString kNoDescription = QStringLiteral("لطفا توضيحات اين تصوير را مشخص نماييد");
const QString kTooLong = QStringLiteral("توضيحات نبايد بيشتر از ۵۰ حرف باشد");
const QString kNoPicture = QStringLiteral("لطفا تصوير مورد نظر را انتخاب کنيد");
const QString kCannotOpen = QStringLiteral("خطا در باز کردن فايل تصوير");
const QString kSaveFailed = QStringLiteral("خطا در ذخيره سازي");
// Customer every test works for; add() also stores a record under kCustomer + 1, which the
// pictures list must leave out.
constexpr qint64 kCustomer = 7;
// Put into the start values by openForAdd, so a stored DDate can be compared with a known date
// instead of the day the tests run.
const QString kToday = QStringLiteral("1403/05/12");

/// One PNG chunk with its length and checksum.
QByteArray pngChunk(const char type[4], const QByteArray& data)
{
    // Chunk layout: a 4-byte big-endian length of the data alone, then the type and the data, then
    // a CRC-32 of type plus data; for the empty IEND chunk the length is 0 and the CRC covers just
    // the four type bytes.
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    // crc32 from zlib, started from 0, gives the standard checksum, which is written big-endian
    // like the length.
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                          crc.data());
    return chunk + body + crc;
}

/// A small PNG file that declares a picture of 30000 x 30000 pixels (2.7 GB as 24-bit pixels).
QByteArray decompressionBomb()
{
    // The 13 header bytes: width and height as 4-byte big-endian values, bit depth, colour type,
    // then the compression, filter and interlace bytes left at zero.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(30000, header.data());
    qToBigEndian<quint32>(30000, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    // qCompress puts a 4-byte uncompressed length before its zlib stream, and mid(4) drops it,
    // because IDAT holds only the zlib stream. The 360012 zero bytes compress to very little and
    // cover about four rows (each row is 1 filter byte plus 30000 × 3 = 90000 pixel bytes), far
    // short of the 30000 rows the header declares.
    const QByteArray rows = qCompress(QByteArray(30001 * 3 * 4, '\0'), 9).mid(4); // zlib stream
    // The 8-byte PNG signature, then the chunks in the order a PNG needs: header, picture data,
    // end.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", rows)
        + pngChunk("IEND", {});
}
} // namespace

// Tests the picture editor through its widgets, buttons and seams. m_files holds the sample files
// built once in initTestCase; m_dm and m_windows are rebuilt by openForAdd in each test and
// dropped by cleanup.
class TestPictureEditor : public QObject
{
    Q_OBJECT
    QTemporaryDir m_files;
    // Destroyed in cleanup only after m_windows, since the windows are built on a reference to
    // this database.
    std::unique_ptr<DataModule> m_dm;
    std::unique_ptr<PictureWindows> m_windows;

    // Owned by m_windows, so it is valid only between openForAdd and cleanup.
    PictureEditor* editor() { return m_windows->editor.get(); }
    QString file(const QString& name) const { return m_files.filePath(name); }

    /// A fresh database, the windows, and the editor prepared for an add and shown.
    bool openForAdd(const QString& backend = QStringLiteral("sqlite"))
    {
        // Each call starts from a new database on the chosen backend, with the customer row in
        // place before the windows are built on it.
        m_dm = testutils::OpenedDataModule(backend);
        addCustomer(*m_dm, kCustomer);
        m_windows = std::make_unique<PictureWindows>(*m_dm);
        // The editor fields are set the way an add needs them: the customer, Adding mode, no
        // picture chosen, an empty description and a hidden view.
        editor()->customerId = kCustomer;
        // The start values are copied, changed and written back, so only today differs from what
        // was there.
        StartValues values = startValues();
        values.today = kToday;
        setStartValues(values);
        editor()->mode = PictureEditor::Mode::Adding;
        editor()->picturesChosen = 0;
        editor()->descriptionEdit->clear();
        editor()->pictureView->hide();
        // False when the editor could not be shown and activated; every test wraps the call in
        // QVERIFY.
        return showAndActivate(editor());
    }

    /// Opens `path` through the editor's open button, the dialog answering with it.
    void openFile(const QString& path)
    {
        // Replaces the file dialog, so the click receives path directly; an empty path stands for
        // a cancelled dialog, as the cancelled row of openFile_data uses.
        editor()->choosePictureFile = [path] { return path; };
        editor()->openFileButton->click();
    }

    // Row count of a table, used to show that a save stored nothing or exactly one more row.
    int count(const QString& table) { return scalar(*m_dm, QStringLiteral("select count(*) from ") + table).toInt(); }

    /// The picture stored for the record `id`.
    QImage storedPicture(qint64 id)
    {
        // Images rows point at their record through radif_info. A missing or undecodable blob
        // comes back as a null QImage instead of an empty optional.
        const QByteArray blob
            = scalar(*m_dm, QStringLiteral("select fldfile from Images where radif_info=%1").arg(id)).toByteArray();
        return PictureBlob::decode(blob).value_or(QImage());
    }

private slots:
    // Builds every sample file once, in the temporary folder, for all test functions and rows.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Red and blue pictures of different sizes, so middleColour can tell which file the view
        // shows after a second open.
        QVERIFY(colouredPicture(Qt::red, QSize(41, 29)).save(file(QStringLiteral("red.png"))));
        QVERIFY(colouredPicture(Qt::blue, QSize(33, 20)).save(file(QStringLiteral("blue.png"))));
        const QImage sample = colouredPicture(QColor(30, 140, 60), QSize(37, 23));
        // One sample per format Qt writes; QVERIFY2 names the format whose writer failed, for
        // instance when a format plugin is absent.
        for (const char* format : {"jpg", "bmp", "tiff", "webp"})
            QVERIFY2(sample.save(file(QStringLiteral("sample.") + QLatin1String(format))), format);
        // GIF and the photograph are copied from the test data, since Qt can read GIF but does not
        // write it.
        QVERIFY(QFile::copy(QStringLiteral(MORVANA_TEST_DATA_DIR "/pictures/seeding-64x36.gif"),
                            file(QStringLiteral("sample.gif"))));
        QVERIFY(QFile::copy(QStringLiteral(MORVANA_TEST_DATA_DIR "/pictures/seeding-480x270.jpg"),
                            file(QStringLiteral("photo.jpg"))));
        // A PNG under a JPEG name: the content decides.
        QVERIFY(QFile::copy(file(QStringLiteral("red.png")), file(QStringLiteral("png-named.jpg"))));

        // True only when the file opened and every byte was written.
        auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile out(file(name));
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        QVERIFY(write(QStringLiteral("text.png"), "this is not a picture\n"));
        QFile red(file(QStringLiteral("red.png")));
        QVERIFY(red.open(QIODevice::ReadOnly));
        // The first 60 bytes keep the 8-byte signature and the 25-byte header chunk, so the file
        // starts like a PNG but its picture data stops short.
        QVERIFY(write(QStringLiteral("truncated.png"), red.readAll().left(60)));
        QVERIFY(write(QStringLiteral("bomb.png"), decompressionBomb()));
    }

    // Runs after every test function and data row: the storage setting set by
    // uprightInBothStorageModes is cleared so later tests use the default, and the windows go
    // before the database they were built on.
    void cleanup()
    {
        Settings::SetValue(QStringLiteral("Pictures/Storage"), QString());
        m_windows.reset();
        m_dm.reset();
    }

    void layout()
    {
        QVERIFY(openForAdd());
        PictureEditor* e = editor();
        // Fixed sizes: editor 627 × 569, picture view 593 × 481, the height openFile expects a
        // fitted picture to fill.
        QCOMPARE(e->size(), QSize(627, 569));
        QCOMPARE(e->layoutDirection(), Qt::RightToLeft);
        QVERIFY(e->windowTitle().isEmpty());
        QCOMPARE(e->descriptionLabel->text(), QStringLiteral("توضيحات:"));
        QCOMPARE(e->descriptionEdit->width(), 345);
        QCOMPARE(e->pictureView->size(), QSize(593, 481));
        QCOMPARE(e->pictureView->contextMenu(), e->pictureMenu);
        QCOMPARE(e->pictureMenu->actions(),
                 (QList<QAction*>{e->saveAsFileAction, e->menuSeparator, e->fullScreenAction}));
        const QList<QToolButton*> buttons{e->openFileButton, e->saveButton, e->clearPictureButton, e->backButton};
        const QStringList tips{QStringLiteral("افزودن"), QStringLiteral("انتقال"), QStringLiteral("پاک کردن"),
                               QStringLiteral("بازگشت")};
        // Right to left: the label lies right of the description box, and each button lies left of
        // the one before, starting from the box, so the order runs open, save, clear, back
        // leftwards.
        int right = e->descriptionEdit->x();
        QVERIFY(e->descriptionLabel->x() > right);
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->toolTip(), tips[i]);
            QCOMPARE(buttons[i]->size(), QSize(41, 33));
            QVERIFY(buttons[i]->x() < right);
            QVERIFY(!buttons[i]->icon().isNull());
            right = buttons[i]->x();
        }
        // The description box has the focus when the editor shows.
        QVERIFY(QTest::qWaitFor([e] { return e->descriptionEdit->hasFocus(); }));
    }

    void openFile_data()
    {
        // Each row names a file in m_files and whether the editor should accept it.
        QTest::addColumn<QString>("name"); // empty: the dialog was cancelled
        QTest::addColumn<bool>("opens");
        QTest::newRow("PNG") << "red.png" << true;
        QTest::newRow("JPEG") << "sample.jpg" << true;
        QTest::newRow("BMP") << "sample.bmp" << true;
        QTest::newRow("GIF") << "sample.gif" << true;
        QTest::newRow("TIFF") << "sample.tiff" << true;
        QTest::newRow("WebP") << "sample.webp" << true;
        QTest::newRow("photograph") << "photo.jpg" << true;
        QTest::newRow("PNG under a JPEG name") << "png-named.jpg" << true;
        QTest::newRow("not a picture") << "text.png" << false;
        QTest::newRow("truncated") << "truncated.png" << false;
        QTest::newRow("decompression bomb") << "bomb.png" << false;
        QTest::newRow("missing file") << "missing.png" << false;
        QTest::newRow("cancelled") << "" << false;
    }
    void openFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        QVERIFY(openForAdd());
        // The view holds the picture of an earlier use while it is hidden.
        editor()->pictureView->setPicture(colouredPicture(Qt::gray));
        // Collects the message boxes shown while it lives, through shown and texts().
        MessageBoxes::Seam seam;
        openFile(name.isEmpty() ? QString() : file(name));

        if (opens) {
            QVERIFY(seam.shown.isEmpty());
            QCOMPARE(editor()->picturesChosen, 1);
            QVERIFY(!editor()->pictureView->isHidden());
            // The view's picture must match the file as QImage decodes it, including the PNG
            // stored under a JPEG name.
            QVERIFY(testutils::SamePixels(editor()->pictureView->picture(), QImage(file(name))));
            // Fitted: the whole height fills the view.
            QCOMPARE(editor()->pictureView->shownSize().height(), 481);
            return;
        }
        // A cancel shows nothing; every other failure shows kCannotOpen exactly once and leaves
        // the count at 0.
        QCOMPARE(seam.texts(), name.isEmpty() ? QStringList() : QStringList{kCannotOpen});
        QCOMPARE(editor()->picturesChosen, 0);
        QVERIFY(editor()->pictureView->isHidden());
        QCOMPARE(middleColour(editor()->pictureView), QColor(Qt::gray));
    }

    void openDialogStartsWhereAPictureWasOpenedLast()
    {
        // The dialogs' remembered folders are removed from the settings file first, so the first
        // dialog has to start in the pictures location.
        QSettings(Settings::Path(), QSettings::IniFormat).remove(QStringLiteral("Dialogs"));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        QVERIFY(openForAdd());
        // The real dialog, answered from inside its own loop: the folder it shows, then the
        // file chosen (none: cancelled).
        auto openThroughDialog = [this](const QString& chosen) {
            // shown keeps the folder of the first dialog seen; answered keeps the path from being
            // typed twice into a dialog that is still closing.
            QString shown;
            QFileDialog* answered = nullptr;
            // click() blocks in the dialog's own event loop, so this timer, ticking every 10 ms,
            // is what finds and answers the dialog; it stops when the lambda returns.
            QTimer poll;
            connect(&poll, &QTimer::timeout, &poll, [&] {
                // Looked for among the visible windows: which window is active is up to the
                // platform, and the offscreen one may not have activated the dialog yet.
                QFileDialog* dialog = nullptr;
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* candidate = qobject_cast<QFileDialog*>(window); candidate && candidate->isVisible())
                        dialog = candidate;
                if (!dialog)
                    return;
                // Only the first sighting counts, the folder the dialog opened in, before a typed
                // path can change what it shows.
                if (shown.isEmpty())
                    shown = dialog->directory().absolutePath();
                if (chosen.isEmpty()) {
                    dialog->reject();
                } else {
                    // Typed into its file-name box as a whole path and confirmed with Enter, as a
                    // user may do: that does not wait for the folder, which is read in the background.
                    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    // When the file-name box is not found the tick does nothing and a later tick
                    // tries again.
                    if (!name || answered == dialog)
                        return;
                    answered = dialog;
                    name->setText(chosen);
                    QTest::keyClick(name, Qt::Key_Return);
                }
            });
            poll.start(10);
            // Returns only after the dialog has closed, by which time shown has been filled in.
            editor()->openFileButton->click();
            return shown;
        };
        // The first dialog starts in the pictures location, later ones where a picture was last
        // opened, here the temporary folder; the cancel in between leaves that unchanged.
        QCOMPARE(openThroughDialog(file(QStringLiteral("red.png"))), pictures);
        QCOMPARE(editor()->picturesChosen, 1);
        QCOMPARE(openThroughDialog(QString()), m_files.path());
        QCOMPARE(editor()->picturesChosen, 1); // a cancel changes nothing, not the remembered folder either
        QCOMPARE(openThroughDialog(file(QStringLiteral("blue.png"))), m_files.path());
        QCOMPARE(editor()->picturesChosen, 2);
    }

    // A second open replaces the shown picture and counts 2; clear sets the count to 0 and hides
    // the view but keeps the description.
    void twoFilesThenClear()
    {
        QVERIFY(openForAdd());
        editor()->descriptionEdit->setText(QStringLiteral("عروسی"));
        openFile(file(QStringLiteral("red.png")));
        openFile(file(QStringLiteral("blue.png")));
        QCOMPARE(editor()->picturesChosen, 2);
        QCOMPARE(middleColour(editor()->pictureView), QColor(Qt::blue));

        editor()->clearPictureButton->click();
        QCOMPARE(editor()->picturesChosen, 0);
        QVERIFY(editor()->pictureView->isHidden());
        QCOMPARE(editor()->descriptionEdit->text(), QStringLiteral("عروسی"));
    }

    // The rows fix the order of the checks: a blank description wins over a missing picture, and
    // 51 characters win over a missing picture too. focusToBox says whether the failed check moves
    // the focus to the description box, as only the description checks do.
    void saveChecks_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("steps"); // "open" a file, "clear"
        QTest::addColumn<QString>("message"); // empty: stored
        QTest::addColumn<bool>("focusToBox");
        // 50 copies of one Arabic letter, one character each, so the text sits exactly at the
        // limit and "x" makes 51.
        const QString fifty = QString(50, QChar(0x0628));
        QTest::newRow("blank description, no picture") << "   " << QStringList{} << kNoDescription << true;
        QTest::newRow("blank description, picture") << "\t " << QStringList{"open"} << kNoDescription << true;
        QTest::newRow("51 characters") << fifty + "x" << QStringList{"open"} << kTooLong << true;
        QTest::newRow("51 characters, no picture") << fifty + "x" << QStringList{} << kTooLong << true;
        QTest::newRow("no picture") << "x" << QStringList{} << kNoPicture << false;
        QTest::newRow("opened, then cleared") << "x" << QStringList{"open", "clear"} << kNoPicture << false;
        QTest::newRow("cleared, then opened") << "x" << QStringList{"open", "clear", "open"} << "" << false;
        // 54 characters as typed, 50 once the blanks are trimmed, so the limit applies to the
        // trimmed text.
        QTest::newRow("50 characters and blanks") << "  " + fifty + "  " << QStringList{"open"} << "" << false;
    }
    void saveChecks()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, steps);
        QFETCH(QString, message);
        QFETCH(bool, focusToBox);
        QVERIFY(openForAdd());
        editor()->descriptionEdit->setText(description);
        for (const QString& step : steps) {
            if (step == QLatin1String("open"))
                openFile(file(QStringLiteral("red.png")));
            else
                editor()->clearPictureButton->click();
        }
        // Focus is put on the back button first, so focusToBox can tell whether the check moved
        // it.
        editor()->backButton->setFocus();
        MessageBoxes::Seam seam;
        editor()->saveButton->click();

        // A passing save closes the editor and stores one row in each table.
        if (message.isEmpty()) {
            QVERIFY(seam.shown.isEmpty());
            QVERIFY(!editor()->isVisible());
            QCOMPARE(count(QStringLiteral("Image_info")), 1);
            QCOMPARE(count(QStringLiteral("Images")), 1);
            return;
        }
        QCOMPARE(seam.texts(), QStringList{message});
        QCOMPARE(seam.shown[0].kind, MessageBoxes::Kind::Notice);
        QVERIFY(editor()->isVisible());
        QCOMPARE(editor()->descriptionEdit->hasFocus(), focusToBox);
        QCOMPARE(count(QStringLiteral("Image_info")), 0);
        QCOMPARE(count(QStringLiteral("Images")), 0);
    }

    // 16 rows: two storage modes, each with the orientation values 1 to 8 given to oriented::jpeg.
    void uprightInBothStorageModes_data()
    {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<int>("orientation");
        for (const char* storage : {"raster", "original"})
            for (int o = 1; o <= 8; ++o)
                QTest::addRow("%s, orientation %d", storage, o) << QString::fromLatin1(storage) << o;
    }

    void uprightInBothStorageModes()
    {
        QFETCH(QString, storage);
        QFETCH(int, orientation);
        QVERIFY(openForAdd());
        // Set after openForAdd and before the save reads it; cleanup clears it again.
        Settings::SetValue(QStringLiteral("Pictures/Storage"), storage);
        const QByteArray photo = oriented::jpeg(orientation);
        const QString path = file(QStringLiteral("oriented-%1.jpg").arg(orientation));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(photo);
        }
        editor()->descriptionEdit->setText(QStringLiteral("پرتره"));
        openFile(path);
        QVERIFY(oriented::looksUpright(editor()->pictureView->picture()));
        MessageBoxes::Seam seam;
        editor()->saveButton->click();
        QVERIFY(seam.shown.isEmpty());

        // The database is new, so the highest id is the record just added.
        const qint64 id = scalar(*m_dm, QStringLiteral("select max(id) from Image_info")).toLongLong();
        const QByteArray blob
            = scalar(*m_dm, QStringLiteral("select fldfile from Images where radif_info=%1").arg(id)).toByteArray();
        // Raster: the turned picture is stored. Original: the file as it was, turned on reading.
        QVERIFY(oriented::looksUpright(PictureBlob::decode(blob).value_or(QImage())));
        // In original mode the blob also carries the file's exact bytes; in raster mode
        // originalFile gives nothing, which value_or turns into an empty array.
        QCOMPARE(PictureBlob::originalFile(blob).value_or(QByteArray()),
                 storage == QLatin1String("original") ? photo : QByteArray());
    }

    void add_data() { testutils::AddBackendRows(); }
    void add()
    {
        QFETCH(QString, backend);
        QVERIFY(openForAdd(backend));
        // The customer has many records already; the list is open and not yet read to its end.
        const qint64 older = addRecord(*m_dm, kCustomer, QStringLiteral("1400/01/01"), QStringLiteral("قديمي"),
                                       colouredPicture(Qt::red));
        // With older that makes 300 records for the customer before the add; the record under
        // kCustomer + 1 below must stay out of the list.
        for (int i = 0; i < 299; ++i)
            m_dm->Execute(QStringLiteral("insert into Image_info (Radif_customer, DDate, Description) "
                                         "values (%1, '1400/01/02', 'n%2')")
                              .arg(kCustomer)
                              .arg(i));
        addRecord(*m_dm, kCustomer + 1, QStringLiteral("1400/01/01"), QStringLiteral("other"),
                  colouredPicture(Qt::red));
        // The list is opened on the customer's records in id order before the add, so the test can
        // check that the add reloads it.
        m_windows->pictures->records()->SetSql(
            QStringLiteral("select * from Image_info where radif_customer=:P1 Order By id"));
        m_windows->pictures->records()->ParamInt(QStringLiteral("P1"), kCustomer);
        m_windows->pictures->records()->Open();
        const int recordsBefore = count(QStringLiteral("Image_info"));
        const int picturesBefore = count(QStringLiteral("Images"));

        // Added through the pictures window, which opens the editor and reloads its list.
        editor()->hide();
        m_windows->pictures->customerId = kCustomer;
        bool saved = false;
        // The lambda runs while the editor is open modally from the click below; the scope guard
        // presses back if a check inside left it open, so that click can return.
        whenModal(editor(), [&] {
            const auto close = qScopeGuard([this] {
                if (editor()->isVisible())
                    editor()->backButton->click();
            });
            // Blanks around the text must be trimmed before storing, as the Description check
            // below expects.
            editor()->descriptionEdit->setText(QStringLiteral("  عکس عروسی "));
            openFile(file(QStringLiteral("photo.jpg")));
            MessageBoxes::Seam seam;
            editor()->saveButton->click();
            saved = seam.shown.isEmpty() && !editor()->isVisible();
        });
        // Blocks until the editor closes; saved records that the lambda saw no message and the
        // editor closed on save.
        m_windows->pictures->newPictureButton->click();
        QVERIFY(saved);
        QVERIFY(!editor()->isVisible());

        QCOMPARE(count(QStringLiteral("Image_info")), recordsBefore + 1);
        QCOMPARE(count(QStringLiteral("Images")), picturesBefore + 1);
        const qint64 id = scalar(*m_dm, QStringLiteral("select max(id) from Image_info")).toLongLong();
        const QString where = QStringLiteral(" from Image_info where id=%1").arg(id);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select Radif_customer") + where).toInt(), kCustomer);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select DDate") + where).toString(), kToday);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select Description") + where).toString(), QStringLiteral("عکس عروسی"));
        QVERIFY(testutils::SamePixels(storedPicture(id), QImage(file(QStringLiteral("photo.jpg")))));

        // The list: the customer's records in id order, the new one current.
        Dataset* list = m_windows->pictures->records();
        // 301 ids: the 300 earlier records plus the new one, which comes last and is current, so
        // the reload read the list to its end.
        const QList<qint64> listed = ids(list);
        QCOMPARE(listed.size(), 301);
        QCOMPARE(listed.first(), older);
        QCOMPARE(listed.last(), id);
        QVERIFY(std::is_sorted(listed.begin(), listed.end()));
        QCOMPARE(list->RecNo(), 301);
    }

    // Two rows per backend: a save with the picture unchanged, and a save after clearing it and
    // opening blue.png.
    void edit_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("newPicture"); // clear, then open another file
        QStringList backends{QStringLiteral("sqlite")};
        if (testutils::PostgresAvailable())
            backends << QStringLiteral("postgresql");
        for (const QString& backend : backends) {
            QTest::addRow("%s: saved unchanged", qPrintable(backend)) << backend << false;
            QTest::addRow("%s: another picture", qPrintable(backend)) << backend << true;
        }
    }
    void edit()
    {
        QFETCH(QString, backend);
        QFETCH(bool, newPicture);
        QVERIFY(openForAdd(backend));
        const QImage red = colouredPicture(Qt::red);
        // A second record with the same picture, which the edit must leave alone.
        const qint64 other = addRecord(*m_dm, kCustomer, QStringLiteral("1390/01/01"), QStringLiteral("ديگر"), red);
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1390/01/01"), QStringLiteral("قديم"), red);
        // Prepared as the pictures window does it.
        editor()->recordId = id;
        editor()->descriptionEdit->setText(QStringLiteral("قديم"));
        QVERIFY(editor()->pictureView->loadFromBlob(PictureBlob::encode(red)));
        editor()->pictureView->show();
        editor()->mode = PictureEditor::Mode::Editing;
        editor()->picturesChosen = 1;

        if (newPicture) {
            editor()->clearPictureButton->click();
            openFile(file(QStringLiteral("blue.png")));
        }
        editor()->descriptionEdit->setText(QStringLiteral(" جديد "));
        MessageBoxes::Seam seam;
        editor()->saveButton->click();
        QVERIFY(seam.shown.isEmpty());
        QVERIFY(!editor()->isVisible());

        // Re-dated to today, described anew, the picture written again.
        const QString where = QStringLiteral(" from Image_info where id=%1").arg(id);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select DDate") + where).toString(), kToday);
        QCOMPARE(scalar(*m_dm, QStringLiteral("select Description") + where).toString(), QStringLiteral("جديد"));
        // Saving unchanged writes the red picture back; after a new open, the blue file's pixels
        // are stored.
        QVERIFY(testutils::SamePixels(storedPicture(id), newPicture ? QImage(file(QStringLiteral("blue.png"))) : red));
        // Still two rows each: an edit updates the record in place and adds nothing.
        QCOMPARE(count(QStringLiteral("Image_info")), 2);
        QCOMPARE(count(QStringLiteral("Images")), 2);
        // The other record is untouched.
        QCOMPARE(scalar(*m_dm, QStringLiteral("select Description from Image_info where id=%1").arg(other)).toString(),
                 QStringLiteral("ديگر"));
        QVERIFY(testutils::SamePixels(storedPicture(other), red));
    }

    /// Opened through its entry point on what it edits (the record, its description and its
    /// picture), the editor shows them and tells its caller how it was left.
    void editOutcome_data()
    {
        // Three rows per available backend, each with the Outcome expected from showForEdit.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("outcome");
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::addRow("%s: back", qPrintable(backend))
                << backend << "back" << int(PictureEditor::Outcome::Cancelled);
            QTest::addRow("%s: saved", qPrintable(backend)) << backend << "save" << int(PictureEditor::Outcome::Saved);
            QTest::addRow("%s: deleted elsewhere", qPrintable(backend))
                << backend << "delete" << int(PictureEditor::Outcome::RecordGone);
        }
    }
    void editOutcome()
    {
        QFETCH(QString, backend);
        QFETCH(QString, action);
        QFETCH(int, outcome);
        QVERIFY(openForAdd(backend));
        // Hidden, so showForEdit can show it modally and the lambda runs inside that.
        editor()->hide();
        const QByteArray red = PictureBlob::encode(colouredPicture(Qt::red));
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1390/01/01"), QStringLiteral("قديم"), red);
        // Filled inside the modal run, because showForEdit returns only after the editor has
        // closed.
        QString shownDescription;
        QColor shownColour;
        bool editing = false;
        whenModal(editor(), [&] {
            shownDescription = editor()->descriptionEdit->text();
            shownColour = middleColour(editor()->pictureView);
            editing = editor()->mode == PictureEditor::Mode::Editing && editor()->recordId == id
                && editor()->picturesChosen == 1;
            MessageBoxes::Seam seam;
            if (action == QLatin1String("back")) {
                editor()->backButton->click();
                return;
            }
            editor()->descriptionEdit->setText(QStringLiteral("جديد"));
            // Deleted between opening and saving, the way another workstation would, so the save
            // finds no record.
            if (action == QLatin1String("delete"))
                m_dm->Execute(QStringLiteral("delete from Image_info where id=%1").arg(id));
            editor()->saveButton->click();
            if (editor()->isVisible())
                editor()->backButton->click(); // keeps a failing test from hanging
        });
        // The description passed with blanks must be shown trimmed, as shownDescription is checked
        // below.
        const PictureEditor::Outcome got = editor()->showForEdit(id, QStringLiteral(" قديم "), red);
        QCOMPARE(int(got), outcome);
        QCOMPARE(shownDescription, QStringLiteral("قديم"));
        QCOMPARE(shownColour, QColor(Qt::red));
        QVERIFY(editing);
        // After a delete the query has no row, and the null value gives an empty string, matching
        // QString().
        const QVariant stored = scalar(*m_dm, QStringLiteral("select Description from Image_info where id=%1").arg(id));
        QCOMPARE(stored.toString(),
                 action == QLatin1String("save")       ? QStringLiteral("جديد")
                     : action == QLatin1String("back") ? QStringLiteral("قديم")
                                                       : QString());
    }

    /// An edit writes the record and its picture together or not at all, and says so when the
    /// record was deleted on another workstation meanwhile.
    void editStoresAllOrNothing_data()
    {
        // Two rows per available backend: the record deleted meanwhile, and the picture's table
        // missing when the save writes.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("message");
        for (const QString& backend : testutils::AvailableBackends()) {
            QTest::addRow("%s: record deleted elsewhere", qPrintable(backend))
                << backend << "delete" << QStringLiteral("این تصویر در این فاصله از رایانه دیگری حذف شده است");
            QTest::addRow("%s: picture not written", qPrintable(backend)) << backend << "picture fails" << kSaveFailed;
        }
    }
    void editStoresAllOrNothing()
    {
        QFETCH(QString, backend);
        QFETCH(QString, meanwhile);
        QFETCH(QString, message);
        QVERIFY(openForAdd(backend));
        const QImage red = colouredPicture(Qt::red);
        const qint64 id = addRecord(*m_dm, kCustomer, QStringLiteral("1390/01/01"), QStringLiteral("قديم"), red);
        // recordGone is cleared here, since it is set directly rather than by the editor's entry
        // point.
        editor()->recordId = id;
        editor()->recordGone = false;
        editor()->descriptionEdit->setText(QStringLiteral("جديد"));
        QVERIFY(editor()->pictureView->loadFromBlob(PictureBlob::encode(red)));
        editor()->pictureView->show();
        editor()->mode = PictureEditor::Mode::Editing;
        editor()->picturesChosen = 1;
        openFile(file(QStringLiteral("blue.png")));
        const bool deleted = meanwhile == QLatin1String("delete");
        if (deleted) {
            // Both rows deleted, the picture's first, so the record is gone entirely.
            m_dm->Execute(QStringLiteral("delete from Images where radif_info=%1").arg(id));
            m_dm->Execute(QStringLiteral("delete from Image_info where id=%1").arg(id));
        } else {
            // With Images renamed, the picture write cannot find its table; it is renamed back
            // right after the click so the checks below can read it.
            m_dm->Execute(QStringLiteral("ALTER TABLE Images RENAME TO Images_away"));
        }
        MessageBoxes::Seam seam;
        editor()->saveButton->click();
        if (!deleted)
            m_dm->Execute(QStringLiteral("ALTER TABLE Images_away RENAME TO Images"));
        QCOMPARE(seam.texts(), QStringList{message});
        // Set only when the record vanished, not when the write failed.
        QCOMPARE(editor()->recordGone, deleted);
        // Never closed as saved: a gone record closes the editor, a failure keeps it open.
        QCOMPARE(editor()->isVisible(), !deleted);
        if (deleted)
            QCOMPARE(editor()->result(), int(QDialog::Rejected));
        // Nothing of the edit was stored, not even half of it.
        QCOMPARE(count(QStringLiteral("Image_info")), deleted ? 0 : 1);
        QCOMPARE(count(QStringLiteral("Images")), deleted ? 0 : 1);
        if (!deleted) {
            QCOMPARE(scalar(*m_dm, QStringLiteral("select Description from Image_info where id=%1").arg(id)).toString(),
                     QStringLiteral("قديم"));
            QVERIFY(testutils::SamePixels(storedPicture(id), red));
        }
    }

    void failureBetweenInsertsLeavesNothing_data() { testutils::AddBackendRows(); }
    void failureBetweenInsertsLeavesNothing()
    {
        QFETCH(QString, backend);
        QVERIFY(openForAdd(backend));
        const qint64 older = addRecord(*m_dm, kCustomer, QStringLiteral("1400/01/01"), QStringLiteral("قديمي"),
                                       colouredPicture(Qt::red));
        // The pictures window's list is loaded for the customer and holds only older before the
        // add.
        PictureRecords(*m_dm).loadList(*m_windows->pictures->records(), kCustomer);
        // Added through the pictures window, which opens the editor and reloads its list.
        editor()->hide();
        m_windows->pictures->customerId = kCustomer;
        bool retried = false;
        whenModal(editor(), [&] {
            const auto close = qScopeGuard([this] {
                if (editor()->isVisible())
                    editor()->backButton->click();
            });
            editor()->descriptionEdit->setText(QStringLiteral("عروسی"));
            openFile(file(QStringLiteral("blue.png")));

            // The pictures' table is away: the record's row goes in, its picture's row fails.
            m_dm->Execute(QStringLiteral("ALTER TABLE Images RENAME TO Images_away"));
            MessageBoxes::Seam seam;
            editor()->saveButton->click();
            m_dm->Execute(QStringLiteral("ALTER TABLE Images_away RENAME TO Images"));
            QCOMPARE(seam.texts(), QStringList{kSaveFailed});
            // The editor stays open with its description and picture; nothing was stored, and the
            // pictures window's list is as it was.
            QVERIFY(editor()->isVisible());
            QCOMPARE(editor()->descriptionEdit->text(), QStringLiteral("عروسی"));
            QCOMPARE(editor()->picturesChosen, 1);
            QCOMPARE(count(QStringLiteral("Image_info")), 1);
            QCOMPARE(count(QStringLiteral("Images")), 1);
            // The failed add must not have reloaded the list with a new id.
            QCOMPARE(ids(m_windows->pictures->records()), QList<qint64>{older});

            // Trying again stores exactly one record with its picture.
            seam.clear();
            editor()->saveButton->click();
            QVERIFY(seam.shown.isEmpty());
            retried = true;
        });
        // Blocks until the editor closes; retried shows the lambda reached the second save.
        m_windows->pictures->newPictureButton->click();
        QVERIFY(retried);
        QCOMPARE(count(QStringLiteral("Image_info")), 2);
        QCOMPARE(count(QStringLiteral("Images")), 2);
        const QList<qint64> listed = ids(m_windows->pictures->records());
        QCOMPARE(listed.size(), 2);
        // The last listed id is the new record, and its stored picture is the blue file.
        QVERIFY(testutils::SamePixels(storedPicture(listed.last()), QImage(file(QStringLiteral("blue.png")))));
    }

    // Back closes the editor without storing the opened picture and without any message.
    void backStoresNothing()
    {
        QVERIFY(openForAdd());
        editor()->descriptionEdit->setText(QStringLiteral("عروسی"));
        openFile(file(QStringLiteral("red.png")));
        MessageBoxes::Seam seam;
        editor()->backButton->click();
        QVERIFY(!editor()->isVisible());
        QVERIFY(seam.shown.isEmpty());
        QCOMPARE(count(QStringLiteral("Image_info")), 0);
        QCOMPARE(count(QStringLiteral("Images")), 0);
    }

    void fullScreenAndExport()
    {
        QVERIFY(openForAdd());
        openFile(file(QStringLiteral("photo.jpg")));
        const QImage shown = editor()->pictureView->picture();

        bool same = false;
        // Runs while the full-screen window is modal; reject closes it so trigger can return.
        whenModal(fullScreenWindow, [&] {
            same = testutils::SamePixels(fullScreenWindow->pictureView->picture(), shown);
            fullScreenWindow->reject();
        });
        editor()->fullScreenAction->trigger();
        QVERIFY(same);

        // Export takes what the editor shows, stored or not.
        PictureExport::SaveDialogSeam dialog;
        dialog.answers << file(QStringLiteral("exported.png"));
        editor()->saveAsFileAction->trigger();
        QVERIFY(testutils::SamePixels(QImage(file(QStringLiteral("exported.png"))), shown));
        // Nothing was stored: export writes only the file.
        QCOMPARE(count(QStringLiteral("Image_info")), 0);
    }
};

MORVANA_TEST_MAIN(TestPictureEditor)
#include "test_pictureeditor.moc"
