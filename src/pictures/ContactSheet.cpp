/*
 * Shows a dataset's records as a wrapping grid of small pictures, with each caption under its
 * picture. ContactSheetModel turns the dataset's reset and append signals into model resets and
 * row inserts, and asks the dataset for 128 more rows whenever the view wants them. An item
 * painted without a cached picture calls wantThumbnail, which collects its id and restarts a
 * zero-interval timer. loadWanted then reads the bytes of the ids still in view on the sheet's
 * thread and decodes each on a shared pool; each result comes back queued through the application
 * object to thumbnailDecoded, which drops results older than the last forgetThumbnails. The
 * current item and the dataset's record number follow each other, and m_syncing stops
 * followDataset and currentChanged from echoing each other.
 */
#include "pictures/ContactSheet.h"

#include "data/Dataset.h"
#include "pictures/Thumbnails.h"
#include "platform/ProgramWindow.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThreadPool>

namespace {
// How many rows fetchMore asks the dataset for each time the view reaches the end of the rows
// fetched so far.
constexpr int kRowsPerFetch = 128;
/// Cache of small pictures: about 500 of them.
constexpr int kCacheKilobytes = 24 * 1024;
// Both roles sit above Qt::UserRole, so they never collide with a role Qt's views ask for.
constexpr int kRecordIdRole = Qt::UserRole + 1;
constexpr int kDescriptionRole = Qt::UserRole + 2;
// A fixed pixel size, so the caption lines are the same height whatever the widget's font size.
constexpr int kCaptionPixels = 13;
constexpr int kMargin = 4;

/// The workers that decode small pictures; a window never waits for them.
QThreadPool& decoders()
{
    // Built once on first use and never deleted, so a queued decode can still run after the sheet
    // that started it is gone; at least one thread, and idle threads exit after 5000 ms.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

// Both itemSize and paint go through this, so the height measured for the grid matches the lines
// drawn.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(kCaptionPixels);
    font.setBold(false);
    return font;
}
} // namespace

/// The records of a dataset as items: the date as text, the small picture as decoration, the
/// id and the description in roles of their own. Rows arrive as the view asks for them.
class ContactSheetModel : public QAbstractListModel
{
public:
    // The sheet is the model's parent, which deletes it; m_sheet gives data() the cache and
    // wantThumbnail.
    explicit ContactSheetModel(ContactSheet* sheet)
        : QAbstractListModel(sheet)
        , m_sheet(sheet)
    { }

    // The old connections are dropped and the field indexes resolved inside one model reset, so a
    // view never sees the new dataset with the old columns; each later reset or append of the
    // dataset is passed on as the matching begin and end pair.
    void setDataset(Dataset* dataset)
    {
        beginResetModel();
        for (const auto& c : m_connections)
            disconnect(c);
        m_connections.clear();
        m_dataset = dataset;
        if (dataset) {
            m_connections << connect(dataset, &Dataset::AboutToReset, this, [this] { beginResetModel(); });
            m_connections << connect(dataset, &Dataset::Reset, this, [this] {
                resolveFields();
                endResetModel();
            });
            m_connections << connect(dataset, &Dataset::RowsAboutToBeAppended, this,
                                     [this](int first, int last) { beginInsertRows({}, first, last); });
            m_connections << connect(dataset, &Dataset::RowsAppended, this, [this] { endInsertRows(); });
        }
        resolveFields();
        endResetModel();
    }

    qint64 idAt(int row) const
    {
        // 0 stands for no record (no dataset or a row outside the fetched ones); wantThumbnail
        // ignores ids of 0 or less, so such rows never ask for a picture.
        return m_dataset && row >= 0 && row < rowCount() ? m_dataset->Value(row, m_idField).toLongLong() : 0;
    }

