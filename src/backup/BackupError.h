#pragma once

#include <QString>

#include <stdexcept>

/// Any failure while making or restoring a backup. The window shows the general error message for it;
/// `what()` carries the reason for logs and tests.
class BackupError : public std::runtime_error
{
public:
    explicit BackupError(const QString& reason)
        : std::runtime_error(reason.toStdString())
    { }
    QString reason() const { return QString::fromStdString(what()); }
};

/// The chosen drive cannot take the backup file: too little free space, no medium, or a file system
/// whose file-size limit the file exceeds. The window shows "error in saving" for it.
class DriveSpaceError : public BackupError
{
public:
    using BackupError::BackupError;
};
