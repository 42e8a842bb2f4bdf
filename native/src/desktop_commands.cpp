#include "desktop_commands.h"

#include <array>
#include <chrono>
#include <thread>

#include "base/drop_result.h"
#include "db.h"
#include "pasteboard_guard.h"
#include "shell/app.hpp"
#include "shortcut.h"
#include "support/process.h"
#include "window.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

#ifdef __APPLE__
constexpr std::string_view kUrlOpener = "open";
#else
constexpr std::string_view kUrlOpener = "xdg-open";
#endif

// The fixed waits of a paste-back, for the desktop to have carried out the step before.
// The window to be hidden, so that the focus can go elsewhere.
constexpr auto kAfterHiding = 100ms;
// The source application to be in front and focused, so that the paste reaches it.
constexpr auto kAfterActivation = 300ms;
// The source application to have read the pasteboard, before the user's text goes back on it.
constexpr auto kAfterPasting = 300ms;

std::unexpected<std::string> failed(std::string_view what, const std::string& error) {
    return std::unexpected(std::string(what) + ": " + error);
}

// Applies one configuration step; the first failing one ends the command.
[[nodiscard]] std::expected<void, std::string> configure(const shell::Status& step) {
    if (!step) return failed("Failed to configure window", step.error());
    return {};
}

// Hides the window, brings the source application (or, without a name, the previous one) to the
// front and pastes there, lifting a show-app shortcut on the paste keys around the keystroke.
[[nodiscard]] std::expected<void, std::string> bring_to_front_and_paste(shell::App& app,
                                                                        std::string_view app_name) {
    if (auto window = app.window(main_window_label)) {
        drop_result(window->hide(), "a window left in view does not stop the paste");
    }
    std::this_thread::sleep_for(kAfterHiding);

    auto& scripting = app.scripting();
    if (!app_name.empty()) {
        if (auto active = scripting.activate_app(app_name); !active) {
            return failed("Failed to activate app", active.error());
        }
    } else if (auto switched = scripting.switch_to_previous_app(); !switched) {
        return failed("Failed to switch app", switched.error());
    }
    std::this_thread::sleep_for(kAfterActivation);
    // The keys depend on the application now in front.
    const auto keys = scripting.paste_chord();
    const ShortcutLift lift(app, keys ? *keys : std::nullopt);
    if (auto pasted = scripting.paste(); !pasted) return failed("Failed to paste", pasted.error());
    std::this_thread::sleep_for(kAfterPasting);
    return {};
}

}  // namespace

std::optional<WindowMode> parse_window_mode(std::string_view mode) {
    if (mode == "main") return WindowMode::main;
    if (mode == "settings") return WindowMode::settings;
    return std::nullopt;
}

WindowGeometry window_geometry(WindowMode mode, std::optional<double> settings_height,
                               std::optional<double> main_height) {
    if (mode == WindowMode::main) {
        const double h = main_height.value_or(400);
        return {true, {700, h}, {900, 1000}, {900, h}, false};
    }
    const double h = settings_height.value_or(710);
    return {false, {700, h}, {900, h}, {900, h}, true};
}

std::expected<void, std::string> set_window_mode(shell::App& app, std::string_view mode,
                                                 std::optional<double> settings_height,
                                                 std::optional<double> main_height) {
    auto window = app.window(main_window_label);
    if (!window) return std::unexpected(std::string("Main window not found."));
    auto position = window->outer_position();
    if (!position) return failed("Failed to read window position", position.error());
    auto parsed = parse_window_mode(mode);
    if (!parsed) return std::unexpected("Unsupported window mode: " + std::string(mode));
    const WindowGeometry geometry = window_geometry(*parsed, settings_height, main_height);

    // The minimum goes first, so that a window leaving a taller fixed size can shrink.
    if (auto done = configure(window->set_resizable(geometry.resizable)); !done) return done;
    if (auto done = configure(window->set_min_size(geometry.min_size)); !done) return done;
    if (auto done = configure(window->set_max_size(geometry.max_size)); !done) return done;
    if (auto done = configure(window->set_size(geometry.size)); !done) return done;
    if (!geometry.keep_position) return configure(window->center());
    if (auto moved = window->set_position(*position); !moved) {
        return failed("Failed to keep window position", moved.error());
    }
    // Moving may let the platform make the window resizable again.
    return configure(window->set_resizable(false));
}

std::expected<void, std::string> hide_window(shell::App& app) {
    auto window = app.window(main_window_label);
    if (!window) return {};
    if (auto hidden = window->hide(); !hidden)
        return failed("Failed to hide window", hidden.error());
    return {};
}

std::expected<void, std::string> paste_to_app(shell::App& app, std::string_view text,
                                              std::string_view app_name) {
    auto& pasteboard = app.pasteboard();
    const auto round_trip = lock_pasteboard_round_trip();
    auto previous = pasteboard.read_text();
    const std::string saved = previous && *previous ? **previous : std::string();
    auto previous_primary = pasteboard.read_primary_text();
    const std::optional<std::string> saved_primary =
        previous_primary ? *previous_primary : std::nullopt;
    if (auto written = pasteboard.write_text(text); !written) {
        return failed("Failed to write to clipboard", written.error());
    }
    // Terminals of the xterm family paste PRIMARY, not the clipboard.
    drop_result(pasteboard.set_primary_text(text),
                "only the terminals of the xterm family read it; the clipboard holds the text");
    auto pasted = bring_to_front_and_paste(app, app_name);
    // Also when the paste went nowhere: the answer does not stay in place of the user's text.
    drop_result(pasteboard.write_text(saved),
                "the paste's own outcome is the answer; the clipboard then keeps the pasted text");
    drop_result(pasteboard.set_primary_text(saved_primary),
                "the paste's own outcome is the answer; PRIMARY then keeps the pasted text");
    return pasted;
}

std::expected<void, std::string> open_external_url(std::string_view url) {
    // An argument ends at a NUL, so the opener would get another address than the one checked.
    const bool http = url.starts_with("http://") || url.starts_with("https://");
    if (!http || url.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("Only http(s) URLs are allowed"));
    }
    const std::array<std::string, 1> args = {std::string(url)};
    if (auto started = start_child(kUrlOpener, args); !started) {
        return failed("Failed to open URL", started.error());
    }
    return {};
}

std::expected<void, std::string> set_launch_at_login(shell::App& app, Database& db, bool enabled) {
    auto& plugin = app.launch_at_login();
    if (enabled) {
        if (auto done = plugin.enable(); !done) {
            return failed("Failed to enable launch at login", done.error());
        }
    } else if (auto done = plugin.disable(); !done) {
        return failed("Failed to disable launch at login", done.error());
    }
    return db.update_setting("startup_at_login", enabled ? "true" : "false");
}

}  // namespace velmora
