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
    void RefuseNewerBeforeOpening() override;
    bool OpenNormal(const QString& connection) override;
    bool ConnectMaster(const QString& connection) override;
    void CreateDatabase(const QString& connection) override;
    bool ConnectCreated(const QString& connection) override;
    bool ProductDatabaseExists() override;
    QString ColumnDefinition(const Schema::Column& column) const override;
    /// A column as SQLite declares it; the backup file's tables are declared the same way.
    static QString ColumnSql(const Schema::Column& column)
    {
        const QString name = QLatin1String(column.name);
        switch (column.kind) {
        case Schema::Kind::Id:
            // AUTOINCREMENT: numbers of deleted rows are never given out again.
            return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        case Schema::Kind::Reference:
            return name + QStringLiteral(" INTEGER NOT NULL");
        case Schema::Kind::Text:
            // Lengths count characters, as the editors do.
            return QStringLiteral("%1 TEXT NOT NULL CHECK (length(%1) <= %2)").arg(name).arg(column.maxLength);
        case Schema::Kind::Blob:
            return name + QStringLiteral(" BLOB NOT NULL");
        }
        return name;
    }
    QString IndexedColumn(const char* column, bool caseless) const override;
    QStringList BlobStorageStatements() const override;
    QString PrefixLike(const QString& column, const QString& param) const override;
    QString KeyPrefixLike(const QString& keyColumn, const QString& param) const override;
    QString KeyRange(const QString& keyColumn, const QString& fromParam, const QString& toParam) const override;
    QString KeyOrder(const QString& keyColumn) const override;
    QStringList AddSearchKeyStatements() const override;
    QStringList PreviewTableStatements() const override;
    QStringList HashTableStatements() const override;
    QString CreateKeyIndexStatement(const Schema::KeyIndex& index) const override;
    QString KeyEquals(const QString& keyColumn, const QString& param) const override;
    /// The generated columns of a search key in the order they are computed: one per stage of the
    /// rule (SqliteSearchKeyStages), each over the one before, the last being the key itself.
    static QStringList SearchKeyStageColumns(const Schema::KeyColumn& key);
    QString LockClause(RowLock) const override { return {}; }

    int SchemaVersion(const QSqlDatabase& db) const override;
    bool BeginSchemaChange(const QSqlDatabase& db, int lockWaitMs) const override;
    void SetSchemaVersion(const QSqlDatabase& db, int version) const override;

    void BeginSnapshot(const QSqlDatabase& db) const override;
    void BeginExclusiveLoad(const QSqlDatabase& db, int lockWaitMs) const override;
    QString InsertKeepingIdStatement(const Schema::Table& table) const override;
    qint64 LastId(const QSqlDatabase& db, const Schema::Table& table) const override;
    void SetLastId(const QSqlDatabase& db, const Schema::Table& table, qint64 lastId) const override;
    qint64 LargestId(const QSqlDatabase& db) const override;

private:
    bool openFile(const QString& connection, bool create);
    /// The schema version the file records, read without writing anything; none when it cannot be read.
    std::optional<int> readVersionOnly() const;
    /// The program version that upgraded the file's schema (StudioRecords), read as the version is.
    QString readUpgradedByOnly() const;
    /// The database, its log files and its folder are readable by the user only.
    void tightenModes() const;
    QString m_path;
    std::unique_ptr<SqliteCheckpointer> m_checkpointer;

public:
    /// The background checkpointer of the open database, if any (for tests).
    const SqliteCheckpointer* Checkpointer() const { return m_checkpointer.get(); }
};
