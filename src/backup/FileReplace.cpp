/*
 * Opens existing files for reading only once they are checked to be regular files, and writes new
 * files beside their destination under a hidden temporary name that is renamed over it when done.
 * A FileReplace is used in order: the constructor creates the temporary file, callers write
 * through device(), finishWriting flushes and optionally syncs to the medium, and commit renames.
 * Dropping the object before commit lets QTemporaryFile delete the temporary.
 */
#include "FileReplace.h"

#include "backup/BackupError.h"
#include "platform/FileHandles.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

void openRegularFile(QFile& file, const QString& path, qint64 maxSize, bool unbuffered)
{
    QString error;
    // PrivateFiles does the regular-file and size check and returns a descriptor. QFile then
    // adopts it with AutoCloseHandle, so from here the QFile owns it.
    const int fd = PrivateFiles::OpenRegularFile(path, maxSize, &error);
    if (fd < 0)
        throw BackupError(error);
    file.setFileName(path);
    const QIODevice::OpenMode mode = unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        // When the open fails, QFile has not taken the descriptor, so it is closed here or it
        // would leak.
        FileHandles::Close(fd);
        throw BackupError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
}

FileReplace::FileReplace(const QString& destination)
    : m_destination(destination)
{
    const QFileInfo info(destination);
    // For example, "/media/usb/Backup.Zip" gives "/media/usb/.Backup.Zip.XXXXXX". Keeping it in
    // the destination's own folder keeps the later rename on one file system.
    m_temp.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    m_temp.setAutoRemove(true);
    if (!m_temp.open())
        throw BackupError(
            QStringLiteral("cannot create a file in %1: %2").arg(info.absolutePath(), m_temp.errorString()));
}

FileReplace::~FileReplace() = default; // QTemporaryFile removes an uncommitted file

void FileReplace::finishWriting(bool durable)
{
    // This guard makes commit after an explicit finishWriting skip a second flush and sync.
    if (m_finished)
        return;
    if (!m_temp.flush())
        throw BackupError(QStringLiteral("cannot write %1: %2").arg(m_destination, m_temp.errorString()));
    if (durable) {
        if (!FileHandles::SyncToMedium(m_temp, true))
            throw BackupError(QStringLiteral("cannot write %1 to the medium").arg(m_destination));
    }
    m_finished = true;
}

void FileReplace::commit(bool durable)
{
    finishWriting(durable);
    m_temp.close();
    if (::rename(QFile::encodeName(m_temp.fileName()).constData(), QFile::encodeName(m_destination).constData()) != 0)
        throw BackupError(QStringLiteral("cannot replace %1").arg(m_destination));
    // Auto-removal is turned off only after a successful rename. If the rename throws, it stays on
    // and the destructor deletes the temporary.
    m_temp.setAutoRemove(false);
    // Syncing the folder makes the rename itself, not just the file's data, reach the medium.
    if (durable)
        FileHandles::SyncFolder(QFileInfo(m_destination).absolutePath());
}
