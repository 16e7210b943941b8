#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

/// Everything that differs between the two database backends, chosen once at start: how the
/// product database is opened and created, the schema's text, and the few expressions whose
/// spelling differs. The rest of the program never asks which backend it runs on.
class DatabaseDriver
{
public:
    virtual ~DatabaseDriver() = default;

    /// The backend chosen by the environment variable MORVANA_DATABASE_URL or the setting
    /// "Database/Url" (a postgresql:// URL); otherwise the embedded SQLite database.
    static std::unique_ptr<DatabaseDriver> FromConfiguration();

    /// "sqlite" or "postgresql".
    virtual QString Kind() const = 0;
    /// A description for messages, without credentials.
    virtual QString Description() const = 0;

    /// Normal open: connects `connection` to the existing product database; never creates it.
    virtual bool OpenNormal(const QString& connection) = 0;
    /// The first step of creation: reach the database server (SQLite: its folder).
    virtual bool ConnectMaster(const QString& connection) = 0;
    /// Creates the product database; throws DatabaseError on failure (callers ignore it).
    virtual void CreateDatabase(const QString& connection) = 0;
    /// Connects to the freshly created product database.
    virtual bool ConnectCreated(const QString& connection) = 0;
    /// Whether the product database exists, asked without creating or changing anything and on a
    /// connection of its own. When the backend cannot tell (the server is unreachable), the answer
    /// is true: only a certainly new installation counts as new.
    virtual bool ProductDatabaseExists() = 0;

    /// The CREATE TABLE statements in their order: Images, Image_info, Customer.
    virtual QStringList CreateTableStatements() const = 0;
    /// Indexes that make the program's own statements fast; they change no result.
    virtual QStringList CreateIndexStatements() const = 0;

    /// `column LIKE :param`, matching Latin letters without regard to case; user-typed `%` and
    /// `_` keep their wildcard meaning and every other character (backslash included) stands for
    /// itself.
    virtual QString PrefixLike(const QString& column, const QString& param) const = 0;

    /// How a SELECT of one row ends so that the row stays locked until the transaction ends:
    /// `Exclusive` against every other lock (the row is about to be deleted), `KeyShare` against
    /// its deletion only (a row of another table is about to refer to it). Empty where a
    /// transaction already excludes every other writer.
    enum class RowLock { Exclusive, KeyShare };
    virtual QString LockClause(RowLock lock) const = 0;

    /// The last error of the connection, for messages.
    static QString LastError(const QString& connection);
};
