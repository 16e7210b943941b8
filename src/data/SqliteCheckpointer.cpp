/*
 * Runs a background thread that, on its own SQLite connection, does a passive checkpoint once per
 * interval and counts those that copied frames. The thread is started after the other members are
 * set. The mutex guards the stop flag and the counter. It is released during the checkpoint, so
 * Checkpoints() and the destructor never wait on SQLite.
 */
#include "data/SqliteCheckpointer.h"

#include <QFile>
#include <sqlite3.h>

SqliteCheckpointer::SqliteCheckpointer(QString path, std::chrono::milliseconds interval)
    : m_path(std::move(path))
    , m_interval(interval)
    , m_thread([this] { run(); })
{ }

SqliteCheckpointer::~SqliteCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

int SqliteCheckpointer::Checkpoints() const
{
    std::lock_guard lock(m_mutex);
    return m_checkpoints;
}

void SqliteCheckpointer::run()
{
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(m_path);
    // If opening fails, the thread simply ends and Checkpoints() stays zero.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 0);
    // Reading the schema once makes this connection see the database in its log mode.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    std::unique_lock lock(m_mutex);
    // Timing out with m_stop still false runs one checkpoint. Once m_stop is set, wait_for returns
    // true and the loop ends.
    while (!m_wake.wait_for(lock, m_interval, [this] { return m_stop; })) {
        lock.unlock();
        // A passive checkpoint copies what it can without waiting for readers or writers.
        int logFrames = 0;
        int copiedFrames = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        lock.lock();
        if (rc == SQLITE_OK && copiedFrames > 0)
            ++m_checkpoints;
    }
    lock.unlock();
    sqlite3_close(db);
}
