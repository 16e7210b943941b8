#include "data/UnitDM.h"

#include "data/DatabaseError.h"
#include "data/SchemaUpgrade.h"
#include "platform/BusyNotice.h"
#include "platform/Keyboard.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <optional>

TDM* DM = nullptr;

namespace {
/// Shown while an existing database gets the schema steps of a newer build.
const QString kUpgradingNotice = QStringLiteral("در حال به روز رساني پايگاه داده، لطفا صبر کنيد ...");

QString uniqueConnectionName()
{
    // Tests create several data modules in one process; each gets a connection of its own.
    static std::atomic<int> counter{0};
    const int n = counter++;
    return n == 0 ? QStringLiteral("Morvana") : QStringLiteral("Morvana-%1").arg(n);
}
} // namespace

TDM::TDM(std::unique_ptr<DatabaseDriver> driver, QObject* parent)
    : QObject(parent)
    , m_driver(driver ? std::move(driver) : DatabaseDriver::FromConfiguration())
    , m_connection(uniqueConnectionName())
    , Table_Customer(new Dataset(QStringLiteral("Table_Customer"), m_connection, this))
    , Table_imageinfo(new Dataset(QStringLiteral("Table_imageinfo"), m_connection, this))
    , Table_Images(new Dataset(QStringLiteral("Table_Images"), m_connection, this))
    , Query_Customer(new Dataset(QStringLiteral("Query_Customer"), m_connection, this))
    , Query_imageinfo(new Dataset(QStringLiteral("Query_imageinfo"), m_connection, this))
    , Query_Images(new Dataset(QStringLiteral("Query_Images"), m_connection, this))
    , Query_temp2(new Dataset(QStringLiteral("Query_temp2"), m_connection, this))
{
    setObjectName(QStringLiteral("DM"));
}

TDM::~TDM()
{
    closeDatasets();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QList<Dataset*> TDM::datasets() const
{
    return {Table_Customer, Table_imageinfo, Table_Images, Query_Customer, Query_imageinfo, Query_Images, Query_temp2};
}

void TDM::closeDatasets()
{
    for (Dataset* dataset : datasets())
        dataset->Close();
}

bool TDM::Connected() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

void TDM::OpenDataBase()
{
    CloseDataBase();
    const bool existing = m_driver->OpenNormal(m_connection);
    if (!existing)
        Create_DataBase_Table();
    upgradeSchema(existing);
    Table_Customer->SetTableName(QStringLiteral("Customer"));
    Table_imageinfo->SetTableName(QStringLiteral("Image_info"));
    Table_Images->SetTableName(QStringLiteral("Images"));
}

void TDM::Create_DataBase_Table()
{
    CloseDataBase();
    if (!m_driver->ConnectMaster(m_connection)) {
        MessageBoxes::Notice(QStringLiteral("لطفا نرم افزار اس کیو ال سرور را نصب کنید"));
        ProgramEnd::Now();
    }
    try {
        m_driver->CreateDatabase(m_connection);
    } catch (const DatabaseError&) {
        // The database may exist already; the next connection tells.
    }
    CloseDataBase();
    if (!m_driver->ConnectCreated(m_connection)) {
        MessageBoxes::Notice(QStringLiteral("خطا در ارتباط با پایگاه داده"));
        ProgramEnd::Now();
    }
    for (const QString& statement : m_driver->CreateTableStatements()) {
        try {
            Execute(statement);
        } catch (const DatabaseError&) {
            // A table that exists already; the other statements still run.
        }
    }
    // The indexes and whatever later versions add come from the upgrade steps that follow.
}

void TDM::upgradeSchema(bool existing)
{
    std::optional<BusyNotice> notice;
    const auto starting = [&notice, existing] {
        if (existing)
            notice.emplace(kUpgradingNotice);
    };
    try {
        SchemaUpgrade::Run(*m_driver, QSqlDatabase::database(m_connection, false), starting);
    } catch (const SchemaUpgrade::NewerSchemaError& newer) {
        // A newer build's database is left exactly as it is.
        notice.reset();
        CloseDataBase();
        MessageBoxes::Notice(SchemaUpgrade::NewerSchemaMessage(newer.Found(), newer.Known()));
        ProgramEnd::Now();
    } catch (const DatabaseError&) {
        notice.reset();
        CloseDataBase();
        MessageBoxes::Notice(QStringLiteral("خطا در ارتباط با پایگاه داده"));
        ProgramEnd::Now();
    }
}

void TDM::CloseDataBase()
{
    closeDatasets();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
}

void TDM::Execute(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        throw DatabaseError(QStringLiteral("running a command: ") + query.lastError().text());
}

void TDM::Key_Fa()
{
    Keyboard::SwitchToPersian();
}

void TDM::Key_En()
{
    Keyboard::SwitchToUs();
}
