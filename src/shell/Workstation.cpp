#include "shell/Workstation.h"

namespace Workstation {
void RegionalSettings() {}
void RegisterFont() {}
void CompatibilityFlag() {}
void CopyFontFile() {}
void CopySupportLibraries() {}
} // namespace Workstation
