#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

/// The pictures of a backup set: one file per distinct picture content under "pictures/", in a
/// folder named by the first two hex digits of its SHA-256 (so no folder grows past a few thousand
/// entries, which FAT file systems cannot hold), the file named by the whole SHA-256 in lower-case
/// hex. A file is written once and never changed.
///
/// A picture file is a 24-byte head and the stored bytes:
///   "MVPIC" 0x01, method (0: the picture's bytes as they are, 1: one zlib stream of them), 0x00,
///   the picture's size (8 bytes, little-endian), the stored bytes' size (8 bytes, little-endian).
/// Where head and stored bytes together exceed the drive's file-size limit, the file holds the first
/// `limit` bytes and files named "<hash>.01", "<hash>.02" ... the rest, in order.
namespace BackupSetPictures {

/// The SHA-256 of `bytes` as 64 lower-case hex digits.
QString hashOf(const QByteArray& bytes);

/// Whether `text` is 64 lower-case hex digits.
bool isHash(const QString& text);

/// The picture store of the set in `setFolder`.
class Store
{
public:
    /// Lists what the store holds; `fileLimit` is the largest file written. Throws BackupError.
    Store(const QString& setFolder, qint64 fileLimit);
    /// Stops the writing thread; pictures queued and not finished are left as temporary files.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// Whether the store holds a complete picture file for `hash`.
    bool holds(const QString& hash) const { return m_held.contains(hash); }
    /// The hashes of the pictures held.
    const QSet<QString>& held() const { return m_held; }
    /// The hashes that have continuation files, held or not.
    const QSet<QString>& continued() const { return m_continued; }

    /// Queues `bytes` (whose SHA-256 is `hash`) for writing and returns, unless the writing thread
    /// is more than a few pictures behind. The picture is deflated when that makes it smaller. A
    /// thread of the store's own writes the queued pictures in batches of a bounded size: every file
    /// under a temporary name, the batch synced to the medium once and dropped from the cache, each
    /// file read back and compared with the bytes still held, then renamed (the continuation files
    /// first, the file named by the hash last). From now on `holds(hash)` is true, but the picture is
    /// in the set only once finishQueued has returned. Throws the writing thread's failure, if any.
    void queue(const QString& hash, const QByteArray& bytes);

    /// Waits until every queued picture is written, checked and renamed. Throws BackupError (or
    /// DriveSpaceError) with the writing thread's first failure.
    void finishQueued();

    /// queue and finishQueued.
    void add(const QString& hash, const QByteArray& bytes)
    {
        queue(hash, bytes);
        finishQueued();
    }

    /// Makes the folder entries of every file added durable.
    void syncFolders();

    /// The picture `hash`, read from the set and checked against its name. Throws BackupError naming
    /// the file when it is missing, damaged or not that picture.
    QByteArray read(const QString& hash) const;

    /// Removes the picture files (continuation files too) whose hash is not in `keep`. Only files of
    /// the store's own names are touched. Returns the number of pictures removed.
    int removeAllBut(const QSet<QString>& keep);

    /// Removes the temporary files an interrupted run left.
    void removeTemporaries();

    /// The path of picture `hash`'s (first) file.
    QString pathOf(const QString& hash) const;

private:
    class Writer;

    QString m_folder;
    qint64 m_limit;
    QSet<QString> m_held;
    QSet<QString> m_continued; ///< hashes with continuation files, held or not
    QSet<QString> m_touchedFolders;
    std::unique_ptr<Writer> m_writer;
};

} // namespace BackupSetPictures
