#pragma once
#include "data/DatabaseDriver.h"

#include <QUrl>

/// The server backend: a PostgreSQL database named by a URL
/// (postgresql://user@host:port/Morvana, with libpq's sslmode, sslrootcert, sslcert, sslkey and
/// sslcrl parameters where the connection's TLS needs them). The login password is never kept by the program:
/// libpq's own conventions (PGPASSWORD, ~/.pgpass) supply it.
class PostgresDriver : public DatabaseDriver
{
public:
    /// ReadBlob fetches a blob in pieces of this many bytes.
    static constexpr int kBlobPieceBytes = 1 << 20;

    explicit PostgresDriver(const QUrl& url);

    QString Kind() const override { return QStringLiteral("postgresql"); }
    QString Description() const override;
    bool OpenNormal(const QString& connection) override;
    bool ConnectMaster(const QString& connection) override;
    void CreateDatabase(const QString& connection) override;
    bool ConnectCreated(const QString& connection) override;
    bool ProductDatabaseExists() override;
    bool ServerAnswers() override;
    bool KeepsStudioPassword() const override { return true; }
    QString ColumnDefinition(const Schema::Column& column) const override;
    QString IndexedColumn(const char* column, bool caseless) const override;
    QStringList BlobStorageStatements() const override;
    std::optional<QByteArray> ReadBlob(const QSqlDatabase& db, const Schema::Table& table, const char* blob,
                                       const char* key, qint64 value) const override;
    QString PrefixLike(const QString& column, const QString& param) const override;
    QString KeyPrefixLike(const QString& keyColumn, const QString& param) const override;
    QString KeyRange(const QString& keyColumn, const QString& fromParam, const QString& toParam) const override;
    QString KeyOrder(const QString& keyColumn) const override;
    QStringList AddSearchKeyStatements() const override;
    QStringList PreviewTableStatements() const override;
    QStringList HashTableStatements() const override;
    QString CreateKeyIndexStatement(const Schema::KeyIndex& index) const override;
    QString KeyEquals(const QString& keyColumn, const QString& param) const override;
    QString LockClause(RowLock lock) const override;
    QString ExcludeWritersStatement(const Schema::Table& table) const override;

    int SchemaVersion(const QSqlDatabase& db) const override;
    bool BeginSchemaChange(const QSqlDatabase& db, int lockWaitMs) const override;
    void SetSchemaVersion(const QSqlDatabase& db, int version) const override;

    void BeginSnapshot(const QSqlDatabase& db) const override;
    void BeginExclusiveLoad(const QSqlDatabase& db, int lockWaitMs) const override;
    QString InsertKeepingIdStatement(const Schema::Table& table) const override;
    void ForEachRow(const QSqlDatabase& db, const Schema::Table& table, int pageSize,
                    const std::function<void(const QVariantList&)>& row) const override;
    std::unique_ptr<RowInserter> InsertKeepingIds(const QSqlDatabase& db, const Schema::Table& table) const override;
    void ForEachBlobChecksum(const QSqlDatabase& db, const Schema::Table& table,
                             const std::function<void(qint64 id, const QByteArray& sha256)>& blob) const override;
    qint64 RowCount(const QSqlDatabase& db, const Schema::Table& table) const override;
    qint64 LastId(const QSqlDatabase& db, const Schema::Table& table) const override;
    void SetLastId(const QSqlDatabase& db, const Schema::Table& table, qint64 lastId) const override;
    qint64 LargestId(const QSqlDatabase& db) const override;

private:
    bool connectTo(const QString& connection, const QString& database);
    QString m_host;
    int m_port = 5432;
    QString m_user;
    QString m_password; // only when the URL itself carries one; never shown or stored
    QString m_database;
    QString m_tlsOptions; ///< ";sslmode='…'" and the like, from the URL's query
};
