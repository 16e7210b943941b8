#pragma once

/// The program's standard streams, for its command-line modes.
namespace StandardStreams {

/// Whether the standard output is a terminal (progress lines may then be rewritten in place).
bool OutputIsTerminal();

} // namespace StandardStreams
