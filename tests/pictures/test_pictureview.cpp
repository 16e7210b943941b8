// The picture view: loading, fitting, natural size, drawing, the context menu; and the scaling
// it draws with.
#include "pictures/BoundedDecode.h"
#include "pictures/DecodeBounds.h"
#include "pictures/PictureBlob.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureScaling.h"
#include "pictures/PictureView.h"
#include "HostilePictures.h"
#include "OrientedPhoto.h"
#include "testutils.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QString testData(const QString& name)
{
    return testutils::TestDataPath(name);
}

QString samplePhoto()
{
    return testData(QStringLiteral("pictures/seeding-480x270.jpg"));
}

QImage filled(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

/// Left half red, right half blue.
QImage halves(int width, int height)
{
    QImage picture = filled(width, height, Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    return picture;
}

/// Largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

/// Mean difference of the channels between two pictures of the same size.
double meanDifference(const QImage& a, const QImage& b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return double(sum) / (3.0 * a.width() * a.height());
}

/// A photograph of `size` (the sample enlarged), as a camera holding it with `orientation` writes it.
QByteArray photoJpeg(QSize size, int orientation)
{
    const QImage upright = QImage(samplePhoto())
                               .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);
    return oriented::jpeg(orientation, upright);
}

/// What the view shows, as a picture.
QImage shown(PictureView& view)
{
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPictureView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fitRule_data();
    void fitRule();
    void zoomStaysForTheNextPicture();
    void fittedDrawing();
    void naturalSize();
    void blobs();
    void damagedBlobLeavesPicture();
    void hostilePicturesKeepTheWindowAnswering_data();
    void hostilePicturesKeepTheWindowAnswering();
    void reducedDecodeLooksTheSame_data();
    void reducedDecodeLooksTheSame();
    void wholePictureWhenNeeded();
    void files();
    void clearShowsBackground();
    void contextMenu();

    void scaling_data();
    void scaling();

private:
    PictureView* m_view = nullptr;
    QTemporaryDir m_dir;
};

void TestPictureView::init()
{
    m_view = new PictureView;
    m_view->resize(361, 310); // the pictures window's preview
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestPictureView::cleanup()
{
    BoundedDecode::setDeadline(BoundedDecode::kDeadline);
    delete m_view;
    m_view = nullptr;
}

void TestPictureView::fitRule_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("expected");
    // The height fit stays: the whole height fills the view, the width follows the same scale.
    QTest::newRow("wide runs past the sides") << QSize(1200, 300) << QSize(1240, 310);
    QTest::newRow("tall") << QSize(300, 1200) << QSize(78, 310);
    QTest::newRow("small is enlarged") << QSize(50, 40) << QSize(388, 310);
    QTest::newRow("view's own size") << QSize(361, 310) << QSize(361, 310);
    QTest::newRow("2x2 is fitted") << QSize(2, 2) << QSize(310, 310);
    // Under 2 pixels in a side: not scaled (the fresh view's natural size stays).
    QTest::newRow("1 wide") << QSize(1, 100) << QSize(1, 100);
    QTest::newRow("1 high") << QSize(100, 1) << QSize(100, 1);
}

void TestPictureView::fitRule()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, expected);
    m_view->setPicture(filled(picture.width(), picture.height(), Qt::green));
    m_view->fitToWidth();
    m_view->fitToHeight();
    QCOMPARE(m_view->shownSize(), expected);

    // The same through the one-call form, on a fresh view.
    PictureView other;
    other.resize(361, 310);
    other.setPicture(filled(picture.width(), picture.height(), Qt::green));
    other.fitWidthThenHeight();
    QCOMPARE(other.shownSize(), expected);
}

