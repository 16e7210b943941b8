#pragma once
// The statements of the picture archive, over the data module's datasets.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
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

    /// The stored preview of the record `recordId` (the id picture() takes: Image_info.id): a JPEG
    /// of its picture turned upright, its long side at most PicturePreview::kLongSide pixels.
    /// Empty when the record has none (yet: previews of pictures stored before previews were kept
    /// are made in the background, PreviewMaker). A preview never outlives its picture: the
    /// database deletes it with any change of the picture.
    QByteArray storedPreview(qint64 recordId);
    /// The stored previews of many records at once (a few statements for any number of ids):
    /// record id to JPEG, only for the records that have one.
    QHash<qint64, QByteArray> storedPreviews(const QList<qint64>& recordIds);
    /// A stored preview with the size of the whole picture it shows.
    struct Preview {
        QByteArray jpeg;
        QSize wholeSize;
    };
    /// The stored preview of `recordId` with the whole picture's size; std::nullopt when none.
    std::optional<Preview> previewOf(qint64 recordId);

    /// Stores a new record of `customerId` with its picture blob and the blob's preview in one
    /// transaction: all rows or none. `upright`, when given, is the picture the blob holds (the
    /// preview is made from it rather than from the blob). Returns the new record's id.
    /// Throws DatabaseError when the customer is not stored (deleted on another workstation).
    qint64 addPicture(qint64 customerId, const QString& date, const QString& description, const QByteArray& blob,
                      const QImage& upright = {});

    /// Gives the record `recordId` a new description and date and writes `blob` over its picture,
    /// with the blob's preview, in one transaction: all of it or nothing. Returns false, writing
    /// nothing, when the record is no longer stored (deleted on another workstation). A record
    /// found without its picture gets it. `upright` as for addPicture().
    bool updatePicture(qint64 recordId, const QString& description, const QString& date, const QByteArray& blob,
                       const QImage& upright = {});

    /// Deletes the record `recordId` and all its pictures in one transaction.
    void removePicture(qint64 recordId);

private:
    /// Writes `jpeg` as the preview of `recordId`, within the caller's transaction (nothing for an
    /// empty preview: the background makes it later).
    void writePreview(qint64 recordId, const QByteArray& jpeg, QSize wholeSize);
    /// Records `sha256` as the hash of the picture of `recordId`, within the caller's transaction.
    void writeHash(qint64 recordId, const QString& sha256);

    DataModule& m_dm;
};
