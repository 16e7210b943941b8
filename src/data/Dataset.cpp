#include "data/Dataset.h"

#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <stdexcept>

namespace {
constexpr int kFetchBatch = 256;

QString placeholder(const QString& name)
{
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
    Close();
    m_sql = sql;
    m_params.clear();
}

void Dataset::ParamInt(const QString& name, qint32 value)
{
    m_params.insert(placeholder(name), QVariant::fromValue<qint32>(value));
}

void Dataset::ParamText(const QString& name, const QString& value)
{
    m_params.insert(placeholder(name), value.isNull() ? QString(QLatin1String("")) : value);
}

void Dataset::ParamBlob(const QString& name, const QByteArray& value)
{
    m_params.insert(placeholder(name), value.isNull() ? QByteArray("") : value);
}

void Dataset::fail(const QString& what, const QSqlQuery& query) const
{
    throw DatabaseError(objectName() + QStringLiteral(": ") + what + QStringLiteral(": ")
                        + query.lastError().text());
}

void Dataset::prepareAndBind(QSqlQuery& query)
{
    if (!query.prepare(m_sql))
        fail(QStringLiteral("preparing the statement"), query);
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        query.bindValue(it.key(), it.value(), it.value().typeId() == QMetaType::QByteArray
                                                  ? QSql::In | QSql::Binary
                                                  : QSql::In);
}

void Dataset::Open()
{
    Close();
    emit AboutToReset();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    auto query = std::make_unique<QSqlQuery>(db);
    // SQLite steps through a result as it is read, so rows cost only when fetched. The
    // PostgreSQL client holds the whole result anyway, and a pending row-by-row result would
    // block the connection's other statements.
    query->setForwardOnly(db.driverName() == QLatin1String("QSQLITE"));
    prepareAndBind(*query);
    if (!query->exec()) {
        emit Reset();
        fail(QStringLiteral("running the statement"), *query);
    }
    const QSqlRecord record = query->record();
    for (int i = 0; i < record.count(); ++i) {
        m_fieldNames << record.fieldName(i);
        m_fieldIndex.insert(record.fieldName(i).toLower(), i);
    }
    m_query = std::move(query);
    m_active = true;
    m_allFetched = false;
    ensureFetched(1);
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_rows.isEmpty();
    m_bof = true;
    emit Reset();
    emit CurrentRowChanged(m_current);
}

int Dataset::ExecSQL()
{
    Close();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    prepareAndBind(query);
    if (!query.exec())
        fail(QStringLiteral("running the statement"), query);
    return query.numRowsAffected();
}

void Dataset::Close()
{
    if (!m_active && m_rows.isEmpty() && !m_query)
        return;
    emit AboutToReset();
    m_query.reset();
    m_active = false;
    m_allFetched = true;
    m_rows.clear();
    m_fieldNames.clear();
    m_fieldIndex.clear();
    m_current = -1;
    m_eof = m_bof = true;
    emit Reset();
}

void Dataset::FetchMore(int count)
{
    if (!m_active || m_allFetched || count <= 0)
        return;
    QVector<QVector<QVariant>> batch;
    const int columns = m_fieldNames.size();
    while (batch.size() < count) {
        if (!m_query->next()) {
            m_allFetched = true;
            // A statement that fails while its rows are read is as much an error as one that
            // fails at once.
            if (m_query->lastError().isValid())
                fail(QStringLiteral("reading the rows"), *m_query);
            m_query.reset();
            break;
        }
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = m_query->value(c);
        batch.append(std::move(row));
    }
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
        FetchMore(std::max(kFetchBatch, count - int(m_rows.size())));
}

void Dataset::fetchAll()
{
    while (CanFetchMore())
        FetchMore(4096);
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
    m_bof = m_rows.size() <= 1;
    setCurrent(int(m_rows.size()) - 1);
}

void Dataset::Next()
{
    if (m_eof)
        return;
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
    return m_rows.at(m_current).at(index);
}

qint32 Dataset::FieldInt(const QString& name) const
{
    return FieldByName(name).toInt();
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
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fieldNames.size())
        return {};
    return m_rows.at(row).at(field);
}

void Dataset::Append()
{
    if (m_table.isEmpty())
        throw DatabaseError(objectName() + QStringLiteral(": not a table dataset"));
    m_appending = true;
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
    for (auto& field : m_newRow) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            return;
        }
    }
    m_newRow.append({name, value});
}

void Dataset::Post()
{
    if (!m_appending)
        throw DatabaseError(objectName() + QStringLiteral(": no new row"));
    const auto row = std::exchange(m_newRow, {});
    m_appending = false;

    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QStringList columns, placeholders;
    for (int i = 0; i < row.size(); ++i) {
        columns << row[i].first;
        placeholders << QStringLiteral(":v%1").arg(i);
    }
    QSqlQuery query(db);
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(m_table, columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", ")));
    if (!query.prepare(sql))
        fail(QStringLiteral("preparing the new row"), query);
    for (int i = 0; i < row.size(); ++i) {
        const QVariant& value = row[i].second;
        query.bindValue(placeholders[i], value,
                        value.typeId() == QMetaType::QByteArray ? QSql::In | QSql::Binary : QSql::In);
    }
    if (!query.exec())
        fail(QStringLiteral("storing the new row"), query);
}

void Dataset::Cancel()
{
    m_appending = false;
    m_newRow.clear();
}
