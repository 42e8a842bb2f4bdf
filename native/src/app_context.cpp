#include "app_context.h"

#include <array>
#include <utility>

#include "builtin_icon.h"
#include "window.h"

namespace velmora {
namespace {

using namespace std::string_view_literals;

constexpr std::array app_info{"bundle_type"sv,    "identifier"sv,    "name"sv,
                              "version"sv,        "shell_version"sv, "register_listener"sv,
                              "remove_listener"sv};
constexpr std::array events{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
constexpr std::array images{"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
constexpr std::array menus{"append"sv,
                           "create_default"sv,
                           "get"sv,
                           "insert"sv,
                           "is_checked"sv,
                           "is_enabled"sv,
                           "items"sv,
                           "new"sv,
                           "popup"sv,
                           "prepend"sv,
                           "remove"sv,
                           "remove_at"sv,
                           "set_accelerator"sv,
                           "set_as_app_menu"sv,
                           "set_as_help_menu"sv,
                           "set_as_window_menu"sv,
                           "set_as_windows_menu"sv,
                           "set_checked"sv,
                           "set_enabled"sv,
                           "set_icon"sv,
                           "set_text"sv,
                           "text"sv};
constexpr std::array paths{"basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
                           "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
constexpr std::array resources{"close"sv};
constexpr std::array tray{"get_by_id"sv,
                          "new"sv,
                          "remove_by_id"sv,
                          "set_icon"sv,
                          "set_icon_as_template"sv,
                          "set_menu"sv,
                          "set_show_menu_on_left_click"sv,
                          "set_temp_dir_path"sv,
                          "set_title"sv,
                          "set_tooltip"sv,
                          "set_visible"sv};
constexpr std::array webviews{"get_all_webviews"sv, "internal_toggle_devtools"sv,
                              "webview_position"sv, "webview_size"sv};
constexpr std::array windows{"available_monitors"sv,
                             "current_monitor"sv,
                             "cursor_position"sv,
                             "get_all_windows"sv,
                             "inner_position"sv,
                             "inner_size"sv,
                             "is_always_on_top"sv,
                             "is_closable"sv,
                             "is_decorated"sv,
                             "is_enabled"sv,
                             "is_focused"sv,
                             "is_fullscreen"sv,
                             "is_maximizable"sv,
                             "is_maximized"sv,
                             "is_minimizable"sv,
                             "is_minimized"sv,
                             "is_resizable"sv,
                             "is_visible"sv,
                             "monitor_from_point"sv,
                             "outer_position"sv,
                             "outer_size"sv,
                             "primary_monitor"sv,
                             "scale_factor"sv,
                             "theme"sv,
                             "title"sv,
                             "internal_toggle_maximize"sv};
constexpr std::array pasteboard{"read_text"sv, "write_text"sv};
constexpr std::array global_shortcut{"register"sv, "unregister"sv};

constexpr std::array<ScriptPermission, 12> permissions{{
    {"app", app_info},
    {"event", events},
    {"image", images},
    {"menu", menus},
    {"path", paths},
    {"resources", resources},
    {"tray", tray},
    {"webview", webviews},
    {"window", windows},
    {"clipboard-manager", pasteboard},
    {"global-shortcut", global_shortcut},
    {"autostart", {}},
}};

}  // namespace

std::span<const ScriptPermission> page_permissions() { return permissions; }

bool page_may_call(std::string_view module, std::string_view command) {
    for (const auto& permission : permissions) {
        if (permission.module != module) continue;
        for (auto allowed : permission.commands) {
            if (allowed == command) return true;
        }
    }
    return false;
}

shell::AppConfig build_app_context(shell::AssetTable assets) {
    shell::WindowConfig main{
        .label = std::string(main_window_label),
        .page = "index.html",
        .title = std::string(product_name),
        .size = {1500, 500},
        .min_size = shell::Size{700, 400},
        .max_size = shell::Size{900, 800},
        .visible = true,
        .resizable = true,
    };
    const auto icon = builtin_icon_png();
    return shell::AppConfig{
        .product_name = std::string(product_name),
        .identifier = std::string(app_identifier),
        .version = std::string(app_version),
        .windows = {std::move(main)},
        .assets = assets,
        .window_icon_png = {icon.begin(), icon.end()},
        .dev_server_url = std::nullopt,
    };
}

}  // namespace velmora
