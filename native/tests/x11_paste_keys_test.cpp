// The paste keys and selections of each kind of program, as the X11 scripting service chooses
// them from a window's class and whether it is a terminal emulator.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool, ...) would clash with it.
#include "x11_paste_keys.hpp"

namespace {

using shell::Hotkey;
using shell::Modifier;
using shell::Modifiers;
using shell::gtk::x11::ClassHint;
using shell::gtk::x11::paste_keys_for;

TEST(X11PasteKeys, EachKindOfProgramGetsTheKeysAndSelectionsOfItsOwnPaste) {
    const Hotkey control_v{Modifiers(Modifier::control), "KeyV"};
    const Hotkey control_shift_v{Modifier::control | Modifier::shift, "KeyV"};
    const Hotkey shift_insert{Modifiers(Modifier::shift), "Insert"};
    struct Case {
        ClassHint hint;
        bool terminal;
        std::optional<Hotkey> keys;
        bool primary;
    };
    const Case cases[] = {
        // GTK and Qt editors, browsers: the clipboard only, PRIMARY left to the selection.
        {{"mousepad", "Mousepad"}, false, control_v, false},
        {{"zenity", "Zenity"}, false, control_v, false},
        {{"chromium", "Chromium"}, false, control_v, false},
        {{"emacs", "Emacs"}, false, shift_insert, false},
        {{"gvim", "Gvim"}, false, std::nullopt, false},
        {{"xterm", "XTerm"}, true, shift_insert, true},
        {{"urxvt", "URxvt"}, true, shift_insert, true},
        {{"lxterminal", "Lxterminal"}, true, control_shift_v, false},
        {{"konsole", "konsole"}, true, control_shift_v, false},
        // Terminals of no known family: Shift+Insert reads PRIMARY in some (pterm, zutty) and
        // the clipboard in others (Konsole), so the text stands on both.
        {{"pterm", "Pterm"}, true, shift_insert, true},
        {{"zutty", "Zutty"}, true, shift_insert, true},
        // A known terminal's class that the desktop did not call a terminal keeps its family.
        {{"xterm", "XTerm"}, false, shift_insert, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint.name + (c.terminal ? " (terminal)" : ""));
        const auto got = paste_keys_for(c.hint, c.terminal);
        EXPECT_EQ(got.keys, c.keys);
        EXPECT_EQ(got.primary, c.primary);
    }
}

}  // namespace
