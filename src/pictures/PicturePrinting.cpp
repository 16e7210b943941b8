/*
 * Prints pictures one per page and contact sheets of record thumbnails, and asks the user how to
 * print them. askAndPrintRecords gets paper, placement and preview-or-print from askChoice, then
 * runPrint opens a dialog and calls back printRecords. printRecords loads each record's blob and
 * passes the pictures to printPictures, which positions each with place and draws it with
 * drawPlaced. askAndPrintSheet always previews a sheet that printRecordSheet builds from thumbnail
 * sources and printContactSheet lays out on A4 portrait pages.
 */
#include "pictures/PicturePrinting.h"

#include "data/DataModule.h"
#include "data/Dataset.h"
#include "platform/ProgramWindow.h"
#include "platform/Text.h"
#include "pictures/PictureBlob.h"
#include "pictures/PictureRecords.h"
#include "pictures/Thumbnails.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace PicturePrinting {

const QList<Paper>& papers()
{
    // This order is the order of the paper box in askChoice.
    static const QList<Paper> list{Paper::Photo10x15, Paper::Photo13x18, Paper::Photo18x24, Paper::A4};
    return list;
}

QSizeF paperMillimetres(Paper paper)
{
    switch (paper) {
    case Paper::Photo10x15:
        return {100, 150};
    case Paper::Photo13x18:
        return {130, 180};
    case Paper::Photo18x24:
        return {180, 240};
    case Paper::A4:
        break;
    }
    // A4, and any value the switch does not list, gives 210×297 mm.
    return {210, 297};
}

QString paperName(Paper paper)
{
    switch (paper) {
    case Paper::Photo10x15:
        return QStringLiteral("۱۰×۱۵ سانتيمتر");
    case Paper::Photo13x18:
        return QStringLiteral("۱۳×۱۸ سانتيمتر");
    case Paper::Photo18x24:
        return QStringLiteral("۱۸×۲۴ سانتيمتر");
    case Paper::A4:
        break;
    }
    return QStringLiteral("تمام صفحه A4");
}

Placed place(const QRectF& page, const QSizeF& picture, Placement placement)
{
    // An empty page or picture gives empty rectangles, which drawPlaced then skips.
    if (page.isEmpty() || picture.isEmpty())
        return {};
    const double across = page.width() / picture.width();
    const double down = page.height() / picture.height();
    if (placement == Placement::Fit) {
        // Fit example: page 1000×1500 and picture 4000×3000 give across 0.25 and down 0.5, so the
        // scale is 0.25. The target is 1000×750, centred with its top at 375, and the source is
        // the whole picture.
        const double scale = std::min(across, down);
        QRectF target(QPointF(), picture * scale);
        target.moveCenter(page.center());
        return {target, QRectF(QPointF(), picture)};
    }
    // Filled: the part of the picture with the page's shape, from its middle.
    const double scale = std::max(across, down);
    QRectF source(QPointF(), page.size() / scale);
    source.moveCenter(QRectF(QPointF(), picture).center());
    return {page, source};
}

