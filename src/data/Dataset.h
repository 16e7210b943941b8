#pragma once
#include <QHash>
#include <QSet>
#include <QObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

/// A named dataset of the data module: a statement with named parameters (":P1", ":p1", …), the
/// rows it returned, and a current row, as the windows use them.
///
/// Rows are fetched from the database as they are needed (a grid asks for its visible rows, a
/// move asks for the rows up to its target), so a large result costs only what is looked at.
/// On SQLite each batch of rows is a short statement of its own that has ended when the call
/// returns: an open statement would hold a read snapshot, and then every later write of this
/// connection fails at once as soon as another process has written, and the write-ahead log
/// cannot be copied back past it. A statement ending in "Order By id" continues after the last
/// id read; any other statement continues after the number of rows read, skipping ids already
/// shown. PostgreSQL is read the same way, in short statements through libpq (PgStatement), so
/// that nothing is held open on the server between moves and pictures travel as binary.
/// Moves follow the usual dataset rules, including the end flag the slideshow relies on:
///  - `Last` sets the end flag; `Next` on the last row leaves the row and sets it; `Next` with the
///    flag set does nothing;
///  - `First` clears it when there is a row; `Prior` always clears it.
///
/// A table dataset (`SetTableName`) appends rows: `Append`, `SetFieldValue`, `Post`.
/// Every failed statement throws DatabaseError.
class Dataset : public QObject
{
    Q_OBJECT
public:
    Dataset(const QString& name, const QString& connection, QObject* parent = nullptr);
    ~Dataset() override;

    // ---- statement and parameters
    void SetSql(const QString& sql);
    QString Sql() const { return m_sql; }
    /// Binds a whole number; ids are 64-bit and are never cut.
    void ParamInt(const QString& name, qint64 value);
    void ParamText(const QString& name, const QString& value);
    void ParamBlob(const QString& name, const QByteArray& value);
    /// Marks the statement as one run again and again with other values (a search's): its
    /// preparation is kept with the connection where the backend gains from it.
    void SetKeepPrepared(bool keep) { m_keepPrepared = keep; }

    /// Runs the statement and makes its first row current.
    void Open();
    /// Runs a statement that returns no rows; returns the number of rows it changed.
    int ExecSQL();
    void Close();
    bool Active() const { return m_active; }

    // ---- rows and moves
    bool IsEmpty();
    /// Number of rows; fetches every row.
    int RecordCount();
    /// 1-based number of the current row, 0 when there is none.
    int RecNo() const { return m_current + 1; }
    /// Makes row `recNo` (1-based) current; throws std::out_of_range when it does not exist.
    void SetRecNo(int recNo);
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }

    // ---- fields of the current row (names matched without regard to case)
    QVariant FieldByName(const QString& name) const;
    /// The field as a 64-bit whole number (ids are never cut).
    qint64 FieldInt(const QString& name) const;
    QString FieldText(const QString& name) const;
    QByteArray FieldBlob(const QString& name) const;
    QStringList FieldNames() const { return m_fieldNames; }
    int FieldIndex(const QString& name) const;

    // ---- table datasets
    void SetTableName(const QString& table) { m_table = table; }
    QString TableName() const { return m_table; }
    /// Starts a new row; nothing is stored until `Post`.
    void Append();
    void SetFieldValue(const QString& name, const QVariant& value);
    /// Stores the new row and returns the id the database gave it, as the insert itself reports
    /// it (never read back as the greatest id). When the database refuses it, the row is
    /// discarded (so it never stands in the way of the next one) and DatabaseError is thrown.
    qint64 Post();
    void Cancel();

    // ---- for grids
    int FetchedCount() const { return int(m_rows.size()); }
    bool CanFetchMore() const { return m_active && !m_allFetched; }
    void FetchMore(int count);
    QVariant Value(int row, int field) const;

signals:
    void AboutToReset();
    void Reset();
    void RowsAboutToBeAppended(int first, int last);
    void RowsAppended();
    void CurrentRowChanged(int row);

private:
    /// Reads up to `count` further rows (all when negative) and appends them.
    void fetchRows(int count);
    /// Runs one batch of the statement: up to `limit` rows (all when negative) after
    /// those read so far, and one more to tell whether the result goes on.
    QVector<QVector<QVariant>> readBatch(int limit);
    void ensureFetched(int count);
    void takeFieldNames(const QStringList& names);
    void fetchAll();
    void setCurrent(int row);

    QString m_connection;
    QString m_sql;
    QVariantHash m_params;
    /// How the next rows are read.
    enum class Reading { AfterLastId, AfterRowCount };
    Reading m_reading = Reading::AfterRowCount;
    QString m_innerSql; ///< the statement without its closing "Order By id"
    int m_idField = -1; ///< index of the "id" field, -1 when there is none
    qint64 m_rowsRead = 0; ///< rows of the statement read so far (AfterRowCount)
    QSet<qint64> m_seenIds; ///< ids read so far (AfterRowCount)
    bool m_active = false;
    bool m_allFetched = true;
    QVector<QVector<QVariant>> m_rows;
    QStringList m_fieldNames;
    QHash<QString, int> m_fieldIndex;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;

    bool m_keepPrepared = false;
    bool m_readAgain = false; ///< a read is being run again on a connection opened again

    QString m_table;
    bool m_appending = false;
    QVector<QPair<QString, QVariant>> m_newRow;
};
