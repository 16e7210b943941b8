// Printing pictures: where a picture goes on its paper (fitted or filled), and pictures and
// contact sheets printed to PDF, read back with poppler's tools: the page sizes, the picture
// placed where the layout says and upright, the contact sheet's heading.

#include "OrientedPhoto.h"
#include "PictureWindowFixtures.h"
#include "pictures/PicturePrinting.h"
#include "pictures/PictureRecords.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace fixtures;
using PicturePrinting::Paper;
using PicturePrinting::Placement;

Q_DECLARE_METATYPE(Paper)
Q_DECLARE_METATYPE(Placement)

namespace {
constexpr qint64 kCustomer = 7;

/// The output of a poppler tool; the test fails when it does not run.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// The sizes of a PDF's pages in millimetres, as pdfinfo reads them.
QList<QSizeF> pageSizes(const QString& pdf)
{
    const QString info
        = run(QStringLiteral("pdfinfo"),
              {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), pdf});
    QList<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    for (auto match = line.globalMatch(info); match.hasNext();) {
        const auto m = match.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) * (25.4 / 72);
    }
    return sizes;
}

/// Page `page` (1-based) of a PDF as a picture, at `dpi`.
QImage rendered(const QString& pdf, int page, int dpi)
{
    const QString out = pdf + QStringLiteral("-page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
         QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, out});
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b, int tolerance = 60)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

/// The upright test picture at `size`: four coloured quarters (red, green / blue, yellow), so a
/// turned, mirrored or shifted print shows.
QImage photo(QSize size)
{
    return oriented::upright().scaled(size);
}

/// A PDF printer writing `path` at `dpi`.
std::unique_ptr<QPrinter> pdfPrinter(const QString& path, int dpi)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setResolution(dpi);
    return printer;
}
} // namespace

class TestPicturePrinting : public QObject
{
    Q_OBJECT

    /// Checks a rendered page against a picture of `pictureSize` placed as `placement` says:
    /// points inside the placed picture have the colour of the picture's point there, points of
    /// the page outside it are white.
    static void verifyPlaced(const QImage& page, QSize pictureSize, Placement placement)
    {
        const QImage reference = photo(pictureSize);
        const PicturePrinting::Placed placed
            = PicturePrinting::place(QRectF(page.rect()), QSizeF(pictureSize), placement);
        for (double fx : {0.1, 0.35, 0.65, 0.9})
            for (double fy : {0.1, 0.35, 0.65, 0.9}) {
                const QPointF onPage(placed.target.left() + fx * placed.target.width(),
                                     placed.target.top() + fy * placed.target.height());
                const QPointF inPicture(placed.source.left() + fx * placed.source.width(),
                                        placed.source.top() + fy * placed.source.height());
                const QRgb printed = page.pixel(onPage.toPoint());
                const QRgb expected = reference.pixel(inPicture.toPoint());
                QVERIFY2(near(printed, expected),
                         qPrintable(QStringLiteral("at %1,%2: %3 for %4")
                                        .arg(fx)
                                        .arg(fy)
                                        .arg(QColor(printed).name(), QColor(expected).name())));
            }
        // Beside a fitted picture the paper stays white.
        const QRectF target = placed.target;
        const QPoint outside = target.width() < page.width() - 8 ? QPoint(2, page.height() / 2)
            : target.height() < page.height() - 8                ? QPoint(page.width() / 2, 2)
                                                                 : QPoint(-1, -1);
        if (outside.x() >= 0)
            QVERIFY(near(page.pixel(outside), qRgb(255, 255, 255), 10));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QFAIL("poppler-utils (pdfinfo, pdftoppm) are needed: scripts/install-deps.sh --test");
    }