void TestPictureView::zoomStaysForTheNextPicture()
{
    m_view->setPicture(filled(600, 300, Qt::green));
    m_view->fitWidthThenHeight();
    const double zoom = m_view->zoom();
    QCOMPARE(zoom, 310.0 / 300.0);

    // A record loaded without fitting is shown at the zoom the last picture was fitted to.
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(filled(1000, 1000, Qt::blue))));
    QCOMPARE(m_view->zoom(), zoom);
    QCOMPARE(m_view->shownSize(), QSize(1033, 1033));

    // A picture too small to fit keeps the zoom too.
    m_view->setPicture(filled(1, 50, Qt::blue));
    m_view->fitWidthThenHeight();
    QCOMPARE(m_view->zoom(), zoom);
}

void TestPictureView::fittedDrawing()
{
    const QColor background = m_view->palette().color(QPalette::Button);

    // Wide: centred, the middle shown, no grey at the sides and no scroll bars.
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(halves(600, 300))));
    m_view->fitWidthThenHeight();
    QImage screen = shown(*m_view);
    QCOMPARE(screen.size(), QSize(361, 310));
    QCOMPARE(QColor(screen.pixel(5, 155)), QColor(Qt::red));
    QCOMPARE(QColor(screen.pixel(355, 155)), QColor(Qt::blue));
    QCOMPARE(QColor(screen.pixel(5, 0)), QColor(Qt::red));
    QCOMPARE(QColor(screen.pixel(5, 309)), QColor(Qt::red));
    QVERIFY(!m_view->horizontalScrollBar()->isVisible());
    QVERIFY(!m_view->verticalScrollBar()->isVisible());

    // Tall: grey on both sides.
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(halves(100, 400))));
    m_view->fitWidthThenHeight();
    screen = shown(*m_view);
    QCOMPARE(QColor(screen.pixel(5, 155)), background);
    QCOMPARE(QColor(screen.pixel(355, 155)), background);
    QCOMPARE(QColor(screen.pixel(170, 155)), QColor(Qt::red));
    QCOMPARE(QColor(screen.pixel(190, 155)), QColor(Qt::blue));

    // Enlarged: a small picture fills the height.
    m_view->setPicture(filled(20, 20, Qt::green));
    m_view->fitWidthThenHeight();
    screen = shown(*m_view);
    QCOMPARE(QColor(screen.pixel(180, 2)), QColor(Qt::green));
    QCOMPARE(QColor(screen.pixel(180, 307)), QColor(Qt::green));
    QCOMPARE(QColor(screen.pixel(5, 155)), background);
}

void TestPictureView::naturalSize()
{
    const QColor background = m_view->palette().color(QPalette::Button);
    m_view->setPicture(halves(800, 600));
    m_view->fitWidthThenHeight();
    m_view->showNaturalSize();
    QCOMPARE(m_view->zoom(), 1.0);
    QCOMPARE(m_view->shownSize(), QSize(800, 600));
    // Larger than the view: scrollable, top-left corner first.
    QVERIFY(m_view->horizontalScrollBar()->maximum() > 0);
    QVERIFY(m_view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(QColor(shown(*m_view).pixel(2, 2)), QColor(Qt::red));
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->maximum());
    const QImage scrolled = shown(*m_view);
    QCOMPARE(QColor(scrolled.pixel(2, 2)), QColor(Qt::blue));

    // Smaller than the view: not enlarged, centred on the background, nothing to scroll.
    m_view->setPicture(filled(100, 80, Qt::green));
    QCOMPARE(m_view->shownSize(), QSize(100, 80));
    QCOMPARE(m_view->horizontalScrollBar()->maximum(), 0);
    const QImage screen = shown(*m_view);
    QCOMPARE(QColor(screen.pixel(180, 155)), QColor(Qt::green));
    QCOMPARE(QColor(screen.pixel(120, 155)), background);
    QCOMPARE(QColor(screen.pixel(180, 110)), background);
}