    /// The row of the record `id` among the rows fetched, -1 when it is not there; `hint` first.
    int rowOf(qint64 id, int hint = -1) const
    {
        // With the default hint of -1, idAt gives 0, which no real id equals; the fallback is a
        // linear scan of the fetched rows only.
        if (idAt(hint) == id)
            return hint;
        for (int row = 0; row < rowCount(); ++row)
            if (idAt(row) == id)
                return row;
        return -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: only the invisible root has rows, and only as many as the dataset has
        // fetched.
        return parent.isValid() || !m_dataset ? 0 : m_dataset->FetchedCount();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_dataset || !index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return m_dataset->Value(index.row(), m_dateField).toString().trimmed();
        case kDescriptionRole:
        case Qt::ToolTipRole:
            return m_dataset->Value(index.row(), m_descriptionField).toString().trimmed();
        case kRecordIdRole:
            return idAt(index.row());
        // A cache hit gives a copy of the picture; a miss asks the sheet for it and returns
        // nothing, so the delegate draws the empty frame until thumbnailDecoded repaints the item.
        case Qt::DecorationRole: {
            const qint64 id = idAt(index.row());
            if (const QImage* picture = m_sheet->m_thumbnails.object(id))
                return *picture;
            m_sheet->wantThumbnail(id);
            return {};
        }
        default:
            return {};
        }
    }

    bool canFetchMore(const QModelIndex& parent) const override
    {
        // Only the root can grow.
        return !parent.isValid() && m_dataset && m_dataset->CanFetchMore();
    }
    void fetchMore(const QModelIndex& parent) override
    {
        if (!parent.isValid() && m_dataset)
            m_dataset->FetchMore(kRowsPerFetch);
    }

private:
    // Looked up by name after every reset, since a reset may change the dataset's fields; -1 while
    // there is no dataset.
    void resolveFields()
    {
        m_idField = m_dataset ? m_dataset->FieldIndex(QStringLiteral("id")) : -1;
        m_dateField = m_dataset ? m_dataset->FieldIndex(QStringLiteral("DDate")) : -1;
        m_descriptionField = m_dataset ? m_dataset->FieldIndex(QStringLiteral("Description")) : -1;
    }

    ContactSheet* m_sheet;
    // A QPointer, so a deleted dataset reads as null in every check above.
    QPointer<Dataset> m_dataset;
    QList<QMetaObject::Connection> m_connections;
    int m_idField = -1;
    int m_dateField = -1;
    int m_descriptionField = -1;
};

namespace {
/// Paints an item: the small picture (or an empty frame while it is made) in the box at the
/// top, the date and the description under it, each on one line, elided when too long.
class ItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The box plus a margin each side across; down, the box, two caption lines and three margins.
    // With a 16-pixel line: 112 + 8 = 120 wide, 84 + 32 + 12 = 128 high.
    static QSize itemSize(const QFont& font)
    {
        const int line = QFontMetrics(captionFont(font)).height();
        return {ContactSheet::kThumbnailBox.width() + 2 * kMargin,
                ContactSheet::kThumbnailBox.height() + 2 * line + 3 * kMargin};
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return itemSize(option.font);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // A one-pixel inset keeps the highlights of neighbouring cells apart.
        const QRect cell = option.rect.adjusted(1, 1, -1, -1);
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(cell, option.palette.color(QPalette::Active, QPalette::Highlight));
        const QRect box(cell.left() + (cell.width() - ContactSheet::kThumbnailBox.width()) / 2, cell.top() + kMargin,
                        ContactSheet::kThumbnailBox.width(), ContactSheet::kThumbnailBox.height());
        // Asking for the decoration may itself request the picture through the model.
        const QImage picture = index.data(Qt::DecorationRole).value<QImage>();
        if (picture.isNull()) {
            painter->fillRect(box, QColor(0xf0, 0xf0, 0xf0));
            painter->setPen(QColor(0xd0, 0xd0, 0xd0));
            painter->drawRect(box.adjusted(0, 0, -1, -1));
        } else {
            // Drawn at its own size, centred in the box, not scaled.
            QRect place(QPoint(), picture.size());
            place.moveCenter(box.center());
            painter->drawImage(place, picture);
        }
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(
                QPen(option.palette.color(QPalette::Active, QPalette::Highlight).darker(150), 1, Qt::DotLine));
            painter->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        const QFont font = captionFont(option.font);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics metrics(font);
        const int line = metrics.height();
        // The first caption line starts a margin below the box; the second is moved down by one
        // line, which fills the height itemSize gives.
        QRect text(cell.left() + kMargin, box.bottom() + 1 + kMargin, cell.width() - 2 * kMargin, line);
        QTextOption centred(Qt::AlignCenter);
        centred.setTextDirection(option.direction);
        // Both lines stay on one line each, elided on the right to the text's width.
        centred.setWrapMode(QTextOption::NoWrap);
        painter->drawText(
            text, metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()), centred);
        text.translate(0, line);
        painter->drawText(
            text, metrics.elidedText(index.data(kDescriptionRole).toString(), Qt::ElideRight, text.width()), centred);
        painter->restore();
    }
};
} // namespace

