#pragma once

#include <QByteArray>

#include <csignal>
#include <cstdlib>

/// The backup set's steps that change the set (a file renamed into place, a file removed) call this
/// first. With MORVANA_BACKUP_SET_KILL_AT=k in the environment the process kills itself (SIGKILL) at
/// the k-th such step: the kill tests stop a real backup at each step that matters.
namespace BackupSetKillPoint {

inline void reached()
{
    static const long killAt = [] {
        const QByteArray value = qgetenv("MORVANA_BACKUP_SET_KILL_AT");
        return value.isEmpty() ? 0L : std::strtol(value.constData(), nullptr, 10);
    }();
    static long steps = 0;
    if (killAt > 0 && ++steps == killAt)
        std::raise(SIGKILL);
}

} // namespace BackupSetKillPoint
