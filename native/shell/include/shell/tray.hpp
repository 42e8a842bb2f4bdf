// The tray (status-bar) item: an icon with a tooltip and a menu; only the menu acts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class App;

struct TrayMenuItem {
    std::string id;     // empty for a separator
    std::string label;  // empty for a separator
    bool separator = false;

    static TrayMenuItem item(std::string id, std::string label) {
        return {std::move(id), std::move(label), false};
    }
    static TrayMenuItem separator_line() { return {"", "", true}; }
};

// Called on the main loop with the id of the chosen item.
using TrayMenuHandler = std::function<void(App& app, std::string_view item_id)>;

struct TrayConfig {
    std::vector<std::uint8_t> icon_png;  // shown in full colour
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = true;
    TrayMenuHandler on_menu;
    // The icon theme's name for the same picture (an installed application's icon); used instead
    // of icon_png where the desktop's theme has it.
    std::string icon_name;
};

}  // namespace shell
