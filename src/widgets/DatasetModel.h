#pragma once
#include "data/Dataset.h"

#include <QAbstractTableModel>
#include <QPointer>

/// One column of a grid: the dataset field it shows, its title and width in pixels.
struct GridColumn {
    QString field;
    QString title;
    int width = 100;
};

/// Shows a dataset in a grid. Rows arrive as the view asks for them (`fetchMore`), so a grid
/// over a large result paints its first screen without reading the rest.
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(QObject* parent = nullptr);

    void SetDataset(Dataset* dataset);
    Dataset* GetDataset() const { return m_dataset; }
    void SetColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& Columns() const { return m_columns; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void resolveFields();
    QPointer<Dataset> m_dataset;
    QList<GridColumn> m_columns;
    QList<int> m_fieldOfColumn;
    QList<QMetaObject::Connection> m_connections;
};
