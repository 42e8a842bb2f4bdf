#include "shell/global_shortcuts.hpp"

#include <string_view>
#include <utility>

namespace shell {

std::string describe(const Hotkey& hotkey) {
    // The order desktops print their own shortcuts in.
    constexpr std::pair<Modifier, std::string_view> kNames[] = {{Modifier::super, "Super"},
                                                                {Modifier::control, "Control"},
                                                                {Modifier::alt, "Alt"},
                                                                {Modifier::shift, "Shift"}};
    std::string text;
    for (auto [modifier, name] : kNames) {
        if (hotkey.modifiers.has(modifier)) (text += name) += '+';
    }
    return text + hotkey.code;
}

}  // namespace shell
