/*
 * Asks isatty whether file descriptor 1, the standard output, is a terminal.
 */
#include "platform/StandardStreams.h"

#include <unistd.h>

namespace StandardStreams {

bool OutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

} // namespace StandardStreams
