#pragma once

/// Keyboard-layout switching: makes the Persian or the US English layout the active input layout
/// when the workstation's keymap has it. Does nothing where that is not possible; never fails.
namespace Keyboard {
void SwitchToPersian();
void SwitchToUs();
} // namespace Keyboard
