// How each kind of program on X11 takes a paste: the keys that paste in it and the selection they
// paste from. Internal to the GTK backend; the scripting service asks it for the program in front.
#pragma once

#include <optional>

#include "shell/global_shortcuts.hpp"
#include "x11_windows.hpp"

namespace shell::gtk::x11 {

struct PasteKeys {
    // None: the program gets no keystroke at all (in gvim, keys are commands of a mode).
    std::optional<Hotkey> keys;
    // The keys paste the PRIMARY selection, alone or as well as the clipboard, so that the text
    // to paste must stand there too. Otherwise PRIMARY stays as it is: a GTK text view drops its
    // selection when it loses PRIMARY, and the paste would then go beside it.
    bool primary = false;
};

// `terminal`: the program is a terminal emulator (is_terminal). A terminal of no known family
// gets the keys and selections that paste in every family: Shift+Insert, which the xterm family,
// VTE and Qt's terminals take for PRIMARY and others for the clipboard, with the text on both.
PasteKeys paste_keys_for(const ClassHint& hint, bool terminal);

}  // namespace shell::gtk::x11
