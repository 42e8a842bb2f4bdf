// Keyboard-event code names ("KeyK", "ArrowUp", "MediaPlayPause") as X11 keys. A code names a
// physical key position, whatever the layout prints on it: on a server with evdev key codes (every
// current Linux X server) the position is the evdev code plus 8; a code without a known position,
// or another server, falls back to the key that carries the code's symbol in the current layout.
#pragma once

#include <X11/X.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/global_shortcuts.hpp"

typedef struct _XDisplay Display;

namespace shell::gtk {

// None when X11 has no symbol for the key.
std::optional<KeySym> keysym_for_code(std::string_view code);

// The key to grab for `code`; none when the keyboard has no such key.
std::optional<KeyCode> keycode_for_code(Display* display, std::string_view code);

}  // namespace shell::gtk
