#pragma once
#include "widgets/DatasetModel.h"

#include <QTableView>

/// A read-only grid over a dataset: a title row, resizable columns, column and row lines,
/// whole-row selection that stays visible without focus, no indicator column. The grid's
/// selected row is the dataset's current row, both ways.
class DatasetGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DatasetGrid(QWidget* parent = nullptr);

    void SetColumns(const QList<GridColumn>& columns);
    /// The program's title row: `font`, on white, with thin grey lines between the titles.
    void SetTitleStyle(const QFont& font);
    /// Shows `dataset` (the data source's dataset); nullptr detaches it.
    void SetDataset(Dataset* dataset);
    Dataset* GetDataset() const { return m_model.GetDataset(); }
    DatasetModel* Model() { return &m_model; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followDataset(int row);
    DatasetModel m_model;
    QMetaObject::Connection m_currentConnection;
    QMetaObject::Connection m_resetConnection;
    bool m_syncing = false;
};
