#include "window.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/drop_result.h"
#include "config.h"
#include "db.h"
#include "shell/app.hpp"

namespace velmora {
namespace {

// Long enough for the tray menu or the source application to have taken the focus back.
constexpr auto refocus_delay = std::chrono::milliseconds(80);

std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Steps shared by the three shows: show, unminimize, focus. The order matters because the event
// that follows must reach the page after them.
void bring_to_front(shell::App& app, shell::Window& window) {
    drop_result(window.show(), "a show answers nobody: a window that stays hidden is all it costs");
    drop_result(window.unminimize(), "as the show: nobody to tell, nothing to undo");
    focus_window_with_retry(app);
}

}  // namespace

std::string to_json(const AppShownPayload& payload) {
    nlohmann::ordered_json json;
    json["auto_run_last_action"] = payload.auto_run_last_action;
    return compact(json);
}

std::string to_json(const SelectedTextPayload& payload) {
    nlohmann::ordered_json json;
    json["text"] = payload.text;
    json["app_name"] = payload.app_name;
    json["app_icon"] = payload.app_icon ? nlohmann::ordered_json(*payload.app_icon) : nullptr;
    json["auto_run_last_action"] = payload.auto_run_last_action;
    return compact(json);
}

void show_window(shell::App& app) {
    auto window = app.window(main_window_label);
    if (!window) return;
    const bool auto_run = should_run_action_on_show(app);
    bring_to_front(app, *window);
    drop_result(app.emit(app_shown_event, to_json(AppShownPayload{auto_run})),
                "without a page to receive it there is no screen to bring up either");
}

void show_with_text(shell::App& app, std::string text, std::string app_name,
                    std::optional<std::string> app_icon) {
    auto window = app.window(main_window_label);
    if (!window) return;
    const bool auto_run = should_run_action_on_show(app);
    bring_to_front(app, *window);
    const SelectedTextPayload payload{std::move(text), std::move(app_name), std::move(app_icon),
                                      auto_run};
    drop_result(app.emit(selected_text_event, to_json(payload)),
                "without a page to receive it the capture has nowhere to go");
}

void show_settings_window(shell::App& app) {
    auto window = app.window(main_window_label);
    if (!window) return;
    bring_to_front(app, *window);
    drop_result(app.emit(show_settings_event, "null"),
                "without a page to receive it there is no settings view to open");
}

void focus_window_with_retry(shell::App& app) {
    if (auto window = app.window(main_window_label)) {
        drop_result(window->set_focus(), "the focus is asked for again below");
    }
    // The task does not keep the application alive: the application owns the loop that holds
    // the task.
    auto refocus = [weak = std::weak_ptr<shell::App>(app.handle())] {
        auto handle = weak.lock();
        if (!handle) return;
        auto again = handle->window(main_window_label);
        if (!again) return;
        drop_result(again->set_focus(), "the last try: nobody is left to tell of a refusal");
    };
    drop_result(app.post_after(refocus_delay, std::move(refocus)),
                "a loop that takes no more tasks has no window left to focus");
}

bool should_run_action_on_show(shell::App& app) {
    auto db = app.state<Database>();
    if (!db) return false;
    auto value = db->get_setting("run_last_action_when_windows_opens");
    return value && setting_is_true(*value);
}

}  // namespace velmora
