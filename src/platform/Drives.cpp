#include "platform/Drives.h"
#include "platform/Icons.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Drives {

namespace {
bool isNetworkType(const QByteArray& type)
{
    static const QByteArrayList network{"nfs", "nfs4", "cifs", "smb3",      "smbfs", "fuse.sshfs", "sshfs",
                                        "9p",  "afs",  "ceph", "glusterfs", "davfs", "fuse.davfs2"};
    return network.contains(type);
}

/// Whether the block device behind the volume hangs off a USB bus or is marked removable.
bool isRemovableDevice(const QByteArray& device)
{
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QFileInfo(QFile::decodeName(device)).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        return false;
    const QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    if (sysPath.contains(QStringLiteral("/usb")))
        return true;
    // A partition's "removable" flag lives with its disk, one folder up.
    for (const QString& folder : {sysPath, QFileInfo(sysPath).path()}) {
        QFile flag(folder + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

/// File systems that are the system's own, not places to keep a backup.
bool isSystemVolume(const QStorageInfo& volume)
{
    static const QByteArrayList virtualTypes{"tmpfs",    "devtmpfs",    "ramfs",           "squashfs", "overlay",
                                             "efivarfs", "fuse.portal", "fuse.gvfsd-fuse", "nsfs"};
    if (virtualTypes.contains(volume.fileSystemType().toLower()))
        return true;
    const QString root = volume.rootPath();
    for (const char* prefix : {"/proc", "/sys", "/dev", "/snap", "/var/lib", "/boot"}) {
        const QString p = QLatin1String(prefix);
        if (root == p || root.startsWith(p + QLatin1Char('/')))
            return true;
    }
    return root.startsWith(QStringLiteral("/run/")) && !root.startsWith(QStringLiteral("/run/media/"));
}
} // namespace

QList<QStorageInfo> Volumes()
{
    QList<QStorageInfo> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !isSystemVolume(volume))
            volumes << volume;
    }
    return volumes;
}

Kind KindOf(const QStorageInfo& volume)
{
    const QByteArray type = volume.fileSystemType().toLower();
    if (type == "iso9660" || type == "udf")
        return Kind::Disc;
    if (isNetworkType(type))
        return Kind::Network;
    if (isRemovableDevice(volume.device()))
        return Kind::Removable;
    return Kind::Fixed;
}

QIcon IconOf(Kind kind)
{
    switch (kind) {
    case Kind::Removable:
        return ProgramIcon(QStringLiteral("usb"));
    case Kind::Disc:
        return ProgramIcon(QStringLiteral("disc"));
    case Kind::Network:
        return ProgramIcon(QStringLiteral("database"));
    case Kind::Fixed:
        break;
    }
    return ProgramIcon(QStringLiteral("hard-drive"));
}

QString NormalRoot(const QString& path)
{
    QString root = QDir::cleanPath(path);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

} // namespace Drives