QPageLayout pageLayout(Paper paper, QSize picture)
{
    const QPageSize size = paper == Paper::A4
        ? QPageSize(QPageSize::A4)
        : QPageSize(paperMillimetres(paper), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    const QPageLayout::Orientation orientation
        = picture.width() > picture.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
    // No margins, because printPictures prints on the whole paper.
    return QPageLayout(size, orientation, QMarginsF(), QPageLayout::Millimeter);
}

namespace {
/// The page of a printer set to print on the whole paper, in device pixels.
QRectF wholePage(const QPrinter& printer)
{
    return QRectF(QPointF(), printer.pageLayout().fullRectPixels(printer.resolution()).size());
}

void drawPlaced(QPainter& painter, const QImage& picture, const Placed& placed)
{
    // toAlignedRect rounds a fractional source outward, and the intersection keeps it within the
    // picture.
    const QRect source = placed.source.toAlignedRect().intersected(picture.rect());
    const QSize pixels = placed.target.size().toSize();
    if (source.isEmpty() || pixels.isEmpty())
        return;
    // Reduced here, smoothly, to the printer's pixels; a smaller picture goes as it is and the
    // printer enlarges it.
    if (source.width() > pixels.width() || source.height() > pixels.height()) {
        // Only the cropped part is copied and scaled. For example, a 4000×3000 picture going to a
        // 1000×750-pixel target is reduced here.
        const QImage part = picture.copy(source).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(placed.target, part);
    } else {
        painter.drawImage(placed.target, picture, source);
    }
}
} // namespace

bool printPictures(QPrinter& printer, int count, const PictureAt& pictureAt, Paper paper, Placement placement)
{
    printer.setFullPage(true);
    QPainter painter;
    for (int i = 0; i < count; ++i) {
        const std::optional<QImage> picture = pictureAt(i);
        const QSize size = picture && !picture->isNull() ? picture->size() : QSize(2, 3);
        // Each page turned as its picture; a printer that cannot change pages meanwhile keeps
        // the first one's.
        printer.setPageLayout(pageLayout(paper, size));
        // The painter begins after the first page's layout is set, so the first page takes it;
        // later pages are opened with newPage.
        if (i == 0) {
            if (!painter.begin(&printer))
                return false;
        } else {
            printer.newPage();
        }
        if (picture && !picture->isNull())
            drawPlaced(painter, *picture, place(wholePage(printer), picture->size(), placement));
    }
    // With a count of 0 the painter never began, and true is returned with nothing printed.
    if (painter.isActive())
        painter.end();
    return true;
}

namespace {
QFont printFont(double points, bool bold)
{
    QFont font = windowFont();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

/// Draws `text` on one line in `box`, right to left, elided when too long.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment alignment)
{
    // The metrics are taken on the printer, so elision is measured in printer pixels rather than
    // screen pixels.
    const QFontMetricsF metrics(painter.font(), painter.device());
    QTextOption option(alignment | Qt::AlignVCenter);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(box, metrics.elidedText(text, Qt::ElideRight, box.width()), option);
}
} // namespace

bool printContactSheet(QPrinter& printer, const QString& name, const QString& date, const QList<SheetItem>& items)
{
    // Not full page, so the painter's origin is the corner of the 12 mm margins and `area` is the
    // printable part of the page.
    printer.setFullPage(false);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12),
                                      QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setLayoutDirection(Qt::RightToLeft);
    // Device pixels per millimetre; at 1200 dpi this is about 47.2.
    const double mm = printer.resolution() / 25.4;
    const QRectF area(QPointF(), printer.pageLayout().paintRectPixels(printer.resolution()).size());

    const QFont headingFont = printFont(15, true);
    const QFont captionFont = printFont(8.5, false);
    // The heading is one font line plus 6 mm. Its box ends 3 mm before the rows start, and the
    // rule is drawn 1 mm under the box.
    const double headingHeight = QFontMetricsF(headingFont, &printer).height() + 6 * mm;
    const double captionLine = QFontMetricsF(captionFont, &printer).height();
    constexpr int kColumns = 4;
    const double cellWidth = area.width() / kColumns;
    const double gap = 3 * mm;
    // Each box is 4:3. On A4 with 12 mm margins a cell is 46.5 mm wide, so a box is (46.5 − 3) ×
    // 0.75 ≈ 32.6 mm tall.
    const double boxHeight = (cellWidth - gap) * 0.75;
    const double cellHeight = boxHeight + 2 * captionLine + 2 * gap;
    // At least one row is kept, even when the page is too short for one.
    const int rows = std::max(1, int((area.height() - headingHeight) / cellHeight));
    const int perPage = rows * kColumns;
    // Ceiling division: with 5 rows, perPage is 20, so 45 items give 3 pages. No items still give
    // one page with its heading.
    const int pages = std::max<int>(1, int((items.size() + perPage - 1) / perPage));

    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer.newPage();
        // The heading: the customer's name on the right, the date on the left, a line under them.
        painter.setPen(Qt::black);
        painter.setFont(headingFont);
        const QRectF heading(area.left(), area.top(), area.width(), headingHeight - 3 * mm);
        // AlignAbsolute makes Right and Left mean the physical sides despite the right-to-left
        // layout, so the name and the date share one box.
        drawLine(painter, heading, name, Qt::AlignRight | Qt::AlignAbsolute);
        drawLine(painter, heading, date, Qt::AlignLeft | Qt::AlignAbsolute);
        painter.drawLine(QPointF(area.left(), heading.bottom() + mm), QPointF(area.right(), heading.bottom() + mm));

        painter.setFont(captionFont);
        for (int slot = 0; slot < perPage; ++slot) {
            const int index = page * perPage + slot;
            if (index >= items.size())
                break;
            const SheetItem& item = items.at(index);
            const int row = slot / kColumns;
            const int column = slot % kColumns;
            // The first item of a row on the right.
            const QRectF cell(area.right() - (column + 1) * cellWidth, area.top() + headingHeight + row * cellHeight,
                              cellWidth, cellHeight);
            const QRectF box(cell.left() + gap / 2, cell.top() + gap / 2, cell.width() - gap, boxHeight);
            // An item without a thumbnail gets an empty grey frame in place of its picture.
            if (item.picture.isNull()) {
                painter.setPen(QColor(0xc0, 0xc0, 0xc0));
                painter.drawRect(box);
            } else {
                drawPlaced(painter, item.picture, place(box, item.picture.size(), Placement::Fit));
            }
            painter.setPen(Qt::black);
            QRectF line(box.left(), box.bottom() + gap / 2, box.width(), captionLine);
            // Two caption lines under the box: the date, then the description, each elided to the
            // box width.
            drawLine(painter, line, item.date, Qt::AlignHCenter);
            line.translate(0, captionLine);
            drawLine(painter, line, item.description, Qt::AlignHCenter);
        }
    }
    painter.end();
    return true;
}