void TestPictureView::blobs()
{
    const QImage photo(samplePhoto());
    QVERIFY(!photo.isNull());
    QSignalSpy changed(m_view, &PictureView::pictureChanged);
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(photo)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_view->picture().convertToFormat(QImage::Format_RGB32), photo.convertToFormat(QImage::Format_RGB32));

    // Written from the view and read back into another: the same pixels.
    PictureView other;
    QVERIFY(other.loadFromBlob(m_view->toBlob()));
    QCOMPARE(other.picture().convertToFormat(QImage::Format_RGB32), photo.convertToFormat(QImage::Format_RGB32));

    // An empty view writes the blob of an empty view, which clears a view it is loaded into.
    PictureView empty;
    QVERIFY(other.loadFromBlob(empty.toBlob()));
    QVERIFY(!other.hasPicture());
}

void TestPictureView::damagedBlobLeavesPicture()
{
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(halves(64, 48))));
    m_view->fitWidthThenHeight();
    const qint64 key = m_view->picture().cacheKey();
    const QImage before = shown(*m_view);
    QSignalSpy changed(m_view, &PictureView::pictureChanged);

    QByteArray wrongSignature = PictureBlob::encode(filled(64, 48, Qt::green));
    wrongSignature[4] = 'X';
    const QByteArray truncated = PictureBlob::encode(filled(64, 48, Qt::green)).chopped(30);
    // Kept JPEGs large enough to be decoded reduced in a fitted load: bytes that disagree with
    // their checksum, a file cut short, a file that holds another size than the blob declares.
    const QByteArray photo = photoJpeg(QSize(1000, 700), 1);
    QByteArray changedByte = PictureBlob::encodeOriginal(photo, QSize(1000, 700));
    changedByte[changedByte.size() - 200] = char(changedByte[changedByte.size() - 200] ^ 0x55);
    const QByteArray cutFile = PictureBlob::encodeOriginal(photo.left(photo.size() * 2 / 3), QSize(1000, 700));
    const QByteArray otherSize = PictureBlob::encodeOriginal(photo, QSize(1000, 702));
    for (const QByteArray& bad :
         {wrongSignature, truncated, QByteArray(), QByteArray("garbage"), changedByte, cutFile, otherSize}) {
        for (auto zoom : {PictureView::LoadZoom::Keep, PictureView::LoadZoom::FitWidthThenHeight}) {
            QVERIFY(!m_view->loadFromBlob(bad, zoom));
            QCOMPARE(m_view->picture().cacheKey(), key);
        }
    }
    QCOMPARE(changed.count(), 0);
    QCOMPARE(shown(*m_view), before);
}

void TestPictureView::hostilePicturesKeepTheWindowAnswering_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("deadlineMs"); // 0: the program's own

    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QTest::newRow("svg image: a fifo") << "fifo.svg"
                                       << hostile::svg(QSize(100, 100),
                                                       "<image xlink:href=\"" + fifo.toUtf8()
                                                           + "\" width=\"100\" height=\"100\"/>")
                                       << QSize(100, 100) << 0;
    QTest::newRow("svg 300,000 paths at 16384x16384")
        << "paths.svg" << hostile::svgPaths(QSize(16384, 16384), 300000) << QSize(16384, 16384) << 0;
    const QByteArray progressive = hostile::progressiveJpeg(QSize(4096, 4096));
    QTest::newRow("progressive 4096x4096, a scan repeated to 1,000 scans")
        << "scans.jpg" << hostile::withScanRepeated(progressive, 1000) << QSize(4096, 4096) << 0;
    QFile cmyk(testData(QStringLiteral("pictures/cmyk-progressive-16x16.jpg")));
    QVERIFY(cmyk.open(QIODevice::ReadOnly));
    QTest::newRow("cmyk progressive 16384x16384")
        << "cmyk.jpg" << hostile::withFrameSize(cmyk.readAll(), QSize(16384, 16384)) << QSize(16384, 16384) << 0;
    // Within every bound, but slower than the window waits.
    QTest::newRow("past the deadline") << "slow.jpg"
                                       << hostile::withScanRepeated(progressive, DecodeBounds::kMaxJpegScans)
                                       << QSize(4096, 4096) << 1;
}

