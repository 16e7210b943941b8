#include "platform/FolderAccess.h"

#include <QFile>

#include <unistd.h>

namespace FolderAccess {

bool UserCanWrite(const QString& folder)
{
    // access() asks with the real user's rights, the ones the update's files are written with.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace FolderAccess
