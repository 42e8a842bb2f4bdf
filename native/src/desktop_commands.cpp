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
// The source application to have read the pasteboard, before the user's text goes back on it,
// where the desktop does not tell when it has.
constexpr auto kAfterPasting = 300ms;
// Where it tells: the longest a busy program is waited for to take the answer.
constexpr auto kTakeLimit = 3000ms;

std::unexpected<std::string> failed(std::string_view what, const std::string& error) {
    return std::unexpected(std::string(what) + ": " + error);
}

// Applies one configuration step; the first failing one ends the command.
[[nodiscard]] std::expected<void, std::string> configure(const shell::Status& step) {
    if (!step) return failed("Failed to configure window", step.error());
    return {};
}

// The primary selection as the answer found it there: its text, or none when it held none (or
// could not be read), which is put back as nothing selected.
struct SavedPrimary {
    std::optional<std::string> text;
};

// What a paste-back changed on the pasteboard, to be put back once the paste is over.
struct SavedTexts {
    std::string clipboard;
    // Set only when the answer went onto the primary selection too.
    std::optional<SavedPrimary> primary;
};

void put_back(shell::Pasteboard& pasteboard, const SavedTexts& saved) {
    drop_result(pasteboard.write_text(saved.clipboard),
                "the paste's own outcome is the answer; the clipboard then keeps the pasted text");
    if (!saved.primary) return;
    drop_result(pasteboard.set_primary_text(saved.primary->text),
                "the paste's own outcome is the answer; PRIMARY then keeps the pasted text");
}

// Sends the paste keys and waits until the program in front has taken the text, as far as the
// desktop tells, or else for a fixed while. A show-app shortcut on the paste keys is lifted
// around the keystroke.
[[nodiscard]] shell::Status paste_and_wait(shell::App& app,
                                           const std::optional<shell::Hotkey>& keys) {
    auto& pasteboard = app.pasteboard();
    const auto seen = pasteboard.takes();
    {
        const ShortcutLift lift(app, keys);
        if (auto pasted = app.scripting().paste(); !pasted) return pasted;
    }
    // A desktop that cannot tell when the text is taken gets the fixed wait; one that can has
    // already waited its whole bound when the take did not come.
    if (!seen || !pasteboard.wait_for_take(*seen, kTakeLimit).has_value()) {
        std::this_thread::sleep_for(kAfterPasting);
    }
    return {};
}

// Hides the window, brings the source application (or, without a name, the previous one) to the
// front and pastes `text` there with its own keys: from the clipboard, and from the primary
// selection where those keys paste that. Ends with the user's texts put back, except where the
// answer is left on the clipboard for the user to paste by hand: a source that has gone, and a
// program that takes no paste keys.
[[nodiscard]] std::expected<void, std::string> bring_to_front_and_paste(shell::App& app,
                                                                        std::string_view text,
                                                                        std::string_view app_name,
                                                                        SavedTexts& saved) {
    auto& scripting = app.scripting();
    // Whatever is in front instead would get the answer typed into it.
    if (!app_name.empty()) {
        if (auto running = scripting.has_app(app_name); running && !*running) {
            return std::unexpected("Failed to activate app: " + std::string(app_name) +
                                   " is no longer running.");
        }
    }
    if (auto window = app.window(main_window_label)) {
        drop_result(window->hide(), "a window left in view does not stop the paste");
    }
    std::this_thread::sleep_for(kAfterHiding);

    if (!app_name.empty()) {
        if (auto active = scripting.activate_app(app_name); !active) {
            put_back(app.pasteboard(), saved);
            return failed("Failed to activate app", active.error());
        }
    } else if (auto switched = scripting.switch_to_previous_app(); !switched) {
        put_back(app.pasteboard(), saved);
        return failed("Failed to switch app", switched.error());
    }
    std::this_thread::sleep_for(kAfterActivation);
    // The keys, and the selection they paste, depend on the application now in front.
    const auto keys = scripting.paste_chord();
    if (keys && !*keys) {
        const std::string who =
            app_name.empty() ? "The application in front" : std::string(app_name);
        return failed("Failed to paste",
                      who + " takes no paste key; the answer is on the clipboard.");
    }
    auto& pasteboard = app.pasteboard();
    if (auto primary = scripting.paste_reads_primary(); primary && *primary) {
        auto previous = pasteboard.read_primary_text();
        saved.primary = SavedPrimary{previous ? *previous : std::nullopt};
        drop_result(pasteboard.set_primary_text(text),
                    "the clipboard holds the text too, for a paste that reads it");
    }
    auto pasted = paste_and_wait(app, keys ? *keys : std::nullopt);
    put_back(pasteboard, saved);
    if (!pasted) return failed("Failed to paste", pasted.error());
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
    SavedTexts saved{previous && *previous ? **previous : std::string(), std::nullopt};
    if (auto written = pasteboard.write_text(text); !written) {
        return failed("Failed to write to clipboard", written.error());
    }
    return bring_to_front_and_paste(app, text, app_name, saved);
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
