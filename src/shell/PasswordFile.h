#pragma once
#include <QString>

/// The line of the password file for `password`: an Argon2id hash string that carries its own
/// random salt, fresh on every call.
QString Code(const QString& password);

/// Whether `typed` is the password whose line is `line`. A line that is not a hash string of
/// ours counts as a mismatch. The comparison takes constant time.
bool PasswordMatches(const QString& typed, const QString& line);

/// Reads the first line of the password file `path`. Returns false when the file cannot be
/// opened; an empty file gives an empty line. A file that others may read is made 0600.
bool ReadPasswordLine(const QString& path, QByteArray& line);

/// Replaces the whole password file `path` by one line, `Code(password)`, written to a
/// temporary file first so that a failed write never leaves a broken file behind. The file is
/// readable by the user only (0600).
/// Throws std::runtime_error when it cannot be written.
void WritePasswordFile(const QString& path, const QString& password);
