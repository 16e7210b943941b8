/*
 * Runs one SQL statement with named parameters and keeps its rows in memory, reading them from the
 * database in batches only as moves, counts or grids need them. Open decides how later batches
 * continue. A statement ending in "order by id" is wrapped without that clause and asked for ids
 * greater than the last one read. Any other statement is asked with LIMIT and OFFSET, and ids
 * already seen are dropped. ensureFetched and fetchAll drive fetchRows, which calls readBatch, and
 * the signals let views follow resets, appended rows and the current row. SetSql clears the
 * parameters, so they must be bound after it.
 */
#include "data/Dataset.h"

#include "data/ConnectionRecovery.h"
#include "data/DatabaseError.h"
#include "data/StatementRunner.h"

#include <QSqlDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <limits>
#include <stdexcept>

namespace {
// Rows asked for by Open, and the least that ensureFetched asks for at a time.
constexpr int kFetchBatch = 256;
// A statement whose rows come in id order can be continued after the last id read.
const QRegularExpression kClosingOrderById(QStringLiteral("\\s+order\\s+by\\s+id\\s*;?\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);

QString placeholder(const QString& name)
{
    // "P1" and ":P1" both become the key ":P1", matching the placeholder as written in the
    // statement.
    return name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
}
} // namespace

Dataset::Dataset(const QString& name, const QString& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    setObjectName(name);
}

Dataset::~Dataset() = default;

void Dataset::SetSql(const QString& sql)
{
    // Rows of the previous statement must not stay visible under the new text.
    Close();
    m_sql = sql;
    m_params.clear();
}

void Dataset::ParamInt(const QString& name, qint64 value)
{
    m_params.insert(placeholder(name), QVariant::fromValue<qint64>(value));
}

void Dataset::ParamText(const QString& name, const QString& value)
{
    // A null QString is stored as an empty, non-null one.
    m_params.insert(placeholder(name), value.isNull() ? QString(QLatin1String("")) : value);
}

void Dataset::ParamBlob(const QString& name, const QByteArray& value)
{
    m_params.insert(placeholder(name), value.isNull() ? QByteArray("") : value);
}

void Dataset::Open()
{
    // Close emits its own reset pair only when there was something to clear; the pair emitted here
    // is always sent.
    Close();
    emit AboutToReset();
    m_active = true;
    m_allFetched = false;
    try {
        const QRegularExpressionMatch byId = kClosingOrderById.match(m_sql);
        m_reading = byId.hasMatch() ? Reading::AfterLastId : Reading::AfterRowCount;
        m_innerSql = byId.hasMatch() ? m_sql.left(byId.capturedStart()) : m_sql;
        fetchRows(kFetchBatch);
    } catch (...) {
        m_active = false;
        m_allFetched = true;
        m_rows.clear();
        m_fieldNames.clear();
        m_fieldIndex.clear();
        emit Reset();
        throw;
    }
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_rows.isEmpty();
    m_bof = true;
    emit Reset();
    emit CurrentRowChanged(m_current);
}

void Dataset::takeFieldNames(const QStringList& names)
{
    m_fieldNames = names;
    m_fieldIndex.clear();
    for (int i = 0; i < names.size(); ++i)
        m_fieldIndex.insert(names[i].toLower(), i);
    // Names are kept in lower case, so "ID" or "Id" also counts as the id field.
    m_idField = m_fieldIndex.value(QStringLiteral("id"), -1);
}

QVector<QVector<QVariant>> Dataset::readBatch(int limit)
{
    const bool afterId = m_reading == Reading::AfterLastId;
    const bool continuing = !m_rows.isEmpty();
    // With 256 rows already read in id order, this builds "SELECT * FROM (inner) AS morvana_batch
    // WHERE morvana_batch.id > :morvana_after ORDER BY morvana_batch.id LIMIT :morvana_limit"; in
    // count order the statement ends with "LIMIT :morvana_limit OFFSET :morvana_skip".
    QString sql
        = QStringLiteral("SELECT * FROM (") + (afterId ? m_innerSql : m_sql) + QStringLiteral(") AS morvana_batch");
    if (afterId) {
        if (continuing)
            sql += QStringLiteral(" WHERE morvana_batch.id > :morvana_after");
        sql += QStringLiteral(" ORDER BY morvana_batch.id");
    }
    sql += QStringLiteral(" LIMIT :morvana_limit");
    if (!afterId)
        sql += QStringLiteral(" OFFSET :morvana_skip");

    // A copy, so the batch placeholders never stay in m_params.
    QVariantHash params = m_params;
    // "All the rest" is the greatest limit both backends take.
    params.insert(QStringLiteral(":morvana_limit"), limit < 0 ? std::numeric_limits<qint64>::max() : qint64(limit) + 1);
    if (afterId && continuing)
        params.insert(QStringLiteral(":morvana_after"), m_rows.last().at(m_idField).toLongLong());
    if (!afterId)
        params.insert(QStringLiteral(":morvana_skip"), m_rowsRead);

    QVector<QVector<QVariant>> batch;
    ConnectionRecovery::BeforeStatement(m_connection);
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    try {
        const StatementRunner& runner = StatementRunner::For(db);
        StatementRunner::Rows result
            = m_keepPrepared ? runner.SelectKept(db, sql, params) : runner.Select(db, sql, params);
        // Field names come from the first batch only; Close clears them for the next Open.
        if (m_fieldNames.isEmpty())
            takeFieldNames(result.fieldNames);
        batch = std::move(result.rows);
    } catch (const DatabaseError& error) {
        // A server restarted since the last statement: the connection is opened again and
        // the read, which changed nothing, runs once more.
        if (!m_readAgain && ConnectionRecovery::ReopenedAfterFailure(m_connection)) {
            m_readAgain = true;
            const auto once = qScopeGuard([this] { m_readAgain = false; });
            return readBatch(limit);
        }
        // The fallback happens only on the first batch and only for a Refused error; afterwards
        // the full statement is read by count.
        if (afterId && !continuing && dynamic_cast<const StatementRunner::Refused*>(&error)) {
            // The statement's rows have no id to continue after: count them instead.
            m_reading = Reading::AfterRowCount;
            return readBatch(limit);
        }
        // The message is prefixed with the dataset's name.
        throw DatabaseError(objectName() + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }

    // A negative limit, or a short batch, means the result is exhausted.
    if (limit >= 0 && batch.size() > limit)
        batch.removeLast(); // only told that more rows follow
    else
        m_allFetched = true;
    if (!afterId) {
        // Counted before duplicates are dropped, so the next OFFSET matches the rows the server
        // actually returned.
        m_rowsRead += batch.size();
        if (m_idField >= 0) {
            // Rows another process added or removed meanwhile shift the count; a row already
            // shown is not shown twice.
            QVector<QVector<QVariant>> fresh;
            fresh.reserve(batch.size());
            for (auto& row : batch) {
                if (!m_seenIds.contains(row.at(m_idField).toLongLong())) {
                    m_seenIds.insert(row.at(m_idField).toLongLong());
                    fresh.append(std::move(row));
                }
            }
            batch = std::move(fresh);
        }
    }
    return batch;
}

int Dataset::ExecSQL()
{
    // Any open result is dropped before the statement runs.
    Close();
    ConnectionRecovery::BeforeStatement(m_connection);
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    try {
        return int(StatementRunner::For(db).Execute(db, m_sql, m_params));
    } catch (const DatabaseError& error) {
        throw DatabaseError(objectName() + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

void Dataset::Close()
{
    // Closing a dataset that is already closed and empty emits nothing.
    if (!m_active && m_rows.isEmpty())
        return;
    emit AboutToReset();
    m_active = false;
    m_allFetched = true;
    m_rowsRead = 0;
    m_seenIds.clear();
    m_idField = -1;
    m_rows.clear();
    m_fieldNames.clear();
    m_fieldIndex.clear();
    m_current = -1;
    m_eof = m_bof = true;
    emit Reset();
}

void Dataset::FetchMore(int count)
{
    if (count > 0)
        fetchRows(count);
}

void Dataset::fetchRows(int count)
{
    if (!m_active || m_allFetched)
        return;
    QVector<QVector<QVariant>> batch = readBatch(count);
    // A batch emptied by dropping duplicates appends nothing; readBatch may still have marked the
    // end.
    if (batch.isEmpty())
        return;
    const int first = int(m_rows.size());
    emit RowsAboutToBeAppended(first, first + int(batch.size()) - 1);
    m_rows.append(std::move(batch));
    emit RowsAppended();
}

void Dataset::ensureFetched(int count)
{
    while (m_rows.size() < count && CanFetchMore())
        fetchRows(std::max(kFetchBatch, count - int(m_rows.size())));
}

void Dataset::fetchAll()
{
    // A negative count reads all the rest in one statement and marks the end.
    while (CanFetchMore())
        fetchRows(-1);
}

bool Dataset::IsEmpty()
{
    ensureFetched(1);
    return m_rows.isEmpty();
}

int Dataset::RecordCount()
{
    fetchAll();
    return int(m_rows.size());
}

void Dataset::setCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    emit CurrentRowChanged(row);
}

void Dataset::SetRecNo(int recNo)
{
    // Fetches up to the target first; 0 or a number past the last row then throws.
    ensureFetched(recNo);
    if (recNo < 1 || recNo > m_rows.size())
        throw std::out_of_range("there is no row at that position");
    m_eof = false;
    m_bof = recNo == 1;
    setCurrent(recNo - 1);
}

void Dataset::First()
{
    ensureFetched(1);
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
}

void Dataset::Last()
{
    fetchAll();
    m_eof = true;
    // With one row or none, the current row is also the first; with none, the current row is -1.
    m_bof = m_rows.size() <= 1;
    setCurrent(int(m_rows.size()) - 1);
}

void Dataset::Next()
{
    if (m_eof)
        return;
    // From index 4 (row 5), six rows must be held for a next row to exist.
    ensureFetched(m_current + 2);
    if (m_current + 1 < m_rows.size()) {
        m_bof = false;
        setCurrent(m_current + 1);
    } else {
        m_eof = true;
    }
}

void Dataset::Prior()
{
    // On the first row or on none, only the begin flag is set and nothing moves.
    m_eof = false;
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_bof = m_current == 0;
    } else {
        m_bof = true;
    }
}

int Dataset::FieldIndex(const QString& name) const
{
    return m_fieldIndex.value(name.toLower(), -1);
}

QVariant Dataset::FieldByName(const QString& name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw DatabaseError(objectName() + QStringLiteral(": field '") + name + QStringLiteral("' not found"));
    if (m_current < 0)
        throw DatabaseError(objectName() + QStringLiteral(": no current row"));
    // m_current is only ever -1 or an index of a fetched row.
    return m_rows.at(m_current).at(index);
}

qint64 Dataset::FieldInt(const QString& name) const
{
    return FieldByName(name).toLongLong();
}

QString Dataset::FieldText(const QString& name) const
{
    return FieldByName(name).toString();
}

QByteArray Dataset::FieldBlob(const QString& name) const
{
    return FieldByName(name).toByteArray();
}

QVariant Dataset::Value(int row, int field) const
{
    // Out-of-range cells give an invalid QVariant instead of throwing, as grids ask freely.
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fieldNames.size())
        return {};
    return m_rows.at(row).at(field);
}

void Dataset::Append()
{
    if (m_table.isEmpty())
        throw DatabaseError(objectName() + QStringLiteral(": not a table dataset"));
    m_appending = true;
    // Starting a new row discards any pending values.
    m_newRow.clear();
}

void Dataset::SetFieldValue(const QString& name, const QVariant& rawValue)
{
    // An empty text field stores an empty text, never NULL.
    const QVariant value = rawValue.typeId() == QMetaType::QString && rawValue.toString().isNull()
        ? QVariant(QString(QLatin1String("")))
        : rawValue;
    if (!m_appending)
        throw DatabaseError(objectName() + QStringLiteral(": no new row"));
    // A repeated name, in any case, overwrites the value and keeps the first spelling.
    for (auto& field : m_newRow) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            return;
        }
    }
    m_newRow.append({name, value});
}

qint64 Dataset::Post()
{
    if (!m_appending)
        throw DatabaseError(objectName() + QStringLiteral(": no new row"));
    // The pending row is cleared before the insert runs, so a refused insert leaves nothing
    // behind.
    const auto row = std::exchange(m_newRow, {});
    m_appending = false;

    ConnectionRecovery::BeforeStatement(m_connection);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QStringList columns, placeholders;
    QVariantHash values;
    for (int i = 0; i < row.size(); ++i) {
        columns << row[i].first;
        placeholders << QStringLiteral(":v%1").arg(i);
        values.insert(placeholders[i], row[i].second);
    }
    // Fields "name" and "size" give "INSERT INTO t (name, size) VALUES (:v0, :v1)". Table and
    // column names go into the text as given.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(m_table, columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", ")));
    try {
        return StatementRunner::For(db).Insert(db, sql, values);
    } catch (const DatabaseError& error) {
        throw DatabaseError(objectName() + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

void Dataset::Cancel()
{
    m_appending = false;
    m_newRow.clear();
}
