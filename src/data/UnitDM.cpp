#include "data/UnitDM.h"

#include "data/ConnectionRecovery.h"
#include "data/DatabaseError.h"
#include "data/PgStatement.h"
#include "data/SchemaUpgrade.h"
#include "platform/BusyNotice.h"
#include "platform/Keyboard.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramEnd.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <optional>

namespace {
/// Shown while an existing database gets the schema steps of a newer build.
const QString kUpgradingNotice = QStringLiteral("در حال به روز رساني پايگاه داده، لطفا صبر کنيد ...");
/// Shown while another workstation brings the database to a newer schema; this one goes on after.
const QString kOtherUpgradingNotice
    = QStringLiteral("ايستگاه کاري ديگري در حال به روز رساني پايگاه داده است، لطفا صبر کنيد ...");

/// At login, when the database server does not answer: which server, why, and whether to try again.
QString unreachableQuestion(const QString& server, const QString& reason)
{
    return QStringLiteral("سرور پايگاه داده در دسترس نيست:\n%1\n\n%2\n\nآيا دوباره تلاش شود؟")
        .arg(server, reason.trimmed());
}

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
    // A connection whose server went away and answers again is opened again here too, so that
    // work that asks first (a backup, a restore) finds it.
    try {
        ConnectionRecovery::BeforeStatement(m_connection);
    } catch (const DatabaseError&) {
        return false;
    }
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

void TDM::OpenDataBase()
{
    CloseDataBase();
    bool existing = false;
    for (;;) {
        try {
            m_driver->RefuseNewerBeforeOpening();
            existing = m_driver->OpenNormal(m_connection);
        } catch (const SchemaUpgrade::NewerSchemaError& newer) {
            refuseNewer(newer);
        }
        if (existing || m_driver->ServerAnswers())
            break;
        // A server that is installed but stopped, still starting or out of reach: creating the
        // database would fail the same way, and the user can start it and try again.
        const QString reason = DatabaseDriver::LastError(m_connection);
        CloseDataBase();
        if (!MessageBoxes::Question(unreachableQuestion(m_driver->Description(), reason)))
            ProgramEnd::Now();
    }
    if (!existing)
        Create_DataBase_Table();
    upgradeSchema(existing);
    Table_Customer->SetTableName(QStringLiteral("Customer"));
    Table_imageinfo->SetTableName(QStringLiteral("Image_info"));
    Table_Images->SetTableName(QStringLiteral("Images"));
    // From now on a lost server connection is opened again by the next action that needs it.
    ConnectionRecovery::Register(m_connection, [this] {
        try {
            return m_driver->OpenNormal(m_connection);
        } catch (const DatabaseError&) {
            return false;
        }
    });
}

void TDM::refuseNewer(const SchemaUpgrade::NewerSchemaError& newer)
{
    // A newer build's database is left exactly as it is.
    CloseDataBase();
    MessageBoxes::Notice(SchemaUpgrade::NewerSchemaMessage(newer.Found(), newer.Known()));
    ProgramEnd::Now();
}

void TDM::ShowStatementFailure(const std::exception& error)
{
    const QString reason = QString::fromUtf8(error.what());
    if (Connected() && !PgStatement::ConnectionLost(QSqlDatabase::database(m_connection, false))) {
        MessageBoxes::Notice(QStringLiteral("خطا در خواندن اطلاعات از پايگاه داده:\n") + reason);
        return;
    }
    MessageBoxes::Notice(QStringLiteral("ارتباط با سرور پايگاه داده برقرار نيست:\n%1\n\n%2\n\n"
                                        "هر گاه سرور دوباره در دسترس باشد، برنامه خودش دوباره وصل مي شود.")
                             .arg(m_driver->Description(), reason));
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
        notice.reset();
        if (existing)
            notice.emplace(kUpgradingNotice);
    };
    const auto waiting = [&notice] {
        if (!notice)
            notice.emplace(kOtherUpgradingNotice);
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
        SchemaUpgrade::Run(*m_driver, QSqlDatabase::database(m_connection, false), starting, waiting);
    } catch (const SchemaUpgrade::NewerSchemaError& newer) {
        notice.reset();
        refuseNewer(newer);
    } catch (const DatabaseError&) {
        notice.reset();
        CloseDataBase();
        MessageBoxes::Notice(QStringLiteral("خطا در ارتباط با پایگاه داده"));
        ProgramEnd::Now();
    }
}

void TDM::CloseDataBase()
{
    ConnectionRecovery::Unregister(m_connection);
    closeDatasets();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
}

void TDM::Execute(const QString& sql)
{
    ConnectionRecovery::BeforeStatement(m_connection);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        throw DatabaseError(QStringLiteral("running a command: ") + query.lastError().text());
}

void TDM::Key_Fa()
{
    Keyboard::SwitchToPersian();
}
