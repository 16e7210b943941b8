#include "platform/FileChecks.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace FileChecks {

bool NothingThere(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

} // namespace FileChecks
