#pragma once

#include <QString>

/// Unpacks ZIP archives (libzip) into a folder, refusing archives that could write elsewhere.
///
/// An archive is refused as a whole when any entry has an absolute path, a "." or ".." component,
/// an empty component, a backslash, or is a symbolic link, device, FIFO or socket. Extraction goes
/// into a fresh sibling folder first, so a refused or damaged archive leaves the target untouched and
/// nothing behind; on success the target holds exactly the archive's content. Regular files keep
/// their executable bits.
class ZipExtractor
{
public:
    /// Why an extraction failed (or Ok).
    enum class Status {
        Ok,
        OpenFailed, ///< missing, not a ZIP, or a damaged directory (e.g. a truncated file)
        UnsafeEntry, ///< an entry would land outside the target or is a link/special file
        ReadFailed, ///< damaged or unsupported entry data (CRC, compression, encryption)
        WriteFailed, ///< a disk error while writing or moving the files into place
    };

    /// Outcome of an extraction.
    struct Result {
        Status status = Status::OpenFailed;
        QString reason;
        QString entry; ///< the entry at fault, when one is
        int filesWritten = 0;
        bool ok() const { return status == Status::Ok; }
    };

    /// Extracts every entry of \a zipPath into \a targetDir, replacing the folder's previous content.
    /// The parent of \a targetDir must exist.
    static Result extractAll(const QString& zipPath, const QString& targetDir);

    /// True when \a name is a safe relative entry name (see the class description).
    static bool isSafeEntryName(const QString& name);
};
