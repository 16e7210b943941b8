#include "data/DataModule.h"

#include "data/ConnectionRecovery.h"
#include "data/DataModuleUserInterface.h"
#include "data/DatabaseError.h"
#include "data/PgStatement.h"
#include "data/SchemaUpgrade.h"
#include "platform/EventLog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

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

DataModuleUserInterface& ui()
{
    return DataModuleUserInterface::Current();
}
} // namespace

DataModule::DataModule(std::unique_ptr<DatabaseDriver> driver, QObject* parent)
    : QObject(parent)
    , m_driver(driver ? std::move(driver) : DatabaseDriver::FromConfiguration())
    , m_connection(uniqueConnectionName())
    , Table_Customer(new Dataset(QStringLiteral("Table_Customer"), m_connection, this))
    , Table_imageinfo(new Dataset(QStringLiteral("Table_imageinfo"), m_connection, this))
    , Table_Images(new Dataset(QStringLiteral("Table_Images"), m_connection, this))
    , Query_Customer(new Dataset(QStringLiteral("Query_Customer"), m_connection, this))
    , Query_imageinfo(new Dataset(QStringLiteral("Query_imageinfo"), m_connection, this))
    , Query_Images(new Dataset(QStringLiteral("Query_Images"), m_connection, this))
    , StatementQuery(new Dataset(QStringLiteral("StatementQuery"), m_connection, this))
{
    setObjectName(QStringLiteral("dataModule"));
}

DataModule::~DataModule()
{
    closeDatasets();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QList<Dataset*> DataModule::datasets() const
{
    return {Table_Customer,  Table_imageinfo, Table_Images,  Query_Customer,
            Query_imageinfo, Query_Images,    StatementQuery};
}

void DataModule::closeDatasets()
{
    for (Dataset* dataset : datasets())
        dataset->Close();
}

bool DataModule::Connected() const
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

void DataModule::OpenDataBase()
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
        EventLog::write(QStringLiteral("connection"),
                        QStringLiteral("server does not answer: %1: %2")
                            .arg(EventLog::RedactUrl(m_driver->Description()), reason.trimmed()));
        CloseDataBase();
        if (!ui().Question(unreachableQuestion(m_driver->Description(), reason)))
            ui().EndProgram();
    }
    if (!existing)
        CreateDatabaseAndTables();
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

void DataModule::refuseNewer(const SchemaUpgrade::NewerSchemaError& newer)
{
    // A newer build's database is left exactly as it is.
    EventLog::write(QStringLiteral("schema"),
                    QStringLiteral("refused: %1 has schema version %2, this build knows up to %3")
                        .arg(EventLog::RedactUrl(m_driver->Description()))
                        .arg(newer.Found())
                        .arg(newer.Known()));
    CloseDataBase();
    ui().Notice(SchemaUpgrade::NewerSchemaMessage(newer.Found(), newer.Known(), newer.UpgradedBy()));
    ui().EndProgram();
}

void DataModule::ShowStatementFailure(const std::exception& error)
{
    const QString reason = QString::fromUtf8(error.what());
    if (Connected() && !PgStatement::ConnectionLost(QSqlDatabase::database(m_connection, false))) {
        ui().Notice(QStringLiteral("خطا در خواندن اطلاعات از پايگاه داده:\n") + reason);
        return;
    }
    ui().Notice(QStringLiteral("ارتباط با سرور پايگاه داده برقرار نيست:\n%1\n\n%2\n\n"
                               "هر گاه سرور دوباره در دسترس باشد، برنامه خودش دوباره وصل مي شود.")
                    .arg(m_driver->Description(), reason));
}

void DataModule::CreateDatabaseAndTables()
{
    CloseDataBase();
    if (!m_driver->ConnectMaster(m_connection)) {
        ui().Notice(QStringLiteral("لطفا نرم افزار اس کیو ال سرور را نصب کنید"));
        ui().EndProgram();
    }
    try {
        m_driver->CreateDatabase(m_connection);
    } catch (const DatabaseError&) {
        // The database may exist already; the next connection tells.
    }
    CloseDataBase();
    if (!m_driver->ConnectCreated(m_connection)) {
        ui().Notice(QStringLiteral("خطا در ارتباط با پایگاه داده"));
        ui().EndProgram();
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

void DataModule::upgradeSchema(bool existing)
{
    // The busy notice, if one is shown, goes when the upgrade ends, however it ends.
    struct ShownNotice {
        bool shown = false;
        void show(const QString& text)
        {
            ui().BusyBegin(text);
            shown = true;
        }
        void hide()
        {
            if (shown)
                ui().BusyEnd();
            shown = false;
        }
        ~ShownNotice() { hide(); }
    } notice;
    const auto starting = [&notice, existing] {
        notice.hide();
        if (existing)
            notice.show(kUpgradingNotice);
    };
    const auto waiting = [&notice] {
        if (!notice.shown)
            notice.show(kOtherUpgradingNotice);
        else
            ui().BusyGoesOn();
    };
    try {
        SchemaUpgrade::Run(*m_driver, QSqlDatabase::database(m_connection, false), starting, waiting);
    } catch (const SchemaUpgrade::NewerSchemaError& newer) {
        notice.hide();
        refuseNewer(newer);
    } catch (const DatabaseError&) {
        notice.hide();
        CloseDataBase();
        ui().Notice(QStringLiteral("خطا در ارتباط با پایگاه داده"));
        ui().EndProgram();
    }
}

void DataModule::CloseDataBase()
{
    ConnectionRecovery::Unregister(m_connection);
    closeDatasets();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
}

void DataModule::Execute(const QString& sql)
{
    ConnectionRecovery::BeforeStatement(m_connection);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(sql))
        throw DatabaseError(QStringLiteral("running a command: ") + query.lastError().text());
}
