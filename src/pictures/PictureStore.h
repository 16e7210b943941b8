#pragma once
// The statements of the picture archive, over the data module's datasets.

#include <QByteArray>
#include <QString>

#include <optional>

class TDM;

/// The SQL of the picture archive. The pictures window and the picture editor call these, then
/// show messages and move the focus; the store itself shows nothing.
///
/// A picture record is one `Image_info` row (owner, date, description) and one `Images` row (the
/// picture blob) with `Images.radif_info` = `Image_info.id`. The list of records goes to
/// `Query_imageinfo` (the pictures window's grid and the gallery walk it); blobs are read by the
/// backend straight into one array (DatabaseDriver::ReadBlob); updates and deletes run on `StatementQuery` and `Query_Images`; new rows are
/// appended through `Table_imageinfo` and `Table_Images`. Every failed statement throws
/// DatabaseError.
class PictureStore
{
public:
    explicit PictureStore(TDM& dm);

    /// Loads every record of `customer` into `Query_imageinfo`, ordered by `id`; the first row is
    /// current.
    void loadRecords(qint64 customer);

    /// The pictures window's search: the records of `customer` whose date begins with `text`;
    /// when there are none, those whose description begins with it (that result stays even when
    /// it is empty). Persian and Arabic-Indic digits in the text count as ASCII digits; a
    /// description is compared by its search key (SearchKey), so every spelling of the same
    /// words matches. Left in `Query_imageinfo`, in no particular order. `%` and `_` in the text
    /// are wildcards, every other character (the apostrophe included) stands for itself.
    void search(qint64 customer, const QString& text);

    /// The picture blob stored for the record `infoId` (its first `Images` row), or std::nullopt
    /// when the record has none. No dataset keeps a reference to it, so the blob's memory goes
    /// with the caller's copy.
    std::optional<QByteArray> pictureOf(qint64 infoId);

    /// Stores a new record of `customer` with its picture blob in one transaction: both rows or
    /// neither. `Query_imageinfo` is left alone: the window that shows the list reloads it.
    /// Returns the new record's id.
    /// Throws DatabaseError when the customer is not stored (deleted on another workstation).
    qint64 insertRecord(qint64 customer, const QString& date, const QString& description, const QByteArray& blob);

    /// Gives the record `infoId` a new description and date and writes `blob` over its picture, in
    /// one transaction: all of it or nothing. Returns false, writing nothing, when the record is no
    /// longer stored (deleted on another workstation). A record found without its picture gets it.
    bool updateRecord(qint64 infoId, const QString& description, const QString& date, const QByteArray& blob);

    /// Deletes the record `infoId` and all its pictures in one transaction.
    void deleteRecord(qint64 infoId);

private:
    TDM& m_dm;
};