void TestPictureView::hostilePicturesKeepTheWindowAnswering()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QFETCH(int, deadlineMs);
    QVERIFY(!file.isEmpty());
    const QString path = m_dir.filePath(name);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(halves(64, 48))));
    const qint64 key = m_view->picture().cacheKey();
    const QByteArray blob = PictureBlob::encodeOriginal(file, size);
    QVERIFY(!blob.isEmpty());
    if (deadlineMs > 0)
        BoundedDecode::setDeadline(std::chrono::milliseconds(deadlineMs));

    // The window's timers keep firing while a picture is decoded.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const qint64 peakBefore = usage.ru_maxrss / 1024;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!m_view->loadFromBlob(blob, PictureView::LoadZoom::FitWidthThenHeight));
    QVERIFY(!m_view->loadFile(path));
    const qint64 ms = clock.elapsed();
    getrusage(RUSAGE_SELF, &usage);
    const qint64 grown = usage.ru_maxrss / 1024 - peakBefore;
    qInfo("refused in %lld ms, peak memory grown by %lld MB, %d timer ticks meanwhile", ms, grown, ticks);
    // The view keeps the picture it had.
    QCOMPARE(m_view->picture().cacheKey(), key);
    QVERIFY2(ms < 40000, qPrintable(QString::number(ms)));
    QVERIFY2(grown < 300, qPrintable(QString::number(grown)));
    if (deadlineMs > 0)
        QVERIFY(ticks > 0);
}

void TestPictureView::reducedDecodeLooksTheSame_data()
{
    QTest::addColumn<QSize>("size"); // upright
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("decoded"); // what the fitted preview decodes
    // Fitted to the preview's 310 pixels of height; the smallest of 1/8, 1/4, 1/2 that covers it.
    QTest::newRow("an eighth") << QSize(3000, 2480) << 1 << QSize(375, 310);
    QTest::newRow("a quarter") << QSize(2560, 1920) << 1 << QSize(640, 480);
    QTest::newRow("a half") << QSize(1000, 700) << 1 << QSize(500, 350);
    QTest::newRow("sides not multiples of 8") << QSize(2563, 1917) << 1 << QSize(641, 480);
    QTest::newRow("too small to reduce") << QSize(600, 400) << 1 << QSize(600, 400);
    QTest::newRow("upside down") << QSize(2560, 1920) << 3 << QSize(640, 480);
    // Stored turned: the reduction is chosen for the upright picture.
    QTest::newRow("portrait, turned clockwise") << QSize(1240, 1600) << 6 << QSize(310, 400);
    QTest::newRow("portrait, turned anticlockwise") << QSize(1240, 1600) << 8 << QSize(310, 400);
    QTest::newRow("portrait, transposed, an eighth") << QSize(1920, 2560) << 5 << QSize(240, 320);
}

void TestPictureView::reducedDecodeLooksTheSame()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(QSize, decoded);
    const QByteArray blob = PictureBlob::encodeOriginal(photoJpeg(size, orientation), size);
    const std::optional<QImage> whole = PictureBlob::decode(blob);
    QVERIFY(whole);
    QCOMPARE(whole->size(), size);

    // The preview as it was: the whole picture, fitted.
    PictureView before;
    before.resize(m_view->size());
    before.show();
    QVERIFY(QTest::qWaitForWindowExposed(&before));
    before.setPicture(*whole);
    before.fitWidthThenHeight();

    QVERIFY(m_view->loadFromBlob(blob, PictureView::LoadZoom::FitWidthThenHeight));
    QCOMPARE(m_view->pictureSize(), size);
    QCOMPARE(m_view->decodedSize(), decoded);
    QCOMPARE(m_view->zoom(), before.zoom());
    QCOMPARE(m_view->shownSize(), before.shownSize());
    const QImage reducedShown = shown(*m_view);
    const QImage wholeShown = shown(before);
    const double mean = meanDifference(reducedShown, wholeShown);
    const int largest = largestDifference(reducedShown, wholeShown);
    QVERIFY2(mean <= 1.5 && largest <= 48, qPrintable(QStringLiteral("mean %1, largest %2").arg(mean).arg(largest)));
    QCOMPARE(m_view->decodedSize(), decoded); // painting needed no more

    // The whole picture when it is asked for, kept from then on; the blob is handed on unchanged.
    QVERIFY(testutils::SamePixels(m_view->picture(), *whole));
    QCOMPARE(m_view->decodedSize(), size);
    QCOMPARE(m_view->toBlob(), blob);
}

