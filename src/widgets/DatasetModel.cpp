/*
 * Adapts a Dataset to a flat Qt table so a view can show it. The dataset's reset and append
 * signals are forwarded into the model's own reset and row-insert notifications, so views stay in
 * step without polling. Each grid column names a dataset field, and its index is looked up into
 * m_fieldOfColumn whenever the dataset, the columns or the dataset's contents are reset, so cell
 * reads need no name lookup. Rows are counted only as far as the dataset has fetched them, and
 * views pull more in batches through canFetchMore and fetchMore.
 */
#include "widgets/DatasetModel.h"

#include "data/Dataset.h"

#include <QBrush>

namespace {
// Rows asked of the dataset each time a view scrolls near the end of what has been fetched.
constexpr int kRowsPerFetch = 128;
}

DatasetModel::DatasetModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

void DatasetModel::SetDataset(Dataset* dataset)
{
    if (dataset == m_dataset)
        return;
    // The reset opens before the old connections are cut and closes after the new fields are
    // resolved, so views see the swap as one reset and never read with a half-updated mapping.
    beginResetModel();
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataset = dataset;
    if (dataset) {
        // A dataset reset can change its fields, so the field indexes are looked up again before
        // the model's reset is closed.
        m_connections << connect(dataset, &Dataset::AboutToReset, this, [this] { beginResetModel(); });
        m_connections << connect(dataset, &Dataset::Reset, this, [this] {
            resolveFields();
            endResetModel();
        });
        // Rows are inserted under the invalid root index because the model is flat; first and last
        // come from the dataset.
        m_connections << connect(dataset, &Dataset::RowsAboutToBeAppended, this,
                                 [this](int first, int last) { beginInsertRows({}, first, last); });
        m_connections << connect(dataset, &Dataset::RowsAppended, this, [this] { endInsertRows(); });
    }
    // Runs with a null dataset too, which leaves every column mapped to -1.
    resolveFields();
    endResetModel();
}

void DatasetModel::SetColumns(const QList<GridColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    resolveFields();
    endResetModel();
}

void DatasetModel::resolveFields()
{
    m_fieldOfColumn.clear();
    for (const GridColumn& column : m_columns)
        m_fieldOfColumn << (m_dataset ? m_dataset->FieldIndex(column.field) : -1);
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    // Only fetched rows are counted, so a view sees a growing table and asks canFetchMore when it
    // reaches the end.
    return parent.isValid() || !m_dataset ? 0 : m_dataset->FetchedCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!m_dataset || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // value() with a default gives -1 for a column past the mapping instead of reading out of
        // range.
        return m_dataset->Value(index.row(), m_fieldOfColumn.value(index.column(), -1)).toString();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only column titles are given; row headers and out-of-range sections get an empty QVariant.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_columns.at(section).title;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return QBrush(Qt::white);
    default:
        return {};
    }
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_dataset && m_dataset->CanFetchMore();
}

void DatasetModel::fetchMore(const QModelIndex& parent)
{
    // fetchMore does not change rowCount itself; the new rows reach views only through the append
    // signals connected in SetDataset.
    if (!parent.isValid() && m_dataset)
        m_dataset->FetchMore(kRowsPerFetch);
}
