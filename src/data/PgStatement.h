#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

/// Statements on a PostgreSQL connection, run straight through libpq on the connection Qt's
/// driver holds, so they share its session and transaction. Qt's driver writes every value into
/// the statement's text and reads results as text, so a picture of 30 MB crosses the wire as
/// 60 MB of hex and is decoded twice; here parameters and results travel in binary, and each
/// statement is planned with its values (a LIKE prefix can then use an index), unless it carries
/// pictures, whose plan would only hold copies of them.
namespace PgStatement {

/// The rows a statement returned, or the number of rows it changed.
struct Result {
    QStringList fieldNames;
    QVector<QVector<QVariant>> rows;
    qint64 affected = 0;
};

/// Whether `db` is an open PostgreSQL connection these statements can run on.
bool Applies(const QSqlDatabase& db);

/// Whether `db` is a PostgreSQL connection whose server has gone (it was stopped, restarted or
/// cut off) and said so, or whose statement failed for it; such a connection is of no further use.
bool ConnectionLost(const QSqlDatabase& db);

/// Whether a server at `host`:`port` accepts connections now; asked without logging in. Throws
/// DatabaseError when the client library cannot be loaded.
bool ServerAnswers(const QString& host, int port, const QString& database);

/// Whether a transaction is open on the connection.
bool InTransaction(const QSqlDatabase& db);

/// Runs `sql`, whose named placeholders (":name") are taken from `params` (keys with the
/// colon). Byte arrays go as bytea, null variants as NULL, everything else as text whose type
/// the server infers from the statement. Throws DatabaseError with the server's message.
Result Run(const QSqlDatabase& db, const QString& sql, const QVariantHash& params);

/// As Run, for a statement run again and again with other values: prepared once in the session
/// under a name of its own and kept, each run only binds its values (the server plans it with
/// them a few times, then keeps a plan for any values when that costs no more). A new session
/// (the connection opened again) prepares it anew; a statement the session turns out not to hold
/// is prepared again once. Statements with pictures among their values are run as by Run.
Result RunKept(const QSqlDatabase& db, const QString& sql, const QVariantHash& params);

/// Runs `sql` (parameters as for Run), whose rows are the pieces of one value in order: the
/// value's length in bytes, the piece's 1-based position, the piece (bytea). Returns the value put
/// together, or none when there are no rows. The rows travel one at a time (libpq's single-row
/// mode), so only the value and one piece are ever held: a whole picture in one row would be held
/// three times over (libpq's input buffer, its result, the copy). Throws DatabaseError when the
/// statement fails or its pieces do not make up the value.
std::optional<QByteArray> ReadPieces(const QSqlDatabase& db, const QString& sql, const QVariantHash& params);

} // namespace PgStatement
