#include "platform/FileHandles.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace FileHandles {

namespace {

int openFolder(const QString& folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

bool SyncToMedium(QFileDevice& file, bool dropCache)
{
    const int fd = file.handle();
    if (::fsync(fd) != 0)
        return false;
    if (dropCache)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

bool StartWriteOut(QFileDevice& file, qint64 offset, qint64 length)
{
    return ::sync_file_range(file.handle(), offset, length, SYNC_FILE_RANGE_WRITE) == 0;
}

bool WaitWrittenOut(QFileDevice& file, qint64 offset, qint64 length)
{
    const int fd = file.handle();
    if (::sync_file_range(fd, offset, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
        != 0)
        return false;
    ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
    return true;
}

void SyncFolder(const QString& folder)
{
    const int fd = openFolder(folder);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool CanWriteIn(const QString& folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

FolderLock::FolderLock(const QString& folder)
    : m_fd(openFolder(folder))
{
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(m_fd);
        m_fd = -1;
        m_takenElsewhere = true;
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace FileHandles
