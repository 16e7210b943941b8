#pragma once

#include <QString>
#include <QTemporaryFile>

class QFile;

/// Opens `file` on `path` for reading when `path` is itself a regular file (a link, a FIFO, a device or
/// a folder there is refused, without waiting on a FIFO) of at most `maxSize` bytes (-1: any size),
/// buffered or not. Throws BackupError.
void openRegularFile(QFile& file, const QString& path, qint64 maxSize = -1, bool unbuffered = false);

/// Writes a file under a temporary name in the destination's folder and moves it over the
/// destination only when complete, so that readers see either the old file or the whole new one.
/// If it is destroyed without `commit`, the temporary file is removed.
class FileReplace
{
public:
    /// Creates the temporary file; throws BackupError when that is impossible.
    explicit FileReplace(const QString& destination);
    ~FileReplace();

    FileReplace(const FileReplace&) = delete;
    FileReplace& operator=(const FileReplace&) = delete;

    QFileDevice& device() { return m_temp; }
    QString temporaryPath() const { return m_temp.fileName(); }

    /// Flushes the data, with `durable` also to the medium (and drops it from the page cache, so a
    /// later read comes from the medium), without renaming yet.
    void finishWriting(bool durable);

    /// From now on the temporary file stays even when this object goes without `commit` (it has
    /// become part of something that is finished elsewhere).
    void keepTemporary() { m_temp.setAutoRemove(false); }

    /// Renames the finished file over the destination; with `durable` the folder entry is synced too.
    void commit(bool durable);

private:
    QString m_destination;
    QTemporaryFile m_temp;
    bool m_finished = false;
};
