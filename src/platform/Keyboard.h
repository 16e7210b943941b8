#pragma once
#include <QString>

/// Keyboard-layout switching: makes the Persian or the US English layout the active input layout
/// when the workstation's keymap has it. On X11 this locks the XKB group that holds the layout;
/// elsewhere (offscreen, Wayland) and when the keymap lacks the layout nothing happens. Never
/// fails and never shows anything.
namespace Keyboard {
/// Activates the Persian layout (XKB layout "ir").
void SwitchToPersian();
/// Activates the US English layout (XKB layout "us").
void SwitchToUs();

/// The XKB group (0 to 3) that holds `layout` in a keymap's symbols name such as
/// "pc+us+ir:2+inet(evdev)", or -1 when the keymap has no such layout. A layout with a variant
/// ("ir(pes_keypad):2") counts as that layout; the first group that holds it wins.
int GroupOfLayout(const QString& symbolsName, const QString& layout);
} // namespace Keyboard
