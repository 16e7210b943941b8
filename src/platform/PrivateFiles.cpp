#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {
constexpr mode_t kOthersAndGroup = S_IRWXG | S_IRWXO;

/// Opens `path` without following a final symbolic link and without blocking on a FIFO.
int openNoFollow(const QString& path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

void tighten(int fd, mode_t keep)
{
    struct stat st { };
    if (::fstat(fd, &st) == 0 && (st.st_mode & kOthersAndGroup) != 0)
        ::fchmod(fd, st.st_mode & keep);
}
} // namespace

bool MakeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    TightenFolder(path);
    return true;
}

void TightenFolder(const QString& path)
{
    const int fd = openNoFollow(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    tighten(fd, S_IRWXU);
    ::close(fd);
}

void TightenFile(const QString& path)
{
    // An O_PATH descriptor: closing an ordinary descriptor of a file drops every POSIX lock this
    // process holds on it, and SQLite keeps its locks on the database and its shared-memory file
    // that way. Without them another workstation would take the shared memory for unused, reset
    // it, and this process would crash on its next access.
    const int fd = openNoFollow(path, O_PATH);
    if (fd < 0)
        return;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & kOthersAndGroup) != 0) {
        // fchmod does not take an O_PATH descriptor; its /proc link names the same file.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        ::chmod(self.constData(), st.st_mode & (S_IRUSR | S_IWUSR));
    }
    ::close(fd);
}

bool MakeFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return false;
    TightenFile(path);
    return true;
}

void TightenOpenFile(int fd)
{
    if (fd >= 0)
        tighten(fd, S_IRUSR | S_IWUSR);
}

} // namespace PrivateFiles
