// Keyboard-event code names ("KeyK", "ArrowUp", "MediaPlayPause") as X11 key symbols, and hot
// keys described for messages. A key is found by its symbol in the current layout.
#pragma once

#include <X11/X.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/global_shortcuts.hpp"

namespace shell::gtk {

// None when X11 has no symbol for the key.
std::optional<KeySym> keysym_for_code(std::string_view code);

// "Super+Shift+K" style: modifiers, then the code.
std::string describe(const Hotkey& hotkey);

}  // namespace shell::gtk