void TestPictureView::wholePictureWhenNeeded()
{
    const QSize size(2560, 1920);
    const QByteArray file = photoJpeg(size, 1);
    const QByteArray blob = PictureBlob::encodeOriginal(file, size);
    const std::optional<QImage> whole = PictureBlob::decode(blob);
    QVERIFY(whole);

    // Reduced in the preview; natural size then shows the whole picture.
    QVERIFY(m_view->loadFromBlob(blob, PictureView::LoadZoom::FitWidthThenHeight));
    QCOMPARE(m_view->decodedSize(), QSize(640, 480));
    m_view->showNaturalSize();
    QCOMPARE(shown(*m_view), whole->copy(QRect(QPoint(0, 0), m_view->viewport()->size())));
    QCOMPARE(m_view->decodedSize(), size);

    // A kept zoom below 1 reduces too; a kept zoom of 1 does not.
    m_view->fitWidthThenHeight();
    QVERIFY(m_view->loadFromBlob(blob));
    QCOMPARE(m_view->decodedSize(), QSize(640, 480));
    m_view->showNaturalSize();
    QVERIFY(m_view->loadFromBlob(blob));
    QCOMPARE(m_view->decodedSize(), size);

    // The whole-picture mode (the gallery's fit to the screen) decodes what it shows: a quarter
    // here, the whole picture in a view large enough for it.
    m_view->fitWholePicture();
    QVERIFY(m_view->loadFromBlob(blob));
    QCOMPARE(m_view->decodedSize(), QSize(640, 480));
    PictureView large;
    large.resize(2600, 2000);
    large.fitWholePicture();
    QVERIFY(large.loadFromBlob(blob));
    QCOMPARE(large.decodedSize(), size);

    // A raster blob is decoded whole, as before; so is a file kept in another format.
    QVERIFY(m_view->loadFromBlob(PictureBlob::encode(*whole), PictureView::LoadZoom::FitWidthThenHeight));
    QCOMPARE(m_view->decodedSize(), size);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(whole->save(&buffer, "png"));
    QVERIFY(m_view->loadFromBlob(PictureBlob::encodeOriginal(png, size), PictureView::LoadZoom::FitWidthThenHeight));
    QCOMPARE(m_view->decodedSize(), size);
}

