/*
 * One file-scope StartValues object, replaced whole by each set call.
 */
#include "shell/StartValues.h"

namespace {
StartValues values;
}

void setStartValues(StartValues newValues)
{
    values = std::move(newValues);
}

const StartValues& startValues()
{
    return values;
}
