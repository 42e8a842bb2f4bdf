#include "x11_paste_keys.hpp"

namespace shell::gtk::x11 {
namespace {

const Hotkey kControlV{Modifiers(Modifier::control), "KeyV"};
const Hotkey kControlShiftV{Modifier::control | Modifier::shift, "KeyV"};
const Hotkey kShiftInsert{Modifiers(Modifier::shift), "Insert"};

}  // namespace

PasteKeys paste_keys_for(const ClassHint& hint, bool terminal) {
    // Control+V scrolls in Emacs; its Shift+Insert yanks the clipboard.
    if (is_named(hint, "emacs")) return {kShiftInsert, false};
    // No single key of gvim pastes over a visual selection; keys would be text in insert mode.
    if (is_named(hint, "gvim")) return {std::nullopt, false};
    if (pastes_primary_with_shift_insert(hint)) return {kShiftInsert, true};
    if (!terminal) return {kControlV, false};
    if (pastes_clipboard_with_control_shift_v(hint)) return {kControlShiftV, false};
    return {kShiftInsert, true};
}

}  // namespace shell::gtk::x11
