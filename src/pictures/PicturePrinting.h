#pragma once
// Printing pictures at photo sizes, and a contact sheet of a customer's pictures.

#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class DataModule;
class Dataset;
class QPrinter;
class QWidget;

namespace PicturePrinting {

/// The paper a picture is printed on.
enum class Paper { Photo10x15, Photo13x18, Photo18x24, A4 };
/// The papers in the order the print dialog offers them.
const QList<Paper>& papers();
/// The paper's size in millimetres, upright (the short side as width).
QSizeF paperMillimetres(Paper paper);
/// The paper's name for the user.
QString paperName(Paper paper);

/// How a picture is put on its paper.
enum class Placement {
    Fit, ///< the whole picture, as large as the paper allows; the rest stays white
    Fill, ///< the whole paper, the picture cropped in the middle where its shape differs
};

/// Where a picture goes on a page and which part of it is printed.
struct Placed {
    QRectF target; ///< on the page, in the page's units
    QRectF source; ///< in the picture's pixels
};

/// Places a picture of `picture` pixels on `page`: fitted whole and centred, or filling the page
/// with the middle of the picture. An empty page or picture gives empty rectangles.
Placed place(const QRectF& page, const QSizeF& picture, Placement placement);

/// The page layout for a picture of `picture` pixels on `paper`: turned landscape when the picture is
/// wider than high, no margins (the picture is placed on the whole paper).
QPageLayout pageLayout(Paper paper, QSize picture);

/// Gives the whole picture `index` of a print, upright; std::nullopt when it cannot be had.
using PictureAt = std::function<std::optional<QImage>(int index)>;

/// Prints `count` pictures, one a page, on `paper` as `placement` says, at the printer's
/// resolution. The printer is set up (output, copies) and not yet printing. A picture that cannot
/// be had leaves its page empty. Returns false when the printer could not be started.
bool printPictures(QPrinter& printer, int count, const PictureAt& pictureAt, Paper paper, Placement placement);

/// One item of a printed contact sheet.
struct SheetItem {
    QString date;
    QString description;
    QImage picture; ///< small, upright; null when the record has no picture that can be shown
};

/// The size a contact sheet's pictures are wanted at, in pixels (enough for the sheet's cells).
constexpr QSize kSheetPictureBox{600, 600};

/// Prints a contact sheet on A4: a heading of `name` and `date` on every page, then the items in
/// rows, right to left, each with its date and description under it. Returns false when the
/// printer could not be started.
bool printContactSheet(QPrinter& printer, const QString& name, const QString& date, const QList<SheetItem>& items);

/// The customer's name for the contact sheet's heading (name and family); empty when the customer
/// is not stored.
QString customerName(DataModule& database, qint64 customerId);

/// Prints the whole pictures of the records `recordIds`, upright, one a page (printPictures()).
bool printRecords(QPrinter& printer, DataModule& database, const QList<qint64>& recordIds, Paper paper,
                  Placement placement);

/// A record listed on a contact sheet.
struct SheetRecord {
    qint64 id = 0;
    QString date;
    QString description;
};

/// Every record of a list (`id`, `DDate`, `Description`), in its order; the rows not yet read
/// are read first.
QList<SheetRecord> sheetRecordsOf(Dataset& list);

/// Prints the contact sheet of `records` with the customer's name and `date` as heading.
bool printRecordSheet(QPrinter& printer, DataModule& database, qint64 customerId, const QString& date,
                      const QList<SheetRecord>& records);

/// What the user chose in the dialog of askAndPrintRecords().
struct Choice {
    Paper paper = Paper::Photo10x15;
    Placement placement = Placement::Fit;
    bool preview = true; ///< the print preview first; otherwise the print dialog
};

/// The dialog that asks for the paper and the placement; std::nullopt when cancelled.
std::optional<Choice> askChoice(QWidget* parent, int count);

/// Shows the print preview (its print button prints) or the print dialog, then prints with
/// `print`.
void runPrint(QWidget* parent, bool preview, const std::function<void(QPrinter&)>& print);

/// The pictures window's "print": asks, then previews or prints the records' pictures.
void askAndPrintRecords(QWidget* parent, DataModule& database, const QList<qint64>& recordIds);
/// The pictures window's "print the contact sheet": its print preview.
void askAndPrintSheet(QWidget* parent, DataModule& database, qint64 customerId, const QString& date,
                      const QList<SheetRecord>& records);

} // namespace PicturePrinting
