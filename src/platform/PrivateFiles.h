#pragma once
#include <QString>
#include <QtGlobal>

/// Files and folders that hold the studio's data (the database, the password file, backup working
/// copies) are kept readable by their owner only: 0600 for files, 0700 for folders. Existing ones
/// with wider modes are tightened; modes are never widened.
namespace PrivateFiles {

/// Creates `path` (and missing parents, which keep the usual modes) and makes `path` itself 0700.
/// Returns false when the folder cannot be created; a mode that cannot be changed (a folder of
/// another user, a file system without modes) is no error.
bool MakeFolder(const QString& path);

/// Makes an existing folder 0700 when group or others have any access. A missing folder is no error.
void TightenFolder(const QString& path);

/// Makes an existing file 0600 when group or others have any access; a symbolic link is left alone.
/// A missing file is no error.
void TightenFile(const QString& path);

/// Creates `path` empty and 0600 when it is missing (never through a symbolic link), so that a
/// writer that replaces it later keeps that mode; an existing file is tightened as TightenFile.
/// Returns false when it can neither be found nor created.
bool MakeFile(const QString& path);

/// Makes the open file `fd` 0600 when group or others have any access (no race with its name).
void TightenOpenFile(int fd);

/// Creates `path` as a new, empty file readable by its owner only (0600 from the start). Fails when
/// anything, a link included, is already there. Returns false with errno set on failure.
bool CreatePrivateFile(const QString& path);

/// Whether `path` itself (not what a link there points to) is a folder. False for a link to a folder.
bool IsRealFolder(const QString& path);

/// The size of `path` when it is itself a regular file: -1 for a link, a FIFO, a device, a socket, a
/// folder or nothing at all. Nothing is opened, so a FIFO cannot block.
qint64 RegularFileSize(const QString& path);

/// Opens `path` for reading when it is itself a regular file of at most `maxSize` bytes: a final
/// link is not followed, a FIFO or device is refused without waiting for a writer. Returns the
/// descriptor (blocking, close-on-exec), or -1 with a reason in `error`.
int OpenRegularFile(const QString& path, qint64 maxSize, QString* error = nullptr);

} // namespace PrivateFiles
