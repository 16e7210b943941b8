#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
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

bool CreatePrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool MakeFile(const QString& path)
{
    if (CreatePrivateFile(path))
        return true;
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

bool IsRealFolder(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 RegularFileSize(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

int OpenRegularFile(const QString& path, qint64 maxSize, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return -1;
    };
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return fail(errno == ELOOP
                        ? QStringLiteral("%1 is a link").arg(path)
                        : QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("%1 is not a regular file").arg(path));
    }
    if (maxSize >= 0 && qint64(st.st_size) > maxSize) {
        ::close(fd);
        return fail(QStringLiteral("%1 is larger than expected").arg(path));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace PrivateFiles
