#include "BoundedDecode.h"

#include <QEventLoop>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace BoundedDecode {

namespace {

std::atomic<qint64> g_deadlineMs{kDeadline.count()};

/// One worker thread for every decode. Never destroyed: the program does not wait at its end
/// for a decode it abandoned.
QThreadPool* worker()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

/// What the caller and the worker share; outlives whichever leaves first.
struct Job {
    std::function<void()> work;
    QMutex mutex;
    bool finished = false;
    QEventLoop* waiting = nullptr; // the caller's loop while it waits, under `mutex`
    QSemaphore done;
};

} // namespace

void setDeadline(std::chrono::milliseconds deadline)
{
    g_deadlineMs = deadline.count();
}

std::chrono::milliseconds deadline()
{
    return std::chrono::milliseconds(g_deadlineMs.load());
}

bool runOnWorker(std::function<void()> work, Wait wait)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    worker()->start([job] {
        try {
            job->work();
        } catch (...) {
            // No result: the caller reads it as a picture that could not be decoded.
        }
        job->work = nullptr; // what it captured goes with it
        QMutexLocker lock(&job->mutex);
        job->finished = true;
        if (job->waiting)
            QMetaObject::invokeMethod(job->waiting, &QEventLoop::quit, Qt::QueuedConnection);
        job->done.release();
    });
    const int ms = int(deadline().count());
    if (wait == Wait::Blocking)
        return job->done.tryAcquire(1, ms);

    QEventLoop loop;
    {
        QMutexLocker lock(&job->mutex);
        if (job->finished)
            return true;
        job->waiting = &loop;
    }
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QMutexLocker lock(&job->mutex);
    job->waiting = nullptr;
    return job->finished;
}

PictureFile::Opened open(const QString& path)
{
    std::optional<PictureFile::Opened> opened = run<PictureFile::Opened>([path] { return PictureFile::open(path); });
    if (!opened) {
        PictureFile::Opened refused;
        refused.failure = PictureFile::Failure::TooLarge;
        return refused;
    }
    return std::move(*opened);
}

} // namespace BoundedDecode
