#pragma once
#include <QString>

/// Questions about a path asked of the file system itself, without opening anything.
namespace FileChecks {

/// Whether nothing at all is at `path` (not even a link): true only when the system says "no
/// such file"; any other failure to look (no permission, an I/O error) counts as something there.
bool NothingThere(const QString& path);

} // namespace FileChecks