ContactSheet::ContactSheet(DataModule& database, QWidget* parent)
    : QListView(parent)
    , m_database(database)
    , m_model(new ContactSheetModel(this))
    , m_thumbnails(kCacheKilobytes)
{
    setObjectName(QStringLiteral("contactSheet"));
    setModel(m_model);
    setItemDelegate(new ItemDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // The grid is sized from the widget's font at construction, with 4 pixels added each way as
    // the gap between items; a later font change does not resize it.
    setUniformItemSizes(true);
    setGridSize(ItemDelegate::itemSize(font()) + QSize(4, 4));
    setSpacing(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The selection stays visible without the focus, as in the list.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    // The default source reads through the database this sheet was made with; setSource replaces
    // it.
    m_source = [this](const QList<qint64>& ids) { return Thumbnails::sourcesOf(m_database, ids); };
    // The pictures wanted by one paint are read together, once it is over.
    m_loadTimer.setSingleShot(true);
    // Every wantThumbnail during one paint restarts this timer, so loadWanted runs once, when
    // control is back in the event loop.
    m_loadTimer.setInterval(0);
    connect(&m_loadTimer, &QTimer::timeout, this, &ContactSheet::loadWanted);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit openRequested();
    });
}

ContactSheet::~ContactSheet() = default;

void ContactSheet::setDataset(Dataset* dataset)
{
    // The old dataset's signals are cut before the new one is attached, so only one dataset ever
    // drives the selection.
    disconnect(m_currentConnection);
    disconnect(m_resetConnection);
    m_dataset = dataset;
    m_model->setDataset(dataset);
    if (!dataset)
        return;
    m_currentConnection = connect(dataset, &Dataset::CurrentRowChanged, this, &ContactSheet::followDataset);
    m_resetConnection
        = connect(dataset, &Dataset::Reset, this, [this, dataset] { followDataset(dataset->RecNo() - 1); });
    followDataset(dataset->RecNo() - 1);
}

void ContactSheet::setSource(Source source)
{
    m_source = std::move(source);
}

void ContactSheet::forgetThumbnails()
{
    // Decodes still running carry the old generation, so thumbnailDecoded drops their results.
    ++m_generation;
    m_thumbnails.clear();
    m_wanted.clear();
    m_pending.clear();
    viewport()->update();
}

QList<qint64> ContactSheet::selectedRecordIds() const
{
    QModelIndexList rows = selectionModel()->selectedIndexes();
    // selectedIndexes is not in row order; sorting by row gives the ids in the list's order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<qint64> ids;
    for (const QModelIndex& index : std::as_const(rows))
        ids << m_model->idAt(index.row());
    return ids;
}

bool ContactSheet::hasThumbnail(int row) const
{
    // Also true for a record whose decode gave a null picture, since that is cached too.
    return m_thumbnails.contains(m_model->idAt(row));
}

QList<int> ContactSheet::visibleRows() const
{
    QList<int> rows;
    // Checks every fetched row against the viewport, so the cost grows with the rows fetched.
    const QRect area = viewport()->rect();
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (visualRect(m_model->index(row)).intersects(area))
            rows << row;
    return rows;
}

void ContactSheet::wantThumbnail(qint64 recordId)
{
    // Ids already being decoded are skipped here; ids already cached are filtered out in
    // loadWanted.
    if (recordId <= 0 || m_pending.contains(recordId))
        return;
    m_wanted.insert(recordId);
    m_loadTimer.start();
}

void ContactSheet::loadWanted()
{
    // Only what is still in view: a sheet scrolled past many items reads none of them.
    QList<qint64> ids;
    QList<int> rows;
    for (int row : visibleRows()) {
        const qint64 id = m_model->idAt(row);
        if (m_wanted.contains(id) && !m_pending.contains(id) && !m_thumbnails.contains(id)) {
            ids << id;
            rows << row;
        }
    }
    // Cleared in full: a wanted id now scrolled out of view is forgotten, and asked for again when
    // it is painted.
    m_wanted.clear();
    if (ids.isEmpty())
        return;
    QList<QByteArray> sources;
    try {
        // Runs on the sheet's thread; bytes are matched to ids by position, and value(i) gives an
        // empty array when the source returned fewer entries than ids.
        sources = m_source(ids);
    } catch (const std::exception&) {
        // A read that failed leaves the empty frames; the next paint asks again.
        return;
    }
    // Captured by value, so each decode carries the generation it was started under.
    const quint64 generation = m_generation;
    for (int i = 0; i < ids.size(); ++i) {
        const qint64 id = ids.at(i);
        m_pending.insert(id);
        QByteArray bytes = sources.value(i);
        // The worker only copies this pointer; it is checked and dereferenced on the sheet's
        // thread, in the queued call.
        QPointer<ContactSheet> sheet(this);
        decoders().start([sheet, id, generation, bytes = std::move(bytes)] {
            const QImage picture = Thumbnails::decode(bytes, kThumbnailBox);
            // Handed back through the application object, which outlives every sheet: whether the
            // sheet is still there only its own thread can tell.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [sheet, id, generation, picture] {
                    if (sheet)
                        sheet->thumbnailDecoded(id, generation, picture);
                },
                Qt::QueuedConnection);
        });
    }
}

