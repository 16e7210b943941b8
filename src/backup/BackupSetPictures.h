#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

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

    /// Whether the store holds a complete picture file for `hash`.
    bool holds(const QString& hash) const { return m_held.contains(hash); }
    /// The hashes of the pictures held.
    const QSet<QString>& held() const { return m_held; }

    /// Writes `bytes` (whose SHA-256 is `hash`): deflated when that makes them smaller, each file under
    /// a temporary name, synced to the medium, read back and compared, then renamed (the continuation
    /// files first, the file named by the hash last). Returns the bytes written. Throws BackupError.
    qint64 add(const QString& hash, const QByteArray& bytes);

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
    QString m_folder;
    qint64 m_limit;
    QSet<QString> m_held;
    QSet<QString> m_continued; ///< hashes with continuation files, held or not
    QSet<QString> m_touchedFolders;
};

} // namespace BackupSetPictures
