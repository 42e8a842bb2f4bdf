#include "x11_paste_keys.hpp"

#include <algorithm>
#include <string_view>

namespace shell::gtk::x11 {
namespace {

const Hotkey kControlV{Modifiers(Modifier::control), "KeyV"};
const Hotkey kControlShiftV{Modifier::control | Modifier::shift, "KeyV"};
const Hotkey kShiftInsert{Modifiers(Modifier::shift), "Insert"};

bool class_is(const ClassHint& hint, std::string_view name) {
    auto lower = [](std::string_view text) {
        std::string out(text);
        std::ranges::transform(out, out.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return out;
    };
    return lower(hint.name) == name || lower(hint.instance) == name;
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
