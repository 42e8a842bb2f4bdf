// Bringing the window "main" to the front and telling the page why: one show operation per
// occasion, each followed by its own event, and the delayed second focus that makes the window
// stick in front. The module keeps no state of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace velmora {

inline constexpr std::string_view main_window_label = "main";

inline constexpr std::string_view app_shown_event = "app-shown";
inline constexpr std::string_view selected_text_event = "selected-text";
inline constexpr std::string_view show_settings_event = "show-settings";

// Payload of "app-shown".
struct AppShownPayload {
    bool auto_run_last_action = false;
};

// Payload of "selected-text", members in this order.
struct SelectedTextPayload {
    std::string text;
    std::string app_name;
    std::optional<std::string> app_icon;  // "data:image/png;base64,..." or JSON null
    bool auto_run_last_action = false;
};

// Compact JSON with the members in declared order. Bytes that are not UTF-8 become U+FFFD.
std::string to_json(const AppShownPayload& payload);
std::string to_json(const SelectedTextPayload& payload);

// Tray `show`: show, unminimize and focus "main", then "app-shown".
void show_window(shell::App& app);

// After a capture: the same, then "selected-text" with the captured values. Called from a capture
// thread; the window requests go through the main loop and are not waited for.
void show_with_text(shell::App& app, std::string text, std::string app_name,
                    std::optional<std::string> app_icon);

// Tray `settings`: show, unminimize and focus "main", then "show-settings" with null.
void show_settings_window(shell::App& app);

// Focuses "main" now and once more 80 ms later from the main loop, which is never waited for: a
// window shown from the tray or a capture may lose the focus to the menu or the source
// application right after it was given.
void focus_window_with_retry(shell::App& app);

// The setting `run_last_action_when_windows_opens` read as a boolean: a failed read or a missing
// row is false.
bool should_run_action_on_show(shell::App& app);

}  // namespace velmora