QString customerName(DataModule& database, qint64 customerId)
{
    Dataset customer(QStringLiteral("StatementQuery"), database.ConnectionName());
    customer.SetSql(QStringLiteral("select name, family from Customer where id=:P1"));
    customer.ParamInt(QStringLiteral("P1"), customerId);
    customer.Open();
    // An unknown customer id gives an empty name.
    if (customer.IsEmpty())
        return {};
    // The outer Trim removes the joining space when the name or the family is empty.
    return Trim(Trim(customer.FieldText(QStringLiteral("name"))) + QLatin1Char(' ')
                + Trim(customer.FieldText(QStringLiteral("family"))));
}

} // namespace PicturePrinting

namespace PicturePrinting {

bool printRecords(QPrinter& printer, DataModule& database, const QList<qint64>& recordIds, Paper paper,
                  Placement placement)
{
    // One whole picture in memory at a time.
    const PictureAt pictureAt = [&](int index) -> std::optional<QImage> {
        // A new PictureRecords is made for each page. A missing blob gives nullopt, which prints
        // as a blank page.
        const std::optional<QByteArray> blob = PictureRecords(database).picture(recordIds.value(index));
        if (!blob)
            return std::nullopt;
        return PictureBlob::decode(*blob);
    };
    return printPictures(printer, int(recordIds.size()), pictureAt, paper, placement);
}

QList<SheetRecord> sheetRecordsOf(Dataset& list)
{
    // Fetches until CanFetchMore is false, so the loop below covers every row that FetchedCount
    // then reports.
    while (list.CanFetchMore())
        list.FetchMore(1024);
    const int id = list.FieldIndex(QStringLiteral("id"));
    const int date = list.FieldIndex(QStringLiteral("DDate"));
    const int description = list.FieldIndex(QStringLiteral("Description"));
    QList<SheetRecord> records;
    for (int row = 0; row < list.FetchedCount(); ++row)
        records.append({list.Value(row, id).toLongLong(), Trim(list.Value(row, date).toString()),
                        Trim(list.Value(row, description).toString())});
    return records;
}

bool printRecordSheet(QPrinter& printer, DataModule& database, qint64 customerId, const QString& date,
                      const QList<SheetRecord>& records)
{
    QList<SheetItem> items;
    items.reserve(records.size());
    for (const SheetRecord& record : records) {
        // Each item gets its record's thumbnail source decoded to kSheetPictureBox, not the whole
        // picture blob.
        const QByteArray source = Thumbnails::sourceOf(database, record.id);
        items.append({record.date, record.description, Thumbnails::decode(source, kSheetPictureBox)});
    }
    return printContactSheet(printer, customerName(database, customerId), date, items);
}

std::optional<Choice> askChoice(QWidget* parent, int count)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("printChoiceDialog"));
    dialog.setWindowTitle(QStringLiteral("چاپ عکس"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(count > 1 ? QStringLiteral("چاپ %1 عکس، هر عکس در يک صفحه").arg(count)
                                           : QStringLiteral("چاپ عکس انتخاب شده"),
                                 &dialog));
    auto* form = new QFormLayout;
    auto* paperBox = new QComboBox(&dialog);
    paperBox->setObjectName(QStringLiteral("paperBox"));
    // The item data holds the Paper value as an int, which choice.paper turns back into a Paper.
    for (Paper paper : papers())
        paperBox->addItem(paperName(paper), int(paper));
    form->addRow(QStringLiteral("اندازه:"), paperBox);
    auto* fit = new QRadioButton(QStringLiteral("تمام تصوير (بدون برش)"), &dialog);
    fit->setObjectName(QStringLiteral("fitButton"));
    auto* fill = new QRadioButton(QStringLiteral("پر کردن صفحه (با برش لبه‌ها)"), &dialog);
    fill->setObjectName(QStringLiteral("fillButton"));
    fit->setChecked(true);
    auto* placements = new QVBoxLayout;
    placements->addWidget(fit);
    placements->addWidget(fill);
    form->addRow(QStringLiteral("جايگذاري:"), placements);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(&dialog);
    // Both buttons have AcceptRole, so either one closes the dialog as Accepted, and `clicked`
    // records which one it was.
    QPushButton* previewButton = buttons->addButton(QStringLiteral("پيش نمايش چاپ"), QDialogButtonBox::AcceptRole);
    QPushButton* printButton = buttons->addButton(QStringLiteral("چاپ..."), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("انصراف"), QDialogButtonBox::RejectRole);
    previewButton->setObjectName(QStringLiteral("previewButton"));
    printButton->setObjectName(QStringLiteral("printButton"));
    previewButton->setDefault(true);
    layout->addWidget(buttons);
    QAbstractButton* clicked = nullptr;
    // The box emits clicked before accepted, so `clicked` is set by the time exec returns.
    QObject::connect(buttons, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* button) { clicked = button; });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    Choice choice;
    choice.paper = Paper(paperBox->currentData().toInt());
    choice.placement = fill->isChecked() ? Placement::Fill : Placement::Fit;
    // Anything but the print button means preview, including Enter on the default preview button.
    choice.preview = clicked != printButton;
    return choice;
}

