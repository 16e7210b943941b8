#pragma once
#include <QString>

/// The program's log for the person who keeps the studio running: connection lost and regained,
/// updates, backups and restores, schema upgrades. One line per event, appended to
/// "morvana.log" in the user's state folder ($XDG_STATE_HOME/Morvana, by default
/// ~/.local/state/Morvana), which is rotated by size (morvana.log.1 … .3 are kept).
///
/// Each line is written with one write() on a file opened for appending, so workstations' processes
/// sharing a home folder (or two windows of one user) never interleave within a line. Nothing
/// secret may be passed in: connection URLs go through RedactUrl() first, passwords and keys never.
/// Writing never fails loudly: a log that cannot be written is skipped.
namespace EventLog {

/// Appends one line: the time (ISO 8601, UTC), host and process id, `category` (a short word such
/// as "connection", "update", "backup", "restore", "schema") and `text`. Line breaks and other
/// control characters in either are escaped, so every event stays one line.
void write(const QString& category, const QString& text);

/// The log file's path (it may not exist yet).
QString filePath();

/// `url` with any password replaced by "***": the password of a URL ("postgresql://u:pw@host/db"),
/// and "password=…" parameters in its query or in a key/value connection string.
QString RedactUrl(const QString& url);

/// The size above which the file is rotated before the next line is written.
constexpr qint64 kRotateBytes = 1024 * 1024;
/// How many rotated files are kept besides the current one.
constexpr int kKeptFiles = 3;

} // namespace EventLog