void ContactSheet::thumbnailDecoded(qint64 recordId, quint64 generation, const QImage& picture)
{
    // A result started before the last forgetThumbnails is dropped, and its id is left out of
    // m_pending, which that call already cleared.
    if (generation != m_generation)
        return;
    m_pending.remove(recordId);
    // A record without a picture that can be shown keeps its empty frame, and is not read again.
    m_thumbnails.insert(recordId, new QImage(picture), std::max<qsizetype>(1, picture.sizeInBytes() / 1024));
    const int row = m_model->rowOf(recordId);
    if (row >= 0)
        update(m_model->index(row));
    emit thumbnailReady(recordId);
}

void ContactSheet::followDataset(int row)
{
    // setCurrentIndex below calls currentChanged, which would otherwise set the dataset's record
    // number back.
    if (m_syncing)
        return;
    m_syncing = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(row);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    m_syncing = false;
}

void ContactSheet::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // While Shift extends a selection the anchor stays where the extension began.
    if (!m_extending)
        m_anchor = current;
    if (m_syncing || !m_dataset || !current.isValid() || current.row() == previous.row())
        return;
    m_syncing = true;
    // The flag is reset even when SetRecNo throws, so a failed move does not stop later syncing.
    try {
        m_dataset->SetRecNo(current.row() + 1);
    } catch (...) {
        m_syncing = false;
        throw;
    }
    m_syncing = false;
}

void ContactSheet::keyPressEvent(QKeyEvent* event)
{
    if (ProgramWindow::IsEnter(event)) {
        if (currentIndex().isValid())
            emit openRequested();
        event->accept();
        return;
    }
    // First and Last move the dataset itself; its CurrentRowChanged then moves the sheet through
    // followDataset.
    if (m_dataset && event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        // The whole list, not only the rows fetched so far.
        if (event->key() == Qt::Key_Home)
            m_dataset->First();
        else
            m_dataset->Last();
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::ShiftModifier && currentIndex().isValid()) {
        // Shift and a key select every item from the anchor to the item reached, in the list's
        // order (the list view's own selection by rectangle goes wrong right to left).
        static const QHash<int, CursorAction> actions{{Qt::Key_Left, MoveLeft},     {Qt::Key_Right, MoveRight},
                                                      {Qt::Key_Up, MoveUp},         {Qt::Key_Down, MoveDown},
                                                      {Qt::Key_PageUp, MovePageUp}, {Qt::Key_PageDown, MovePageDown},
                                                      {Qt::Key_Home, MoveHome},     {Qt::Key_End, MoveEnd}};
        const auto action = actions.find(event->key());
        if (action != actions.end()) {
            // Asked with no modifiers, so only the target item is computed, without the base
            // class's own selection.
            const QModelIndex reached = moveCursor(*action, Qt::NoModifier);
            if (reached.isValid()) {
                const QModelIndex anchor = m_anchor.isValid() ? QModelIndex(m_anchor) : currentIndex();
                // Keeps currentChanged from moving the anchor; the dataset still follows the new
                // current item.
                m_extending = true;
                selectionModel()->setCurrentIndex(reached, QItemSelectionModel::NoUpdate);
                m_extending = false;
                // A contiguous run of rows from the anchor to the item reached, replacing the
                // earlier selection.
                selectionModel()->select(QItemSelection(m_model->index(std::min(anchor.row(), reached.row())),
                                                        m_model->index(std::max(anchor.row(), reached.row()))),
                                         QItemSelectionModel::ClearAndSelect);
                scrollTo(reached);
            }
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

QModelIndex ContactSheet::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // The items run right to left: the left arrow goes to the next one. (The list view itself
    // takes the right arrow for "next" in either direction.)
    if (isRightToLeft() && action == MoveLeft)
        action = MoveRight;
    else if (isRightToLeft() && action == MoveRight)
        action = MoveLeft;
    // Up, down, page and home/end moves pass through unchanged.
    return QListView::moveCursor(action, modifiers);
}
