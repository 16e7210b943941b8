#pragma once
#include <QString>

/// What the operating system lets this process do with a folder.
namespace FolderAccess {

/// Whether the user running the program may create and replace files in `folder`, as the system
/// decides it (owner, group, other and access lists alike). A missing folder is not writable.
bool UserCanWrite(const QString& folder);

} // namespace FolderAccess
