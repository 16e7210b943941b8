#pragma once
// The contact sheet: the pictures window's list of picture records as a grid of small pictures.

#include <QCache>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class Dataset;
class DataModule;
class ContactSheetModel;

/// A grid of small pictures over a list of picture records (a dataset with the fields `id`,
/// `DDate` and `Description`), each with its date and description under it, in the list's order,
/// right to left. The sheet's current item is the list's current row, both ways, so a search or
/// a move of the list moves the sheet and a click on the sheet moves the list. Several items can
/// be selected (Ctrl and Shift with the mouse or the arrows) for printing.
///
/// Keys: the arrows, Page Up/Down, Home and End move; Enter (or a double-click) asks for the
/// current record to be opened (openRequested()).
///
/// The small pictures are made only for the items that are painted: their bytes are read on the
/// sheet's thread through a source (Thumbnails::sourcesOf() by default) and decoded on worker
/// threads; until then an item shows an empty frame. They are kept in a cache by record id.
class ContactSheet : public QListView
{
    Q_OBJECT
public:
    /// The box a small picture is fitted into.
    static constexpr QSize kThumbnailBox{112, 84};

    ContactSheet(DataModule& database, QWidget* parent = nullptr);
    ~ContactSheet() override;

    /// Shows the records of `dataset` (the window's list); nullptr detaches it.
    void setDataset(Dataset* dataset);

    /// Where the bytes of small pictures come from (tests and benchmarks count the reads).
    using Source = std::function<QList<QByteArray>(const QList<qint64>& recordIds)>;
    void setSource(Source source);

    /// Forgets every small picture made so far: the records' pictures may have changed.
    void forgetThumbnails();

    /// The record ids of the selected items, in the list's order.
    QList<qint64> selectedRecordIds() const;

    /// Whether the small picture of row `row` is made (or known to be missing).
    bool hasThumbnail(int row) const;
    /// The rows whose items are at least partly in view.
    QList<int> visibleRows() const;

signals:
    /// Enter or a double-click on the current item.
    void openRequested();
    /// The small picture of the record `recordId` is made and its item repainted.
    void thumbnailReady(qint64 recordId);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    friend class ContactSheetModel;
    /// Called by the model when an item is painted without its small picture.
    void wantThumbnail(qint64 recordId);
    /// Reads the wanted pictures still in view and hands them to the workers.
    void loadWanted();
    void thumbnailDecoded(qint64 recordId, quint64 generation, const QImage& picture);
    void followDataset(int row);

    DataModule& m_database;
    ContactSheetModel* m_model;
    Source m_source;
    QPointer<Dataset> m_dataset;
    QMetaObject::Connection m_currentConnection;
    QMetaObject::Connection m_resetConnection;
    QCache<qint64, QImage> m_thumbnails;
    QSet<qint64> m_wanted; ///< painted without a picture, not yet read
    QSet<qint64> m_pending; ///< read, being decoded
    quint64 m_generation = 0; ///< counts forgetThumbnails(): results of an earlier one are dropped
    QTimer m_loadTimer;
    bool m_syncing = false;
    /// Where a selection made with Shift and the keys starts: the item last made current otherwise.
    QPersistentModelIndex m_anchor;
    bool m_extending = false;
};