void runPrint(QWidget* parent, bool preview, const std::function<void(QPrinter&)>& print)
{
    QPrinter printer(QPrinter::HighResolution);
    if (preview) {
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setObjectName(QStringLiteral("printPreviewDialog"));
        dialog.setWindowTitle(QStringLiteral("پيش نمايش چاپ"));
        dialog.setLayoutDirection(Qt::RightToLeft);
        // The preview may ask for painting more than once, for example after its page settings
        // change, and each request reruns `print` on the dialog's printer.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&print](QPrinter* target) { print(*target); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("printDialog"));
    dialog.setWindowTitle(QStringLiteral("چاپ"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    // Cancelling the print dialog prints nothing.
    if (dialog.exec() == QDialog::Accepted)
        print(printer);
}

void askAndPrintRecords(QWidget* parent, DataModule& database, const QList<qint64>& recordIds)
{
    // Without records, no dialog is shown.
    if (recordIds.isEmpty())
        return;
    const std::optional<Choice> choice = askChoice(parent, int(recordIds.size()));
    if (!choice)
        return;
    runPrint(parent, choice->preview,
             [&](QPrinter& printer) { printRecords(printer, database, recordIds, choice->paper, choice->placement); });
}

void askAndPrintSheet(QWidget* parent, DataModule& database, qint64 customerId, const QString& date,
                      const QList<SheetRecord>& records)
{
    // The sheet skips askChoice and always opens the preview, from which the user can still print.
    runPrint(parent, true, [&](QPrinter& printer) { printRecordSheet(printer, database, customerId, date, records); });
}

} // namespace PicturePrinting
