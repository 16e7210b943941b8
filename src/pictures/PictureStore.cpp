#include "pictures/PictureStore.h"

#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/Schema.h"
#include "data/Transaction.h"
#include "data/UnitDM.h"
#include "platform/SearchKey.h"
#include "platform/Text.h"

namespace {
/// The start of a statement that lists picture records: their data columns, never the key columns.
QString selectRecords()
{
    return QStringLiteral("select ") + Schema::ColumnList(Schema::kImageInfo) + QStringLiteral(" from Image_info");
}
const QString kRecordsOfCustomer = selectRecords() + QStringLiteral(" where radif_customer=:P1 Order By id");
} // namespace

PictureStore::PictureStore(TDM& dm)
    : m_dm(dm)
{ }

void PictureStore::loadRecords(qint64 customer)
{
    Dataset* list = m_dm.Query_imageinfo;
    list->Close();
    list->SetSql(kRecordsOfCustomer);
    list->ParamInt(QStringLiteral("P1"), customer);
    list->Open();
}

void PictureStore::search(qint64 customer, const QString& text)
{
    Dataset* list = m_dm.Query_imageinfo;
    auto openBy = [&](const QString& condition, const QString& pattern) {
        list->Close();
        list->SetSql(selectRecords() + QStringLiteral(" where Radif_customer=:P1 and ") + condition);
        list->ParamInt(QStringLiteral("P1"), customer);
        list->ParamText(QStringLiteral("P2"), pattern + QLatin1Char('%'));
        list->Open();
    };
    // Dates hold ASCII digits, whatever digits the keyboard layout types.
    openBy(m_dm.Driver().PrefixLike(QStringLiteral("DDate"), QStringLiteral(":P2")), AsciiDigits(text));
    // A description is free text in any spelling: its search key is compared with the key of
    // what was typed.
    if (list->IsEmpty())
        openBy(m_dm.Driver().KeyPrefixLike(QLatin1String(Schema::KeyOf(Schema::kImageInfo, "Description")),
                                           QStringLiteral(":P2")),
               SearchKey(text));
}

std::optional<QByteArray> PictureStore::pictureOf(qint64 infoId)
{
    // Read by the backend straight into one array: no dataset keeps a second reference to a blob
    // of tens of megabytes, and the server's rows are not held besides it.
    return m_dm.Driver().ReadBlob(QSqlDatabase::database(m_dm.ConnectionName(), false), Schema::kImages, "fldfile",
                                  "radif_info", infoId);
}

qint64 PictureStore::insertRecord(qint64 customer, const QString& date, const QString& description,
                                  const QByteArray& blob)
{
    qint64 id = 0;
    {
        Transaction transaction(m_dm.ConnectionName());
        // The customer must still be stored, and stays so until the record is: a delete of the
        // customer on another workstation waits for this transaction, or has already happened.
        Dataset* owner = m_dm.StatementQuery;
        owner->Close();
        owner->SetSql(QStringLiteral("select id from Customer where id=:P1")
                      + m_dm.Driver().LockClause(DatabaseDriver::RowLock::KeyShare));
        owner->ParamInt(QStringLiteral("P1"), customer);
        owner->Open();
        const bool ownerStored = !owner->IsEmpty();
        owner->Close();
        if (!ownerStored)
            throw DatabaseError(QStringLiteral("the customer is no longer stored"));

        // The insert itself gives the new record's id; another workstation may add records
        // meanwhile. The shared list is reloaded only once both rows are stored, so that a
        // failed add leaves the pictures window's list as it was.
        Dataset* info = m_dm.Table_imageinfo;
        info->Append();
        info->SetFieldValue(QStringLiteral("Radif_customer"), customer);
        info->SetFieldValue(QStringLiteral("DDate"), date);
        info->SetFieldValue(QStringLiteral("Description"), description);
        id = info->Post();

        Dataset* pictures = m_dm.Table_Images;
        pictures->Append();
        pictures->SetFieldValue(QStringLiteral("radif_info"), id);
        pictures->SetFieldValue(QStringLiteral("fldfile"), blob);
        pictures->Post();
        transaction.Commit();
    }
    return id;
}

bool PictureStore::updateRecord(qint64 infoId, const QString& description, const QString& date, const QByteArray& blob)
{
    Transaction transaction(m_dm.ConnectionName());
    Dataset* temp = m_dm.StatementQuery;
    temp->Close();
    temp->SetSql(QStringLiteral("update Image_info set description=:p1,DDate=:p2 where ID=:p3"));
    temp->ParamText(QStringLiteral("p1"), description);
    temp->ParamText(QStringLiteral("p2"), date);
    temp->ParamInt(QStringLiteral("p3"), infoId);
    // A record deleted meanwhile changes no row (a delete running at this moment is waited for).
    if (temp->ExecSQL() == 0)
        return false;

    Dataset* pictures = m_dm.Query_Images;
    pictures->Close();
    pictures->SetSql(QStringLiteral("update Images set fldFile = :p1 where radif_info = :p2"));
    pictures->ParamBlob(QStringLiteral("p1"), blob);
    pictures->ParamInt(QStringLiteral("p2"), infoId);
    if (pictures->ExecSQL() == 0) {
        Dataset* table = m_dm.Table_Images;
        table->Append();
        table->SetFieldValue(QStringLiteral("radif_info"), infoId);
        table->SetFieldValue(QStringLiteral("fldfile"), blob);
        table->Post();
    }
    transaction.Commit();
    return true;
}

void PictureStore::deleteRecord(qint64 infoId)
{
    // Only an integer taken from the dataset goes into these statements.
    Transaction transaction(m_dm.ConnectionName());
    Dataset* temp = m_dm.StatementQuery;
    temp->Close();
    temp->SetSql(QStringLiteral("delete from Image_Info where ID=") + QString::number(infoId));
    temp->ExecSQL();

    Dataset* pictures = m_dm.Query_Images;
    pictures->Close();
    pictures->SetSql(QStringLiteral("delete from Images where radif_info=") + QString::number(infoId));
    pictures->ExecSQL();
    transaction.Commit();
}
