#include "pictures/PictureRecords.h"

#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/Schema.h"
#include "data/Transaction.h"
#include "data/DataModule.h"
#include "data/PictureHash.h"
#include "platform/SearchKey.h"
#include "platform/Text.h"
#include "pictures/PictureBlob.h"
#include "pictures/PicturePreview.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
/// The start of a statement that lists picture records: their data columns, never the key columns.
QString selectRecords()
{
    return QStringLiteral("select ") + Schema::ColumnList(Schema::kImageInfo) + QStringLiteral(" from Image_info");
}
const QString kRecordsOfCustomer = selectRecords() + QStringLiteral(" where radif_customer=:P1 Order By id");

/// A dataset of one call's own on the data module's connection. It is named as the data module's
/// dataset that ran the same statement, so that a failure reads the same.
struct OwnDataset {
    Dataset dataset;
    OwnDataset(const DataModule& dm, const char* name, const char* table = nullptr)
        : dataset(QLatin1String(name), dm.ConnectionName())
    {
        if (table)
            dataset.SetTableName(QLatin1String(table));
    }
};
} // namespace

PictureRecords::PictureRecords(DataModule& dm)
    : m_dm(dm)
{ }

void PictureRecords::loadList(Dataset& list, qint64 customerId)
{
    list.Close();
    list.SetSql(kRecordsOfCustomer);
    list.ParamInt(QStringLiteral("P1"), customerId);
    list.Open();
}

void PictureRecords::search(Dataset& list, qint64 customerId, const QString& text)
{
    auto openBy = [&](const QString& condition, const QString& pattern) {
        list.Close();
        list.SetSql(selectRecords() + QStringLiteral(" where Radif_customer=:P1 and ") + condition);
        list.ParamInt(QStringLiteral("P1"), customerId);
        list.ParamText(QStringLiteral("P2"), pattern + QLatin1Char('%'));
        list.Open();
    };
    // Dates hold ASCII digits, whatever digits the keyboard layout types.
    openBy(m_dm.Driver().PrefixLike(QStringLiteral("DDate"), QStringLiteral(":P2")), AsciiDigits(text));
    // A description is free text in any spelling: its search key is compared with the key of
    // what was typed.
    if (list.IsEmpty())
        openBy(m_dm.Driver().KeyPrefixLike(QLatin1String(Schema::KeyOf(Schema::kImageInfo, "Description")),
                                           QStringLiteral(":P2")),
               SearchKey(text));
}

std::optional<QByteArray> PictureRecords::picture(qint64 recordId)
{
    // Read by the backend straight into one array: no dataset keeps a second reference to a blob
    // of tens of megabytes, and the server's rows are not held besides it.
    return m_dm.Driver().ReadBlob(QSqlDatabase::database(m_dm.ConnectionName(), false), Schema::kImages, "fldfile",
                                  "radif_info", recordId);
}

QByteArray PictureRecords::storedPreview(qint64 recordId)
{
    return storedPreviews({recordId}).value(recordId);
}

QHash<qint64, QByteArray> PictureRecords::storedPreviews(const QList<qint64>& recordIds)
{
    QHash<qint64, QByteArray> previews;
    const QSqlDatabase db = QSqlDatabase::database(m_dm.ConnectionName(), false);
    // Only integers go into the statement, a few hundred to a statement.
    constexpr qsizetype kIdsPerStatement = 500;
    for (qsizetype from = 0; from < recordIds.size(); from += kIdsPerStatement) {
        QStringList ids;
        for (qsizetype i = from; i < qMin(recordIds.size(), from + kIdsPerStatement); ++i)
            ids << QString::number(recordIds[i]);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT radif_info, jpeg FROM Image_preview WHERE radif_info IN (%1)")
                            .arg(ids.join(QLatin1Char(',')))))
            throw DatabaseError(QStringLiteral("reading previews: ") + query.lastError().text());
        while (query.next())
            previews.insert(query.value(0).toLongLong(), query.value(1).toByteArray());
    }
    return previews;
}

