/*
 * Finds the picture records that have no stored preview and writes one for each on a background
 * thread. start() runs runPass() on a new thread, which clones the given connection. runPass()
 * walks the missing record ids in pages of 64 and hands each to makeOne(), which reads the
 * picture, builds the preview and inserts it in one transaction. Progress and the final count come
 * back to the object as queued calls, and a shared atomic flag set by stop() ends the pass between
 * pictures.
 */
#include "pictures/PreviewMaker.h"

#include "pictures/PictureBlob.h"
#include "pictures/PicturePreview.h"

#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

namespace {

// Made: the preview was committed. Unusable: the record is gone or gives no preview, so it is
// skipped for the rest of the pass. TryAgain: a database step failed, so the id is tried again in
// a later round.
enum class Outcome { Made, Unusable, TryAgain };

/// Makes and writes the preview of the record `recordId` in one transaction.
Outcome makeOne(QSqlDatabase& db, bool sqlite, qint64 recordId)
{
    if (!db.transaction())
        return Outcome::TryAgain;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The same picture PictureRecords::picture() reads: the record's first. On the server the row
    // stays locked against change and deletion until the commit.
    query.prepare(QStringLiteral("SELECT fldfile FROM Images WHERE radif_info = ? ORDER BY id LIMIT 1")
                  + (sqlite ? QString() : QStringLiteral(" FOR SHARE")));
    query.addBindValue(recordId);
    if (!query.exec()) {
        db.rollback();
        return Outcome::TryAgain;
    }
    if (!query.next()) {
        db.rollback();
        return Outcome::Unusable; // deleted meanwhile
    }
    QByteArray blob = query.value(0).toByteArray();
    query.finish();
    const QSize wholeSize = PictureBlob::declaredSize(blob);
    const QByteArray jpeg = PicturePreview::fromBlob(blob);
    // The whole picture is released as soon as its preview exists, so a pass holds one picture at
    // a time.
    blob = QByteArray();
    const QSize size = PicturePreview::sizeOf(jpeg);
    // Any missing size means no row can be written, and the record is not retried.
    if (jpeg.isEmpty() || !size.isValid() || !wholeSize.isValid()) {
        db.rollback();
        return Outcome::Unusable;
    }
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO Image_preview (radif_info, width, height, whole_width, whole_height, jpeg)"
                       " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (radif_info) DO NOTHING"));
    insert.addBindValue(recordId);
    insert.addBindValue(size.width());
    insert.addBindValue(size.height());
    insert.addBindValue(wholeSize.width());
    insert.addBindValue(wholeSize.height());
    insert.addBindValue(jpeg);
    if (!insert.exec()) {
        insert.finish();
        db.rollback();
        return Outcome::TryAgain;
    }
    insert.finish();
    // A failed commit is rolled back, and the record waits for the next round.
    if (!db.commit()) {
        db.rollback();
        return Outcome::TryAgain;
    }
    return Outcome::Made;
}

// The clause shared by the count and the page queries: pictures whose record has no row in
// Image_preview.
constexpr char kMissing[] = "FROM Images i WHERE NOT EXISTS"
                            " (SELECT 1 FROM Image_preview p WHERE p.radif_info = i.radif_info)";

/// One pass; `progress(done, total)` after every preview. Returns the previews made.
int runPass(const QString& source, const std::atomic<bool>& stop, const std::function<void(int, int)>& progress)
{
    // Connection names are global to the process, so each pass gets a name of its own.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("Morvana-previews-%1").arg(counter++);
    int made = 0;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        if (db.open()) {
            const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
            if (sqlite) {
                // The program's checkpointer copies the log into the database.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            }
            // Counted once, before any round. Progress reports `made` against this figure, so
            // records added later are not in the total.
            int total = 0;
            {
                QSqlQuery count(db);
                if (count.exec(QStringLiteral("SELECT count(DISTINCT radif_info) ") + QLatin1String(kMissing))
                    && count.next())
                    total = count.value(0).toInt();
            }
            QSet<qint64> unusable;
            // Rounds: a picture whose write met another workstation's is tried again in the next.
            for (int round = 0; total > 0 && round < 5 && !stop; ++round) {
                bool again = false;
                int madeInRound = 0;
                // Keyset paging: each page asks for ids above the last one handled. `after` starts
                // at 0 each round, so records that failed are met again, while those already made
                // no longer match kMissing.
                qint64 after = 0;
                for (bool more = true; more && !stop;) {
                    QList<qint64> ids;
                    {
                        QSqlQuery page(db);
                        page.setForwardOnly(true);
                        page.prepare(QStringLiteral("SELECT DISTINCT i.radif_info ") + QLatin1String(kMissing)
                                     + QStringLiteral(" AND i.radif_info > ? ORDER BY i.radif_info LIMIT 64"));
                        page.addBindValue(after);
                        if (!page.exec())
                            break;
                        while (page.next())
                            ids << page.value(0).toLongLong();
                    }
                    // A page shorter than 64 is the last, e.g. 64 ids, then 64 more, then 10 ends
                    // the round.
                    more = ids.size() == 64;
                    for (qint64 id : ids) {
                        if (stop)
                            break;
                        // Advanced before the record is skipped or tried, so no record is fetched
                        // twice in one round.
                        after = id;
                        if (unusable.contains(id))
                            continue;
                        switch (makeOne(db, sqlite, id)) {
                        case Outcome::Made:
                            ++made;
                            ++madeInRound;
                            progress(made, total);
                            break;
                        case Outcome::Unusable:
                            unusable.insert(id);
                            break;
                        case Outcome::TryAgain:
                            again = true;
                            break;
                        }
                    }
                }
                if (!again || madeInRound == 0)
                    break;
            }
        }
        // The QSqlDatabase handle must leave this scope before removeDatabase(), or Qt would find
        // the connection still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return made;
}

} // namespace

PreviewMaker::PreviewMaker(QObject* parent)
    : QObject(parent)
{ }

PreviewMaker::~PreviewMaker()
{
    stop();
}

bool PreviewMaker::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void PreviewMaker::start(const QString& connection)
{
    if (isRunning())
        return;
    // A pass that ended still has its thread object; it is joined and deleted before a new one is
    // made.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    // An unknown connection starts nothing, and no finished() signal follows.
    if (!QSqlDatabase::contains(connection))
        return;
    // A fresh flag for each pass. The thread keeps its own shared pointer to it, so the flag
    // outlives a later restart.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> stopFlag = m_stop;
    // The worker only posts to the object's thread. `self` is checked on both sides, so a maker
    // destroyed meanwhile gets no signal.
    const QPointer<PreviewMaker> self(this);
    m_thread = QThread::create([connection, stopFlag, self] {
        const int made = runPass(connection, *stopFlag, [self](int done, int total) {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, done, total] {
                        if (self)
                            emit self->progress(done, total);
                    },
                    Qt::QueuedConnection);
        });
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, made] {
                    if (self)
                        emit self->finished(made);
                },
                Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("previews"));
    m_thread->start(QThread::LowPriority);
}

void PreviewMaker::stop()
{
    if (!m_thread)
        return;
    if (m_stop)
        *m_stop = true;
    // Waits without limit, also from the destructor, until the current picture is done.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

bool PreviewMaker::wait(int ms)
{
    // True when there is no thread, or it ends within `ms`; a finished thread stays until stop()
    // or start().
    return !m_thread || m_thread->wait(QDeadlineTimer(ms));
}
