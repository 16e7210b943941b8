/*
 * Shows a Dataset in a read-only, single-row-selection table through a model the grid owns, and
 * keeps the current row in step both ways. Row changes and resets in the dataset reach
 * followDataset, which selects that row; a row the user moves to reaches currentChanged, which
 * sets the dataset's record number. The m_syncing flag stops each direction from echoing back into
 * the other. Record numbers count from 1 and grid rows from 0.
 */
#include "widgets/DatasetGrid.h"

#include "data/Dataset.h"

#include <QHeaderView>

DatasetGrid::DatasetGrid(QWidget* parent)
    : QTableView(parent)
{
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Keep the highlighted row visible when the grid has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

void DatasetGrid::SetColumns(const QList<GridColumn>& columns)
{
    m_model.SetColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).width);
}

void DatasetGrid::SetTitleStyle(const QFont& font)
{
    horizontalHeader()->setFont(font);
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView { background-color: white; } "
                       "QHeaderView::section { background-color: white; border: 0px; "
                       "border-left: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; padding: 3px; }"));
}

void DatasetGrid::SetDataset(Dataset* dataset)
{
    // The previous dataset's connections go first, so it no longer moves this grid.
    disconnect(m_currentConnection);
    disconnect(m_resetConnection);
    m_model.SetDataset(dataset);
    for (int i = 0; i < m_model.Columns().size(); ++i)
        setColumnWidth(i, m_model.Columns().at(i).width);
    // A null dataset leaves the model empty and the grid without connections.
    if (!dataset)
        return;
    m_currentConnection = connect(dataset, &Dataset::CurrentRowChanged, this, &DatasetGrid::followDataset);
    // RecNo 3 selects row 2; RecNo 0 gives -1, which clears the selection.
    m_resetConnection
        = connect(dataset, &Dataset::Reset, this, [this, dataset] { followDataset(dataset->RecNo() - 1); });
    followDataset(dataset->RecNo() - 1);
}

void DatasetGrid::followDataset(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        // The current column is kept; with no current index the column is -1 and becomes 0.
        const QModelIndex index = m_model.index(row, qMax(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    }
    m_syncing = false;
}

void DatasetGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    Dataset* dataset = m_model.GetDataset();
    // A move within the same row, such as a column change, leaves the record number alone.
    if (m_syncing || !dataset || !current.isValid() || current.row() == previous.row())
        return;
    m_syncing = true;
    try {
        // SetRecNo may signal CurrentRowChanged; m_syncing keeps followDataset from acting on it.
        dataset->SetRecNo(current.row() + 1);
    } catch (...) {
        // The flag is cleared before the rethrow, so a failed SetRecNo does not leave the grid
        // ignoring later changes.
        m_syncing = false;
        throw;
    }
    m_syncing = false;
}