void TestPictureView::files()
{
    QVERIFY(m_view->loadFile(samplePhoto()));
    QCOMPARE(m_view->picture().size(), QSize(480, 270));
    const qint64 key = m_view->picture().cacheKey();

    QTemporaryDir dir;
    const QString notPicture = dir.filePath(QStringLiteral("notes.jpg"));
    {
        QFile file(notPicture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    QVERIFY(!m_view->loadFile(notPicture));
    QVERIFY(!m_view->loadFile(dir.filePath(QStringLiteral("missing.png"))));
    QCOMPARE(m_view->picture().cacheKey(), key);

    // Export writes what the view holds.
    const QString exported = dir.filePath(QStringLiteral("out.png"));
    QVERIFY(m_view->saveFile(exported));
    QCOMPARE(QImage(exported).convertToFormat(QImage::Format_RGB32),
             m_view->picture().convertToFormat(QImage::Format_RGB32));
    m_view->clear();
    QVERIFY(!m_view->saveFile(dir.filePath(QStringLiteral("empty.png"))));
}

void TestPictureView::clearShowsBackground()
{
    m_view->setPicture(filled(400, 400, Qt::green));
    m_view->clear();
    QVERIFY(!m_view->hasPicture());
    QVERIFY(m_view->shownSize().isEmpty());
    const QImage screen = shown(*m_view);
    const QRgb grey = m_view->palette().color(QPalette::Button).rgb();
    for (const QPoint p : {QPoint(0, 0), QPoint(180, 155), QPoint(360, 309)})
        QCOMPARE(screen.pixel(p), grey);
}

void TestPictureView::contextMenu()
{
    QMenu menu;
    menu.addAction(QStringLiteral("save"));
    auto requestMenu = [this] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), m_view->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(m_view->viewport(), &event);
    };

    requestMenu(); // no menu set: nothing happens
    m_view->setContextMenu(&menu);
    QCOMPARE(m_view->contextMenu(), &menu);
    requestMenu();
    QTRY_VERIFY(menu.isVisible());
    menu.hide();

    // Not while the view is hidden.
    m_view->hide();
    requestMenu();
    QVERIFY(!menu.isVisible());
}

void TestPictureView::scaling_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("enlarged") << QSize(551, 310);
    QTest::newRow("odd fraction") << QSize(361, 203);
    QTest::newRow("small") << QSize(48, 27);
    QTest::newRow("one row") << QSize(480, 1);
    QTest::newRow("one pixel") << QSize(1, 1);
    QTest::newRow("same size") << QSize(480, 270);
}

void TestPictureView::scaling()
{
    QFETCH(QSize, size);
    const QImage photo = QImage(samplePhoto()).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!photo.isNull());

    // The reduction straight from 24-bit rows agrees with the one from 32-bit pixels (Qt's)...
    const QImage from24 = PictureScaling::scaled(photo.convertToFormat(QImage::Format_BGR888), size);
    const QImage from32 = PictureScaling::scaled(photo, size);
    const QImage fromGrey = PictureScaling::scaled(photo.convertToFormat(QImage::Format_Grayscale8), size);
    QCOMPARE(from24.size(), size);
    QCOMPARE(from24.format(), QImage::Format_RGB32);
    QCOMPARE(fromGrey.size(), size);
    // ...and with Qt's own smooth scaling, but for rounding.
    QVERIFY2(largestDifference(from24, from32) <= 1, qPrintable(QString::number(largestDifference(from24, from32))));
    if (size == photo.size())
        QCOMPARE(from24, photo);

    // A flat colour stays exactly that colour.
    const QImage flat
        = PictureScaling::scaled(filled(480, 270, QColor(12, 200, 77)).convertToFormat(QImage::Format_BGR888), size);
    QCOMPARE(largestDifference(flat, filled(size.width(), size.height(), QColor(12, 200, 77))), 0);

    // One pixel is the average of the whole picture.
    if (size == QSize(1, 1)) {
        qint64 sum[3] = {};
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                sum[0] += qRed(photo.pixel(x, y));
                sum[1] += qGreen(photo.pixel(x, y));
                sum[2] += qBlue(photo.pixel(x, y));
            }
        const qint64 n = qint64(photo.width()) * photo.height();
        const QRgb p = from24.pixel(0, 0);
        QVERIFY(std::abs(qRed(p) - int((sum[0] + n / 2) / n)) <= 1);
        QVERIFY(std::abs(qGreen(p) - int((sum[1] + n / 2) / n)) <= 1);
        QVERIFY(std::abs(qBlue(p) - int((sum[2] + n / 2) / n)) <= 1);
    }
}

int main(int argc, char** argv)
{
    testutils::PrepareSandbox();
    QApplication app(argc, argv);
    TestPictureView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_pictureview.moc"
