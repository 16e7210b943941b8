#include "shell/StartValues.h"

namespace {
StartValues values;
}

const QString& ver = values.ver;
const QString& PathProgram = values.PathProgram;
const QString& DDate = values.DDate;
const QString& computer = values.computer;

void SetStartValues(StartValues newValues)
{
    values = std::move(newValues);
}

const StartValues& Start()
{
    return values;
}
