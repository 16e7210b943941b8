#pragma once
#include "data/DatabaseDriver.h"
#include "data/Dataset.h"
#include "data/SchemaUpgrade.h"

#include <QObject>
#include <memory>

/// The data module: the one connection to the product database, its open-or-create procedure and
/// the named datasets every window works through. What it must tell the user on the way (a server
/// out of reach, a database of a newer build, a failed statement) goes through the user interface
/// the program installed (DataModuleUserInterface).
class DataModule : public QObject
{
    Q_OBJECT
public:
    /// The backend is chosen from the configuration unless one is given.
    explicit DataModule(std::unique_ptr<DatabaseDriver> driver = {}, QObject* parent = nullptr);
    ~DataModule() override;

    /// Connects to the product database, creating the database and its tables when the normal
    /// open fails, and brings its schema to this build's version (SchemaUpgrade); ends the program
    /// when neither open works, the upgrade fails, or the database is of a newer version (left
    /// unchanged). A database server that does not answer is named with the reason, and the user
    /// may try again. While another workstation upgrades the schema, a busy notice says so and the
    /// open goes on when it is done. Binds the table datasets. From then on a connection whose
    /// server went away is opened again by the next statement (ConnectionRecovery).
    void OpenDataBase();
    /// Creates the database and the tables and leaves the connection open on the product
    /// database, or shows why not and ends the program.
    void CreateDatabaseAndTables();
    /// Disconnects.
    void CloseDataBase();

    /// Runs a statement that returns no rows (the command object); throws DatabaseError.
    void Execute(const QString& sql);

    /// Tells the user that a statement failed, with the reason: for a lost server connection, the
    /// server and that the program connects again by itself. Windows show it instead of an empty
    /// list.
    void ShowStatementFailure(const std::exception& error);

    DatabaseDriver& Driver() { return *m_driver; }
    QString ConnectionName() const { return m_connection; }
    /// Whether the connection is open; one whose server went away is opened again first, where
    /// the server answers.
    bool Connected() const;

private:
    std::unique_ptr<DatabaseDriver> m_driver;
    QString m_connection;

public:
    Dataset* const Table_Customer;
    Dataset* const Table_imageinfo;
    Dataset* const Table_Images;
    Dataset* const Query_Customer;
    Dataset* const Query_imageinfo;
    Dataset* const Query_Images;
    Dataset* const StatementQuery;

private:
    /// Runs the schema's missing steps; on a database that held data before (`existing`) a busy
    /// notice is shown meanwhile, since building the steps' indexes over many rows takes a while.
    void upgradeSchema(bool existing);
    /// Closes the database of a newer build unchanged, says so and ends the program.
    [[noreturn]] void refuseNewer(const SchemaUpgrade::NewerSchemaError& newer);
    void closeDatasets();
    QList<Dataset*> datasets() const;
};