    void place_data()
    {
        QTest::addColumn<QRectF>("page");
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("source");
        const QRectF page(10, 20, 100, 150);
        QTest::newRow("fit: wide picture, white above and below")
            << page << QSizeF(400, 200) << Placement::Fit << QRectF(10, 70, 100, 50) << QRectF(0, 0, 400, 200);
        QTest::newRow("fit: tall picture, white beside")
            << page << QSizeF(100, 300) << Placement::Fit << QRectF(35, 20, 50, 150) << QRectF(0, 0, 100, 300);
        QTest::newRow("fit: same shape fills the page")
            << page << QSizeF(20, 30) << Placement::Fit << page << QRectF(0, 0, 20, 30);
        QTest::newRow("fill: wide picture loses its sides")
            << page << QSizeF(400, 200) << Placement::Fill << page << QRectF(133.3333, 0, 133.3333, 200);
        QTest::newRow("fill: tall picture loses top and bottom")
            << page << QSizeF(100, 300) << Placement::Fill << page << QRectF(0, 75, 100, 150);
        QTest::newRow("fill: same shape keeps the whole picture")
            << page << QSizeF(200, 300) << Placement::Fill << page << QRectF(0, 0, 200, 300);
        QTest::newRow("no picture") << page << QSizeF() << Placement::Fill << QRectF() << QRectF();
        QTest::newRow("no page") << QRectF() << QSizeF(10, 10) << Placement::Fit << QRectF() << QRectF();
    }
    void place()
    {
        QFETCH(QRectF, page);
        QFETCH(QSizeF, picture);
        QFETCH(Placement, placement);
        QFETCH(QRectF, target);
        QFETCH(QRectF, source);
        const PicturePrinting::Placed placed = PicturePrinting::place(page, picture, placement);
        auto same = [](const QRectF& a, const QRectF& b) {
            return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01
                && std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
        };
        QVERIFY2(same(placed.target, target),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(placed.target.x())
                                .arg(placed.target.y())
                                .arg(placed.target.width())
                                .arg(placed.target.height())));
        QVERIFY(same(placed.source, source));
    }

    /// One stored photograph (a camera's file with an orientation tag) printed to PDF on each
    /// paper, fitted and filled: the page has the paper's size, turned as the picture, and shows
    /// the whole picture's pixels where the layout puts them, upright.
    void printedPhoto_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<Paper>("paper");
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("upright");
        const QStringList backends = testutils::AvailableBackends();
        for (Paper paper : PicturePrinting::papers())
            for (Placement placement : {Placement::Fit, Placement::Fill}) {
                const QSizeF mm = PicturePrinting::paperMillimetres(paper);
                const char* how = placement == Placement::Fit ? "fit" : "fill";
                QTest::addRow("%gx%g %s, landscape (tag 6)", mm.width(), mm.height(), how)
                    << backends.last() << paper << placement << 6 << QSize(960, 600);
                QTest::addRow("%gx%g %s, portrait (tag 3)", mm.width(), mm.height(), how)
                    << backends.first() << paper << placement << 3 << QSize(500, 900);
            }
    }
    void printedPhoto()
    {
        QFETCH(QString, backend);
        QFETCH(Paper, paper);
        QFETCH(Placement, placement);
        QFETCH(int, orientation);
        QFETCH(QSize, upright);
        std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(backend);
        addCustomer(*dm, kCustomer);
        const QByteArray file = oriented::jpeg(orientation, photo(upright));
        const qint64 id = addRecord(*dm, kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("x"),
                                    PictureBlob::encodeOriginal(file, upright));

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
        {
            auto printer = pdfPrinter(pdf, 150);
            QVERIFY(PicturePrinting::printRecords(*printer, *dm, {id}, paper, placement));
        }
        QSizeF expected = PicturePrinting::paperMillimetres(paper);
        if (upright.width() > upright.height())
            expected.transpose();
        const QList<QSizeF> sizes = pageSizes(pdf);
        QCOMPARE(sizes.size(), 1);
        QVERIFY2(std::abs(sizes[0].width() - expected.width()) < 0.5
                     && std::abs(sizes[0].height() - expected.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2 mm").arg(sizes[0].width()).arg(sizes[0].height())));
        const QImage page = rendered(pdf, 1, 40);
        QVERIFY(!page.isNull());
        verifyPlaced(page, upright, placement);
    }

    /// Several pictures: one page each, in the order given, each turned as its picture.
    void severalPictures()
    {
        std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        addCustomer(*dm, kCustomer);
        const QSize wide(900, 600), tall(600, 900);
        const qint64 first = addRecord(*dm, kCustomer, QStringLiteral("1403/01/01"), QStringLiteral("a"), photo(tall));
        const qint64 second = addRecord(*dm, kCustomer, QStringLiteral("1403/01/02"), QStringLiteral("b"),
                                        PictureBlob::encodeOriginal(oriented::jpeg(8, photo(wide)), wide));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("two.pdf"));
        {
            auto printer = pdfPrinter(pdf, 100);
            QVERIFY(PicturePrinting::printRecords(*printer, *dm, {first, second}, Paper::Photo13x18, Placement::Fill));
        }
        const QList<QSizeF> sizes = pageSizes(pdf);
        QCOMPARE(sizes.size(), 2);
        QVERIFY(std::abs(sizes[0].width() - 130) < 0.5 && std::abs(sizes[0].height() - 180) < 0.5);
        QVERIFY(std::abs(sizes[1].width() - 180) < 0.5 && std::abs(sizes[1].height() - 130) < 0.5);
        verifyPlaced(rendered(pdf, 1, 40), tall, Placement::Fill);
        verifyPlaced(rendered(pdf, 2, 40), wide, Placement::Fill);
    }

    /// The contact sheet: A4, the customer's name and the date as heading, the first record's
    /// picture at the top right.
    void contactSheet()
    {
        std::unique_ptr<DataModule> dm = testutils::OpenedDataModule(QStringLiteral("sqlite"));
        dm->Execute(QStringLiteral("INSERT INTO Customer (id, name, family, nf, phone, mobail) "
                                   "VALUES (7, 'Sara ', 'Tehrani', 'Sara Tehrani', '1', '09120000000')"));
        QList<PicturePrinting::SheetRecord> records;
        const QList<QColor> colours{Qt::red, Qt::blue, Qt::green, Qt::magenta, Qt::cyan};
        for (int i = 0; i < colours.size(); ++i) {
            const QString date = QStringLiteral("1402/0%1/10").arg(i + 1);
            const qint64 id
                = PictureRecords(*dm).addPicture(kCustomer, date, QStringLiteral("desc %1").arg(i),
                                                 PictureBlob::encode(colouredPicture(colours[i], {400, 300})));
            records.append({id, date, QStringLiteral("desc %1").arg(i)});
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
        {
            auto printer = pdfPrinter(pdf, 150);
            QVERIFY(PicturePrinting::printRecordSheet(*printer, *dm, kCustomer, QStringLiteral("1403/09/25"), records));
        }
        const QList<QSizeF> sizes = pageSizes(pdf);
        QCOMPARE(sizes.size(), 1);
        QVERIFY(std::abs(sizes[0].width() - 210) < 0.5 && std::abs(sizes[0].height() - 297) < 0.5);
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Sara Tehrani")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("1403/09/25")));
        QVERIFY(text.contains(QStringLiteral("1402/01/10")));
        QVERIFY(text.contains(QStringLiteral("desc 4")));

        // Right to left: the first picture in the top row's right cell, the second left of it.
        const QImage page = rendered(pdf, 1, 30);
        auto colourAt = [&](double fx) {
            // The top row of pictures, a quarter of the page's width per cell, under the heading.
            for (int y = page.height() / 10; y < page.height() / 3; ++y) {
                const QRgb pixel = page.pixel(int(fx * page.width()), y);
                if (!near(pixel, qRgb(255, 255, 255), 30))
                    return QColor(pixel);
            }
            return QColor();
        };
        QVERIFY(near(colourAt(0.83).rgb(), QColor(Qt::red).rgb(), 40));
        QVERIFY(near(colourAt(0.62).rgb(), QColor(Qt::blue).rgb(), 40));
    }
};

MORVANA_TEST_MAIN(TestPicturePrinting)
#include "test_pictureprinting.moc"
