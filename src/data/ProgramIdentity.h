#pragma once
#include <QString>

/// Who is connecting: the running program's version, this computer's name and the user's login
/// name. The version is handed in by the program entry (the data layer sits below the unit that
/// defines it); the server sees all three in the connection's application name, and the database
/// keeps them in its table of workstations.
namespace ProgramIdentity {

/// Sets the running program's version text (empty until set).
void SetVersion(const QString& version);
QString Version();
/// This computer's host name.
QString Host();
/// The login name of the user running the program.
QString UserName();
/// "Morvana VERSION on HOST" (only "Morvana" while the version is unknown), cut to the 63 bytes
/// the server keeps, at a character boundary, and made of printable ASCII only: the server
/// replaces any other byte by '?', so the host name's other characters become '?' here already.
QString ApplicationName();

} // namespace ProgramIdentity
