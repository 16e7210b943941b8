#pragma once
// The statements of the picture archive, over the data module's datasets.

#include <QByteArray>
#include <QString>

#include <optional>

class DataModule;

class Dataset;

/// The SQL of the picture archive. The pictures window and the picture editor call these, then
/// show messages and move the focus; the store itself shows nothing and keeps no state between
/// calls: what a window shows is passed in (the list it owns) or returned (ids, blobs).
///
/// A picture record is one `Image_info` row (owner, date, description) and one `Images` row (the
/// picture blob) with `Images.radif_info` = `Image_info.id`. Lists of records go into the dataset
/// the caller owns; blobs are read by the backend straight into one array
/// (DatabaseDriver::ReadBlob); writes run on datasets of the call's own. Every failed statement
/// throws DatabaseError.
class PictureRecords
{
public:
    explicit PictureRecords(DataModule& dm);

    /// Loads every record of `customerId` into `list`, ordered by `id`; the first row is current.
    void loadList(Dataset& list, qint64 customerId);

    /// The pictures window's search: the records of `customerId` whose date begins with `text`;
    /// when there are none, those whose description begins with it (that result stays even when
    /// it is empty). Persian and Arabic-Indic digits in the text count as ASCII digits; a
    /// description is compared by its search key (SearchKey), so every spelling of the same
    /// words matches. Left in `list`, in no particular order. `%` and `_` in the text are
    /// wildcards, every other character (the apostrophe included) stands for itself.
    void search(Dataset& list, qint64 customerId, const QString& text);

    /// The picture blob stored for the record `recordId` (its first `Images` row), or std::nullopt
    /// when the record has none. No dataset keeps a reference to it, so the blob's memory goes
    /// with the caller's copy.
    std::optional<QByteArray> picture(qint64 recordId);

    /// Stores a new record of `customerId` with its picture blob in one transaction: both rows or
    /// neither. Returns the new record's id.
    /// Throws DatabaseError when the customer is not stored (deleted on another workstation).
    qint64 addPicture(qint64 customerId, const QString& date, const QString& description, const QByteArray& blob);

    /// Gives the record `recordId` a new description and date and writes `blob` over its picture,
    /// in one transaction: all of it or nothing. Returns false, writing nothing, when the record is
    /// no longer stored (deleted on another workstation). A record found without its picture gets it.
    bool updatePicture(qint64 recordId, const QString& description, const QString& date, const QByteArray& blob);

    /// Deletes the record `recordId` and all its pictures in one transaction.
    void removePicture(qint64 recordId);

private:
    DataModule& m_dm;
};
