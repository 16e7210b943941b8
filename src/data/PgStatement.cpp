#include "data/PgStatement.h"

#include "data/DatabaseError.h"
#include "platform/SharedLibrary.h"

#include <QSqlDriver>
#include <QtEndian>

#include <libpq-fe.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <type_traits>
#include <memory>
#include <vector>

namespace {

// libpq is loaded when the program first runs a statement on a PostgreSQL server (Qt's driver has
// loaded it by then), not at every start: linked in, it and the libraries it needs (TLS, Kerberos,
// LDAP) would slow down every start of a program that mostly runs on SQLite.
struct LibPq {
    decltype(&::PQclear) PQclear;
    decltype(&::PQcmdTuples) PQcmdTuples;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQfname) PQfname;
    decltype(&::PQftype) PQftype;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQnfields) PQnfields;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQsendQueryParams) PQsendQueryParams;
    decltype(&::PQsetSingleRowMode) PQsetSingleRowMode;
    decltype(&::PQtransactionStatus) PQtransactionStatus;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQconsumeInput) PQconsumeInput;
    decltype(&::PQpingParams) PQpingParams;
    decltype(&::PQprepare) PQprepare;
    decltype(&::PQexecPrepared) PQexecPrepared;
    decltype(&::PQresultErrorField) PQresultErrorField;
    decltype(&::PQbackendPID) PQbackendPID;
    decltype(&::PQexec) PQexec;
};

const LibPq& libpq()
{
    static const LibPq api = [] {
        const SharedLibrary library("libpq.so.5");
        if (!library.Loaded())
            throw DatabaseError(QStringLiteral("the PostgreSQL client library cannot be loaded"));
        LibPq loaded{};
        const auto load = [&library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.Function(name));
            if (!function)
                throw DatabaseError(QStringLiteral("the PostgreSQL client library lacks %1").arg(QLatin1String(name)));
        };
        load(loaded.PQclear, "PQclear");
        load(loaded.PQcmdTuples, "PQcmdTuples");
        load(loaded.PQerrorMessage, "PQerrorMessage");
        load(loaded.PQexecParams, "PQexecParams");
        load(loaded.PQfname, "PQfname");
        load(loaded.PQftype, "PQftype");
        load(loaded.PQgetResult, "PQgetResult");
        load(loaded.PQgetisnull, "PQgetisnull");
        load(loaded.PQgetlength, "PQgetlength");
        load(loaded.PQgetvalue, "PQgetvalue");
        load(loaded.PQnfields, "PQnfields");
        load(loaded.PQntuples, "PQntuples");
        load(loaded.PQresultErrorMessage, "PQresultErrorMessage");
        load(loaded.PQresultStatus, "PQresultStatus");
        load(loaded.PQsendQueryParams, "PQsendQueryParams");
        load(loaded.PQsetSingleRowMode, "PQsetSingleRowMode");
        load(loaded.PQtransactionStatus, "PQtransactionStatus");
        load(loaded.PQstatus, "PQstatus");
        load(loaded.PQconsumeInput, "PQconsumeInput");
        load(loaded.PQpingParams, "PQpingParams");
        load(loaded.PQprepare, "PQprepare");
        load(loaded.PQexecPrepared, "PQexecPrepared");
        load(loaded.PQresultErrorField, "PQresultErrorField");
        load(loaded.PQbackendPID, "PQbackendPID");
        load(loaded.PQexec, "PQexec");
        return loaded;
    }();
    return api;
}

// Type oids of the server's catalogue (pg_type), fixed since the first releases.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kUnknown = 705,
    kBpchar = 1042,
    kVarchar = 1043,
};

