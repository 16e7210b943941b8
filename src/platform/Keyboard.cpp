#include "platform/Keyboard.h"

namespace Keyboard {
void SwitchToPersian() {}
void SwitchToUs() {}
} // namespace Keyboard
