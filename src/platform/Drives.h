#pragma once
// The workstation's drives: mounted volumes where a backup can be kept.

#include <QIcon>
#include <QList>
#include <QStorageInfo>
#include <QString>

namespace Drives {

/// What kind of device a volume lives on, for its icon.
enum class Kind { Fixed, Removable, Disc, Network };

/// The mounted volumes that can hold a backup, in the system's order: ready volumes, without the
/// system's own file systems (memory file systems, /proc, /sys, /boot, snaps, /run apart from
/// /run/media, ...).
QList<QStorageInfo> Volumes();

/// The kind of device behind `volume`: an optical disc, a network share, a USB or removable disk,
/// or else a fixed disk.
Kind KindOf(const QStorageInfo& volume);

/// The icon that stands for a kind of drive.
QIcon IconOf(Kind kind);

/// A root without its trailing separator, except the file system's root itself.
QString NormalRoot(const QString& path);

} // namespace Drives