struct ResultDeleter {
    void operator()(PGresult* result) const { libpq().PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

PGconn* connectionOf(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt registers the handle's type under the name of the struct behind the typedef.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

/// `sql` with its named placeholders replaced by $1, $2 … (one number per name), and the names
/// in that order. Text in quotes and `::` casts are left alone.
QString numberPlaceholders(const QString& sql, QStringList& names)
{
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            out += QLatin1String("::");
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < n && isNamePart(sql.at(end)))
                ++end;
            const QString name = sql.mid(i, end - i);
            qsizetype number = names.indexOf(name);
            if (number < 0) {
                names << name;
                number = names.size() - 1;
            }
            out += QLatin1Char('$') + QString::number(number + 1);
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

QVariant valueOf(const PGresult* result, int row, int column)
{
    if (libpq().PQgetisnull(result, row, column))
        return {};
    const char* data = libpq().PQgetvalue(result, row, column);
    const int length = libpq().PQgetlength(result, row, column);
    switch (libpq().PQftype(result, column)) {
    case kBool:
        return bool(length > 0 && data[0]);
    case kInt2:
        return int(qFromBigEndian<qint16>(data));
    case kInt4:
        return int(qFromBigEndian<qint32>(data));
    case kInt8:
        return QVariant::fromValue<qint64>(qFromBigEndian<qint64>(data));
    case kOid:
        return uint(qFromBigEndian<quint32>(data));
    case kFloat4: {
        const quint32 bits = qFromBigEndian<quint32>(data);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }
    case kFloat8: {
        const quint64 bits = qFromBigEndian<quint64>(data);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case kBytea:
        return QByteArray(data, length);
    case kText:
    case kVarchar:
    case kBpchar:
    case kName:
    case kUnknown:
        return QString::fromUtf8(data, length);
    default:
        throw DatabaseError(QStringLiteral("a column of type %1 cannot be read").arg(libpq().PQftype(result, column)));
    }
}

/// A statement's text with numbered placeholders and its parameters as libpq takes them.
struct Statement {
    QByteArray text;
    std::vector<QByteArray> storage; ///< the values' bytes, which must outlive the call
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;

    Statement(const QString& sql, const QVariantHash& params)
    {
        QStringList names;
        text = numberPlaceholders(sql, names).toUtf8();
        const size_t n = size_t(names.size());
        // Byte arrays are passed as they are, without a copy.
        storage.resize(n);
        values.assign(n, nullptr);
        lengths.assign(n, 0);
        formats.assign(n, 0);
        types.assign(n, 0);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const auto found = params.constFind(names[i]);
            if (found == params.cend())
                throw DatabaseError(QStringLiteral("no value for %1").arg(names[i]));
            const QVariant& value = found.value();
            const size_t k = size_t(i);
            if (value.isNull() && value.typeId() != QMetaType::QByteArray && value.typeId() != QMetaType::QString)
                continue; // NULL
            switch (value.typeId()) {
            case QMetaType::QByteArray:
                storage[k] = value.toByteArray();
                types[k] = kBytea;
                formats[k] = 1;
                break;
            case QMetaType::Bool:
                storage[k] = value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                storage[k] = QByteArray::number(value.toDouble(), 'g', 17);
                break;
            default:
                storage[k] = value.toString().toUtf8();
                break;
            }
            values[k] = storage[k].constData() ? storage[k].constData() : "";
            lengths[k] = int(storage[k].size());
        }
    }

    int count() const { return int(values.size()); }

    /// The bytes of all bytea parameters together.
    qint64 byteaBytes() const
    {
        qint64 total = 0;
        for (size_t k = 0; k < types.size(); ++k)
            if (types[k] == kBytea)
                total += lengths[k];
        return total;
    }
};
} // namespace

namespace PgStatement {

bool Applies(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL") && connectionOf(db) != nullptr;
}

bool ConnectionLost(const QSqlDatabase& db)
{
    if (db.driverName() != QLatin1String("QPSQL"))
        return false;
    PGconn* connection = connectionOf(db);
    if (!connection)
        return true;
    // A server that ended the session (stopped, restarted) has said so and closed the socket:
    // reading what waits there, without blocking, lets libpq see it before a statement is sent.
    // Not while a statement runs: its answer is read by whoever sent it.
    // The first read takes the server's farewell, the next finds the socket closed.
    for (int read = 0; read < 2 && libpq().PQstatus(connection) == CONNECTION_OK
         && libpq().PQtransactionStatus(connection) != PQTRANS_ACTIVE;
         ++read)
        libpq().PQconsumeInput(connection);
    return libpq().PQstatus(connection) != CONNECTION_OK;
}

bool ServerAnswers(const QString& host, int port, const QString& database)
{
    const QByteArray hostText = host.toUtf8();
    const QByteArray portText = QByteArray::number(port);
    const QByteArray databaseText = database.toUtf8();
    const char* const keywords[] = {"host", "port", "dbname", "connect_timeout", nullptr};
    const char* const values[] = {hostText.constData(), portText.constData(), databaseText.constData(), "10", nullptr};
    // Asks whether a server accepts connections there, without logging in.
    return libpq().PQpingParams(keywords, values, 0) == PQPING_OK;
}

bool InTransaction(const QSqlDatabase& db)
{
    PGconn* connection = connectionOf(db);
    return connection && libpq().PQtransactionStatus(connection) != PQTRANS_IDLE;
}

namespace {
/// The libpq connection of `db`, ready for a statement: connected, and no statement running.
PGconn* readyConnection(const QSqlDatabase& db)
{
    PGconn* connection = connectionOf(db);
    if (!connection)
        throw DatabaseError(QStringLiteral("not connected to a PostgreSQL server"));
    if (libpq().PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        throw DatabaseError(QStringLiteral("another statement of this connection is still running"));
    return connection;
}
} // namespace

namespace {
/// From this many bytes of pictures among its parameters on, a statement is planned without its
/// values. Planned with them, the server copies each value into the plan, twice, before running it:
/// for a picture of 50 MB that was a fifth of its insert. No statement's plan depends on a picture.
constexpr qint64 kPlanWithoutValuesFrom = 1 << 20;

/// Runs a statement of the program's own, without parameters or rows.
void runCommand(PGconn* connection, const char* sql)
{
    ResultPtr result(libpq().PQexecParams(connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (!result || libpq().PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw DatabaseError((result ? QString::fromUtf8(libpq().PQresultErrorMessage(result.get()))
                                    : QString::fromUtf8(libpq().PQerrorMessage(connection)))
                                .trimmed());
}

/// Generic plans for the statements run meanwhile; the connection's setting comes back after,
/// or with the rollback of a transaction that failed.
class PlannedWithoutValues
{
public:
    explicit PlannedWithoutValues(PGconn* connection)
        : m_connection(connection)
    {
        runCommand(m_connection, "SET plan_cache_mode = force_generic_plan");
    }
    ~PlannedWithoutValues()
    {
        if (libpq().PQtransactionStatus(m_connection) == PQTRANS_INERROR)
            return;
        try {
            runCommand(m_connection, "RESET plan_cache_mode");
        } catch (const DatabaseError&) {
            // The connection is gone; a new session starts with the server's setting.
        }
    }
    PlannedWithoutValues(const PlannedWithoutValues&) = delete;
    PlannedWithoutValues& operator=(const PlannedWithoutValues&) = delete;

private:
    PGconn* m_connection;
};
} // namespace

namespace {
/// The message of a statement that failed.
QString failureOf(PGconn* connection, const PGresult* result)
{
    return (result ? QString::fromUtf8(libpq().PQresultErrorMessage(result))
                   : QString::fromUtf8(libpq().PQerrorMessage(connection)))
        .trimmed();
}

bool succeeded(const PGresult* result)
{
    const ExecStatusType status = result ? libpq().PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

/// The rows (or the count of changed rows) of a statement that succeeded.
Result resultOf(const PGresult* result)
{
    Result out;
    out.affected = QByteArray(libpq().PQcmdTuples(const_cast<PGresult*>(result))).toLongLong();
    const int columns = libpq().PQnfields(result);
    for (int c = 0; c < columns; ++c)
        out.fieldNames << QString::fromUtf8(libpq().PQfname(result, c));
    const int rows = libpq().PQntuples(result);
    out.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = valueOf(result, r, c);
        out.rows.append(std::move(row));
    }
    return out;
}

/// The statements kept on the connection of one name, and the session they were prepared in: a
/// connection opened again under the same name is a new session, which has none of them.
struct KeptStatements {
    const PGconn* connection = nullptr;
    int backend = 0; ///< the server process of the session
    std::map<QByteArray, QByteArray> names; ///< statement name by text and parameter types
};
constexpr std::size_t kKeptPerConnection = 64;

/// Kept statements are named by a number never given twice in the program's life, so a name is
/// never taken for a statement that a session does not hold, or holds with another text.
std::atomic<quint64> nextKeptNumber{1};

std::map<QString, KeptStatements>& keptStatements()
{
    // Qt's connections belong to the thread that made them.
    thread_local std::map<QString, KeptStatements> kept;
    return kept;
}

/// Frees a kept statement on the server; a session that fails to is ended soon, and its
/// statements with it.
void forget(PGconn* connection, const QByteArray& name)
{
    if (libpq().PQtransactionStatus(connection) != PQTRANS_IDLE
        && libpq().PQtransactionStatus(connection) != PQTRANS_INTRANS)
        return;
    ResultPtr(libpq().PQexec(connection, QByteArray("DEALLOCATE " + name).constData()));
}

/// Whether a kept statement failed only because the session does not hold it as it was prepared:
/// it is gone (the session is not the one it was prepared in), or the table changed beneath it.
bool keptStatementStale(const PGresult* result)
{
    if (!result)
        return false;
    const char* state = libpq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && (qstrcmp(state, "26000") == 0 || qstrcmp(state, "0A000") == 0);
}
} // namespace

Result Run(const QSqlDatabase& db, const QString& sql, const QVariantHash& params)
{
    PGconn* connection = readyConnection(db);
    Statement statement(sql, params);
    std::optional<PlannedWithoutValues> withoutValues;
    if (statement.byteaBytes() >= kPlanWithoutValuesFrom)
        withoutValues.emplace(connection);
    ResultPtr result(libpq().PQexecParams(connection, statement.text.constData(), statement.count(),
                                          statement.types.data(), statement.values.data(), statement.lengths.data(),
                                          statement.formats.data(), 1));
    if (!succeeded(result.get()))
        throw DatabaseError(failureOf(connection, result.get()));
    // The parameters' memory is no longer needed; for a picture that is tens of megabytes.
    statement.storage.clear();
    return resultOf(result.get());
}

Result RunKept(const QSqlDatabase& db, const QString& sql, const QVariantHash& params)
{
    PGconn* connection = readyConnection(db);
    Statement statement(sql, params);
    if (statement.byteaBytes() >= kPlanWithoutValuesFrom)
        return Run(db, sql, params);

    KeptStatements& kept = keptStatements()[db.connectionName()];
    const int backend = libpq().PQbackendPID(connection);
    if (kept.connection != connection || kept.backend != backend) {
        // Another session: the statements kept went with the one before.
        kept.names.clear();
        kept.connection = connection;
        kept.backend = backend;
    }
    QByteArray key = statement.text;
    for (const Oid type : statement.types)
        key += ' ' + QByteArray::number(type);

    for (bool again = false;; again = true) {
        auto found = kept.names.find(key);
        if (found == kept.names.end()) {
            if (kept.names.size() >= kKeptPerConnection) {
                for (const auto& entry : kept.names)
                    forget(connection, entry.second);
                kept.names.clear();
            }
            const QByteArray name = "morvana_kept_" + QByteArray::number(nextKeptNumber++);
            ResultPtr prepared(libpq().PQprepare(connection, name.constData(), statement.text.constData(),
                                                 statement.count(), statement.types.data()));
            if (!succeeded(prepared.get()))
                throw DatabaseError(failureOf(connection, prepared.get()));
            found = kept.names.emplace(key, name).first;
        }
        ResultPtr result(libpq().PQexecPrepared(connection, found->second.constData(), statement.count(),
                                                statement.values.data(), statement.lengths.data(),
                                                statement.formats.data(), 1));
        if (succeeded(result.get()))
            return resultOf(result.get());
        // Prepared again once, under a new name, where the session does not hold it as it was
        // prepared; not within a transaction, which the failure has ended.
        if (!again && keptStatementStale(result.get()) && libpq().PQtransactionStatus(connection) == PQTRANS_IDLE) {
            forget(connection, found->second);
            kept.names.erase(found);
            continue;
        }
        throw DatabaseError(failureOf(connection, result.get()));
    }
}

std::optional<QByteArray> ReadPieces(const QSqlDatabase& db, const QString& sql, const QVariantHash& params)
{
    PGconn* connection = readyConnection(db);
    Statement statement(sql, params);
    if (!libpq().PQsendQueryParams(connection, statement.text.constData(), statement.count(), statement.types.data(),
                                   statement.values.data(), statement.lengths.data(), statement.formats.data(), 1))
        throw DatabaseError(QString::fromUtf8(libpq().PQerrorMessage(connection)).trimmed());
    // However this ends, the connection is left with no result waiting, ready for its next statement.
    struct Drain {
        PGconn* connection;
        ~Drain()
        {
            while (PGresult* result = libpq().PQgetResult(connection))
                libpq().PQclear(result);
        }
    } drain{connection};
    // Without it the rows would still arrive, only all at once.
    libpq().PQsetSingleRowMode(connection);

    const auto fail
        = [](const QString& what) { throw DatabaseError(QStringLiteral("reading a value in pieces: ") + what); };
    std::optional<QByteArray> value;
    qint64 filled = 0;
    while (PGresult* next = libpq().PQgetResult(connection)) {
        const ResultPtr result(next);
        const ExecStatusType status = libpq().PQresultStatus(next);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)
            throw DatabaseError(QString::fromUtf8(libpq().PQresultErrorMessage(next)).trimmed());
        if (libpq().PQntuples(next) == 0)
            continue;
        if (libpq().PQnfields(next) != 3 || libpq().PQftype(next, 2) != kBytea)
            fail(QStringLiteral("the statement does not return (length, position, piece)"));
        for (int r = 0; r < libpq().PQntuples(next); ++r) {
            const qint64 total = valueOf(next, r, 0).toLongLong();
            const qint64 position = valueOf(next, r, 1).toLongLong();
            const int length = libpq().PQgetlength(next, r, 2);
            if (!value) {
                if (total < 0 || total > std::numeric_limits<int>::max())
                    fail(QStringLiteral("a length of %1 bytes").arg(total));
                value.emplace(qsizetype(total), Qt::Uninitialized);
            }
            // The pieces come in order, one after the other; anything else would leave a gap.
            if (total != value->size() || position != filled + 1 || length > total - filled)
                fail(QStringLiteral("a piece at %1 of %2 bytes, %3 of %4 bytes read")
                         .arg(position)
                         .arg(length)
                         .arg(filled)
                         .arg(total));
            std::memcpy(value->data() + filled, libpq().PQgetvalue(next, r, 2), size_t(length));
            filled += length;
        }
    }
    if (value && filled != value->size())
        fail(QStringLiteral("%1 of %2 bytes arrived").arg(filled).arg(value->size()));
    return value;
}

} // namespace PgStatement
