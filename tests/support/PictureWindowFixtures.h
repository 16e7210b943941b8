#pragma once
// Helpers shared by the tests of the pictures window and the picture editor: the four picture
// windows as the program creates them, picture records stored straight into the database,
// picture files on disk, and acting inside a modal window.

#include "data/DataModule.h"
#include "pictures/PictureBlob.h"
#include "pictures/PictureView.h"
#include "pictures/PictureEditor.h"
#include "pictures/FullScreenWindow.h"
#include "pictures/GalleryWindow.h"
#include "pictures/PicturesWindow.h"
#include "testutils.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace fixtures {

/// The picture windows working on `database`, created in the program's order and installed as the
/// globals.
struct PictureWindows {
    std::unique_ptr<PictureEditor> editor;
    std::unique_ptr<FullScreenWindow> fullScreen;
    std::unique_ptr<GalleryWindow> gallery;
    std::unique_ptr<PicturesWindow> pictures;

    explicit PictureWindows(DataModule& database)
        : editor(std::make_unique<PictureEditor>(database))
        , fullScreen(std::make_unique<FullScreenWindow>())
        , gallery(std::make_unique<GalleryWindow>(database))
        , pictures(std::make_unique<PicturesWindow>(database))
    {
        pictureEditor = editor.get();
        fullScreenWindow = fullScreen.get();
        galleryWindow = gallery.get();
        picturesWindow = pictures.get();
    }
    ~PictureWindows()
    {
        pictureEditor = nullptr;
        fullScreenWindow = nullptr;
        galleryWindow = nullptr;
        picturesWindow = nullptr;
    }
};

/// A picture of one colour, with a darker first column so that a mirrored or shifted copy shows.
inline QImage colouredPicture(QColor colour, QSize size = QSize(40, 30))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    for (int y = 0; y < size.height(); ++y)
        picture.setPixelColor(0, y, colour.darker(200));
    return picture;
}

/// The colour in the middle of the picture a view holds (invalid when it holds none).
inline QColor middleColour(const PictureView* view)
{
    const QImage& picture = view->picture();
    if (picture.isNull())
        return {};
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

/// Stores a customer with the chosen id: the program adds pictures only for a stored customer.
inline void addCustomer(DataModule& dm, qint64 id)
{
    const QString overriding
        = dm.Driver().Kind() == QLatin1String("postgresql") ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString();
    dm.Execute(QStringLiteral("INSERT INTO Customer (id, name, family, nf, phone, mobail)%1 "
                              "VALUES (%2, 'n', 'f', 'n f', '1', 'x%2')")
                   .arg(overriding)
                   .arg(id));
}

/// Stores a picture record of `customer` with the blob of its picture, straight through the table
/// datasets. Returns the record's id.
inline qint64 addRecord(DataModule& dm, qint64 customer, const QString& date, const QString& description,
                        const QByteArray& blob)
{
    dm.Table_imageinfo->Append();
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("Radif_customer"), customer);
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("DDate"), date);
    dm.Table_imageinfo->SetFieldValue(QStringLiteral("Description"), description);
    dm.Table_imageinfo->Post();
    qint64 id = 0;
    {
        // The statement ends before the next write: an SQLite statement left open keeps its read
        // snapshot, and a write after the background preview pass committed would then be refused.
        QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
        query.exec(QStringLiteral("select max(id) from Image_info"));
        query.next();
        id = query.value(0).toLongLong();
    }
    dm.Table_Images->Append();
    dm.Table_Images->SetFieldValue(QStringLiteral("radif_info"), id);
    dm.Table_Images->SetFieldValue(QStringLiteral("fldfile"), blob);
    dm.Table_Images->Post();
    return id;
}

/// The same for a picture, kept as its raster.
inline qint64 addRecord(DataModule& dm, qint64 customer, const QString& date, const QString& description,
                        const QImage& picture)
{
    return addRecord(dm, customer, date, description, PictureBlob::encode(picture));
}

/// The first value of a one-value query (for counts and single fields).
inline QVariant scalar(DataModule& dm, const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0);
}

using testutils::currentId;
using testutils::ids;

/// Runs `action` once `dialog` is the active modal window (see testutils::whenModal).
inline QPointer<QTimer> whenModal(QDialog* dialog, std::function<void()> action)
{
    return testutils::whenModal(dialog, std::move(action));
}

/// Shows a window as a modeless one and waits until its activation has run.
inline bool showAndActivate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace fixtures
