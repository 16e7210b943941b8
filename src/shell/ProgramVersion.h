#pragma once
#include <QString>

/// The version text of this build ("1400.08.10" unless the build was given another), the text the
/// update server publishes for the release that carries it. Defined in a generated unit of its own
/// (cmake/ProgramVersion.cpp.in), so that a program with another version is only a relink.
QString ProgramVersion();
