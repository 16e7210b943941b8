#pragma once

#include <QByteArray>
#include <QString>

/// The rows file of a generation: a 32-byte head and one zlib stream (BackupCompression's format)
/// of an SQLite file holding the three tables' rows, as the one-file backup holds them, with every
/// picture replaced by a reference to the picture file of the set.
///
/// The head: "MVROWS" 0x01 0x00, then the number of customers, of picture records and of pictures
/// (8 bytes each, little-endian), for listing the generations without unpacking them. A restore
/// counts the rows again and refuses a file whose head does not agree.
///
/// A reference is the 73 bytes "MVSHA256:" followed by the picture's SHA-256 in lower-case hex.
namespace BackupSetRows {

struct Counts {
    qint64 customers = 0;
    qint64 records = 0;
    qint64 pictures = 0;
    bool operator==(const Counts&) const = default;
};

/// The value a picture of SHA-256 `hash` is replaced by.
QByteArray referenceTo(const QString& hash);

/// The SHA-256 `value` refers to, or an empty string when it is not a reference.
QString hashOfReference(const QByteArray& value);

/// The counts in the head of the rows file at `path`. Throws BackupError naming the file when it is
/// not a rows file.
Counts readCounts(const QString& path);

/// Packs the SQLite file `sqlitePath` into a new rows file at `path`: written under a temporary
/// name, synced to the medium, read back and its stream checked, then renamed and the folder
/// synced. Throws BackupError.
void pack(const QString& sqlitePath, const Counts& counts, const QString& path);

/// Unpacks the rows file at `path` into the SQLite file `sqlitePath` (created or replaced; nothing is
/// left there on failure), within BackupCompression::restoreOutputLimit, and returns its head's
/// counts. Throws BackupError naming the file when it is damaged.
Counts unpack(const QString& path, const QString& sqlitePath);

} // namespace BackupSetRows
