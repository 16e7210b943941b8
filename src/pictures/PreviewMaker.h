#pragma once
// Stored previews of the pictures that lack one, made in the background.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

/// Makes the stored previews (Image_preview) of the pictures stored without one: those of an
/// archive from before previews were kept, of a restore and of a copy between databases. A pass
/// runs on a thread and a connection of its own, one picture in memory at a time, so it never
/// blocks the start or a window.
///
/// Each preview is written only if the record still has none and its picture is still the one read:
/// on PostgreSQL the picture row is share-locked from its reading to the commit, on SQLite the read
/// and the write are one transaction whose write fails when another connection wrote meanwhile
/// (that picture is tried again in the pass's next round). So a second workstation making the
/// same previews, or changing pictures meanwhile, never leaves a preview of another picture.
class PreviewMaker : public QObject
{
    Q_OBJECT
public:
    explicit PreviewMaker(QObject* parent = nullptr);
    /// Stops a pass that runs (after the picture it is at) and waits for it.
    ~PreviewMaker() override;

    /// Starts a pass over the pictures without a preview, on a connection cloned from
    /// `connection` (the data module's). Nothing when a pass runs already.
    void start(const QString& connection);
    /// Asks a running pass to stop after its current picture, and waits for it.
    void stop();
    bool isRunning() const;
    /// Waits at most `ms` for a running pass to end; whether none runs.
    bool wait(int ms);

signals:
    /// `done` of the `total` pictures found without a preview have one now.
    void progress(int done, int total);
    /// The pass ended: `made` previews were written.
    void finished(int made);

private:
    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