std::optional<PictureRecords::Preview> PictureRecords::previewOf(qint64 recordId)
{
    QSqlQuery query(QSqlDatabase::database(m_dm.ConnectionName(), false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT jpeg, whole_width, whole_height FROM Image_preview WHERE radif_info = ?"));
    query.addBindValue(recordId);
    if (!query.exec())
        throw DatabaseError(QStringLiteral("reading a preview: ") + query.lastError().text());
    if (!query.next())
        return std::nullopt;
    return Preview{query.value(0).toByteArray(), QSize(query.value(1).toInt(), query.value(2).toInt())};
}

void PictureRecords::writePreview(qint64 recordId, const QByteArray& jpeg, QSize wholeSize)
{
    if (jpeg.isEmpty())
        return;
    const QSize size = PicturePreview::sizeOf(jpeg);
    if (!size.isValid() || !wholeSize.isValid())
        return;
    // The triggers of Images have deleted the record's old preview when its picture was written.
    OwnDataset previewRows(m_dm, "Query_Images");
    Dataset* preview = &previewRows.dataset;
    preview->SetSql(
        QStringLiteral("insert into Image_preview (radif_info, width, height, whole_width, whole_height, jpeg)"
                       " values (:p1, :p2, :p3, :p4, :p5, :p6) on conflict (radif_info) do update set"
                       " width = excluded.width, height = excluded.height, whole_width = excluded.whole_width,"
                       " whole_height = excluded.whole_height, jpeg = excluded.jpeg"));
    preview->ParamInt(QStringLiteral("p1"), recordId);
    preview->ParamInt(QStringLiteral("p2"), size.width());
    preview->ParamInt(QStringLiteral("p3"), size.height());
    preview->ParamInt(QStringLiteral("p4"), wholeSize.width());
    preview->ParamInt(QStringLiteral("p5"), wholeSize.height());
    preview->ParamBlob(QStringLiteral("p6"), jpeg);
    preview->ExecSQL();
}

void PictureRecords::writeHash(qint64 recordId, const QString& sha256)
{
    // The triggers of Images have deleted the old hash when the picture was written; any program
    // writing the picture after this transaction deletes this one.
    OwnDataset hashRows(m_dm, "Query_Images");
    Dataset* hash = &hashRows.dataset;
    hash->SetSql(
        QStringLiteral("insert into Image_hash (radif_image, sha256) select id, :p1 from Images"
                       " where radif_info = :p2 on conflict (radif_image) do update set sha256 = excluded.sha256"));
    hash->ParamText(QStringLiteral("p1"), sha256);
    hash->ParamInt(QStringLiteral("p2"), recordId);
    hash->ExecSQL();
}

qint64 PictureRecords::addPicture(qint64 customerId, const QString& date, const QString& description,
                                  const QByteArray& blob, const QImage& upright)
{
    // Made before the transaction, which holds the other workstations' writes while it lasts.
    const QByteArray preview = upright.isNull() ? PicturePreview::fromBlob(blob) : PicturePreview::encode(upright);
    const QString sha256 = PictureHash::sha256Of(blob);
    qint64 id = 0;
    {
        Transaction transaction(m_dm.ConnectionName());
        // The customer must still be stored, and stays so until the record is: a delete of the
        // customer on another workstation waits for this transaction, or has already happened.
        OwnDataset ownerRow(m_dm, "StatementQuery");
        Dataset* owner = &ownerRow.dataset;
        owner->SetSql(QStringLiteral("select id from Customer where id=:P1")
                      + m_dm.Driver().LockClause(DatabaseDriver::RowLock::KeyShare));
        owner->ParamInt(QStringLiteral("P1"), customerId);
        owner->Open();
        const bool ownerStored = !owner->IsEmpty();
        owner->Close();
        if (!ownerStored)
            throw DatabaseError(QStringLiteral("the customer is no longer stored"));

        // The insert itself gives the new record's id; another workstation may add records
        // meanwhile. A list that shows the records is reloaded by its window once both rows
        // are stored, so that a failed add leaves it as it was.
        OwnDataset infoRows(m_dm, "Table_imageinfo", "Image_info");
        Dataset* info = &infoRows.dataset;
        info->Append();
        info->SetFieldValue(QStringLiteral("Radif_customer"), customerId);
        info->SetFieldValue(QStringLiteral("DDate"), date);
        info->SetFieldValue(QStringLiteral("Description"), description);
        id = info->Post();

        OwnDataset pictureRows(m_dm, "Table_Images", "Images");
        Dataset* pictures = &pictureRows.dataset;
        pictures->Append();
        pictures->SetFieldValue(QStringLiteral("radif_info"), id);
        pictures->SetFieldValue(QStringLiteral("fldfile"), blob);
        pictures->Post();
        writePreview(id, preview, PictureBlob::declaredSize(blob));
        writeHash(id, sha256);
        transaction.Commit();
    }
    return id;
}

bool PictureRecords::updatePicture(qint64 recordId, const QString& description, const QString& date,
                                   const QByteArray& blob, const QImage& upright)
{
    const QByteArray preview = upright.isNull() ? PicturePreview::fromBlob(blob) : PicturePreview::encode(upright);
    const QString sha256 = PictureHash::sha256Of(blob);
    Transaction transaction(m_dm.ConnectionName());
    OwnDataset infoUpdate(m_dm, "StatementQuery");
    Dataset* temp = &infoUpdate.dataset;
    temp->SetSql(QStringLiteral("update Image_info set description=:p1,DDate=:p2 where ID=:p3"));
    temp->ParamText(QStringLiteral("p1"), description);
    temp->ParamText(QStringLiteral("p2"), date);
    temp->ParamInt(QStringLiteral("p3"), recordId);
    // A record deleted meanwhile changes no row (a delete running at this moment is waited for).
    if (temp->ExecSQL() == 0)
        return false;

    OwnDataset pictureUpdate(m_dm, "Query_Images");
    Dataset* pictures = &pictureUpdate.dataset;
    pictures->SetSql(QStringLiteral("update Images set fldFile = :p1 where radif_info = :p2"));
    pictures->ParamBlob(QStringLiteral("p1"), blob);
    pictures->ParamInt(QStringLiteral("p2"), recordId);
    if (pictures->ExecSQL() == 0) {
        OwnDataset pictureRows(m_dm, "Table_Images", "Images");
        Dataset* table = &pictureRows.dataset;
        table->Append();
        table->SetFieldValue(QStringLiteral("radif_info"), recordId);
        table->SetFieldValue(QStringLiteral("fldfile"), blob);
        table->Post();
    }
    writePreview(recordId, preview, PictureBlob::declaredSize(blob));
    writeHash(recordId, sha256);
    transaction.Commit();
    return true;
}

void PictureRecords::removePicture(qint64 recordId)
{
    // Only an integer goes into these statements.
    Transaction transaction(m_dm.ConnectionName());
    OwnDataset infoDelete(m_dm, "StatementQuery");
    Dataset* temp = &infoDelete.dataset;
    temp->SetSql(QStringLiteral("delete from Image_Info where ID=") + QString::number(recordId));
    temp->ExecSQL();

    OwnDataset pictureDelete(m_dm, "Query_Images");
    Dataset* pictures = &pictureDelete.dataset;
    pictures->SetSql(QStringLiteral("delete from Images where radif_info=") + QString::number(recordId));
    pictures->ExecSQL();
    transaction.Commit();
}
