#pragma once
#include <QString>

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

} // namespace PrivateFiles
