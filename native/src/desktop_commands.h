// The commands that act on the desktop rather than on the store or the AI pipeline: the window's
// two modes and hiding it, pasting an answer back into the source application, opening a web
// link, and launch at login. (The three show-app shortcut commands call `shortcut` directly.)
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace shell {
class App;
}

namespace velmora {

class Database;

enum class WindowMode { main, settings };

// "main" or "settings", compared exactly.
std::optional<WindowMode> parse_window_mode(std::string_view mode);

// What a mode asks of the window "main".
struct WindowGeometry {
    bool resizable = true;
    shell::Size min_size;
    shell::Size max_size;
    shell::Size size;
    // Main mode centres the window; settings mode puts it back where it was.
    bool keep_position = false;
};

// The heights not used by the mode are ignored; absent heights are 400 (main) and 710 (settings).
WindowGeometry window_geometry(WindowMode mode, std::optional<double> settings_height,
                               std::optional<double> main_height);

[[nodiscard]] std::expected<void, std::string> set_window_mode(
    shell::App& app, std::string_view mode, std::optional<double> settings_height,
    std::optional<double> main_height);

// Hiding a window that does not exist is no error.
[[nodiscard]] std::expected<void, std::string> hide_window(shell::App& app);

// Puts `text` on the pasteboard, hides the window, brings `app_name` (or, when empty, the
// previous application) to the front and pastes with that application's keys, with `text` on the
// primary selection as well where those keys paste that. The earlier texts go back once the
// application has taken the paste (as far as the desktop tells; a bounded wait), also when the
// paste fails. A source that no longer runs, or one that takes no paste key, gets nothing: the
// command fails and `text` stays on the pasteboard for the user. No other paste-back or fallback
// copy runs between the save and the restore.
[[nodiscard]] std::expected<void, std::string> paste_to_app(shell::App& app, std::string_view text,
                                                            std::string_view app_name);

// Opens an "http://" or "https://" link with the platform's opener; not waited for. A link with
// a NUL in it is refused, since the opener would get only the part before it.
[[nodiscard]] std::expected<void, std::string> open_external_url(std::string_view url);

// Switches launch at login, then records the choice in `startup_at_login`.
[[nodiscard]] std::expected<void, std::string> set_launch_at_login(shell::App& app, Database& db,
                                                                   bool enabled);

}  // namespace velmora
