#pragma once

/// Registers the program's own font from the resources and maps the family "S R A", which every
/// window asks for, to it. Runs at every start, so Persian text renders even where the
/// workstation's font steps failed.
void RegisterProgramFont();
