#pragma once
#include "data/DatabaseDriver.h"
#include "data/SqliteCheckpointer.h"

#include <memory>

/// The embedded backend: one SQLite file, $XDG_DATA_HOME/Morvana/Morvana.db by default.
class SqliteDriver : public DatabaseDriver
{
public:
    explicit SqliteDriver(QString path);
    ~SqliteDriver() override;

    static QString DefaultPath();
    QString Path() const { return m_path; }

    QString Kind() const override { return QStringLiteral("sqlite"); }
    QString Description() const override { return m_path; }
    bool OpenNormal(const QString& connection) override;
    bool ConnectMaster(const QString& connection) override;
    void CreateDatabase(const QString& connection) override;
    bool ConnectCreated(const QString& connection) override;
    bool ProductDatabaseExists() override;
    QStringList CreateTableStatements() const override;
    QStringList CreateIndexStatements() const override;
    QString PrefixLike(const QString& column, const QString& param) const override;
    QString LockClause(RowLock) const override { return {}; }

private:
    bool openFile(const QString& connection, bool create);
    /// The database, its log files and its folder are readable by the user only.
    void tightenModes() const;
    QString m_path;
    std::unique_ptr<SqliteCheckpointer> m_checkpointer;

public:
    /// The background checkpointer of the open database, if any (for tests).
    const SqliteCheckpointer* Checkpointer() const { return m_checkpointer.get(); }
};
