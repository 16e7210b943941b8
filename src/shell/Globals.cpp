/*
 * Defines the program-wide string variables, each starting as an empty default-constructed
 * QString.
 */
#include "shell/Globals.h"

QString ver;
QString PathProgram;
QString DDate;
QString computer;
