#pragma once
#include <QString>

class QFileDevice;

/// The few file-system calls below Qt that the backup relies on: data forced to the medium, a folder
/// entry made durable, a lock on a folder, and whether a folder takes new files.
namespace FileHandles {

/// Forces what was written to the open file `file` to the medium; with `dropCache` also drops its
/// pages from the cache, so a later read comes from the medium. False when the data did not reach it.
bool SyncToMedium(QFileDevice& file, bool dropCache);

/// Starts writing `length` bytes of the open file `file` from `offset` on to the medium, without
/// waiting (the disk works while the program goes on). Only a hint: false where the system cannot.
bool StartWriteOut(QFileDevice& file, qint64 offset, qint64 length);

/// Waits until `length` bytes of `file` from `offset` on are written to the medium (starting what
/// is not under way yet) and drops them from the cache, so a later read of them comes from the
/// medium. False when that cannot be known (the file system cannot say, or the write failed): a
/// full SyncToMedium is then the only proof.
bool WaitWrittenOut(QFileDevice& file, qint64 offset, qint64 length);

/// Makes the entries of `folder` (a rename or a removal in it) durable. Some file systems (vfat over
/// FUSE) refuse this; what was done in the folder still holds, so it is no error.
void SyncFolder(const QString& folder);

/// Closes a file handle that no QFile took over.
void Close(int fd);

/// Whether the user may create and remove files in `folder` (write and search permission).
bool CanWriteIn(const QString& folder);

/// An exclusive, advisory lock on a folder, held while the object lives and by no one else at the
/// same time (another process, or another lock of this one). Where the file system cannot lock (or
/// the folder cannot be opened) the lock is not held and that is no error: `takenElsewhere` alone
/// says that someone else holds it.
class FolderLock
{
public:
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// Another holder has the lock: this one got nothing.
    bool takenElsewhere() const { return m_takenElsewhere; }

private:
    int m_fd = -1;
    bool m_takenElsewhere = false;
};

} // namespace FileHandles
