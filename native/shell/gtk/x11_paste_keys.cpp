#include "x11_paste_keys.hpp"

#include <string_view>

#include "base/ascii.h"

namespace shell::gtk::x11 {
namespace {

const Hotkey kControlV{Modifiers(Modifier::control), "KeyV"};
const Hotkey kControlShiftV{Modifier::control | Modifier::shift, "KeyV"};
const Hotkey kShiftInsert{Modifiers(Modifier::shift), "Insert"};

// `name` is lower case: class names are matched regardless of ASCII case.
bool class_is(const ClassHint& hint, std::string_view name) {
    return velmora::equals_ignore_ascii_case(hint.name, name) ||
           velmora::equals_ignore_ascii_case(hint.instance, name);
}

}  // namespace

PasteKeys paste_keys_for(const ClassHint& hint, bool terminal) {
    // Control+V scrolls in Emacs; its Shift+Insert yanks the clipboard.
    if (class_is(hint, "emacs")) return {kShiftInsert, false};
    // No single key of gvim pastes over a visual selection; keys would be text in insert mode.
    if (class_is(hint, "gvim")) return {std::nullopt, false};
    if (pastes_primary_with_shift_insert(hint)) return {kShiftInsert, true};
    if (!terminal) return {kControlV, false};
    if (pastes_clipboard_with_control_shift_v(hint)) return {kControlShiftV, false};
    return {kShiftInsert, true};
}

}  // namespace shell::gtk::x11
