#pragma once
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/// Copies an SQLite database's write-ahead log into the database file in the background, on a
/// connection of its own, so that saving a large picture does not wait for that copy and its
/// sync. The program's own connection then never checkpoints by itself.
class SqliteCheckpointer
{
public:
    explicit SqliteCheckpointer(QString path, std::chrono::milliseconds interval = std::chrono::seconds(1));
    /// Stops the background work and waits for it.
    ~SqliteCheckpointer();
    SqliteCheckpointer(const SqliteCheckpointer&) = delete;
    SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

    /// Checkpoints completed so far that moved pages (for tests).
    int Checkpoints() const;

private:
    void run();

    const QString m_path;
    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_checkpoints = 0;
    std::thread m_thread;
};
