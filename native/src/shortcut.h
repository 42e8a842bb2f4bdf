// The show-app shortcut: turns a binding given as names into a system-wide shortcut, keeps the
// current binding and the paused flag (ShortcutRuntime), registers the stored binding at start-up,
// replaces, pauses and resumes it for the page, writes it back into the setting `shortcuts`, and
// answers each press by starting a capture thread.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/global_shortcuts.hpp"

namespace shell {
class App;
}

namespace velmora {

// A key binding as names: modifier names such as "Meta" and a keyboard-event code such as "KeyK".
struct ShortcutBindingInput {
    std::vector<std::string> modifiers;
    std::string code;
    // True marks a stored binding of an older form; never written.
    std::optional<bool> double_tap;
};

// Reads a binding from JSON: `modifiers` (texts) and `code` (text) required, `double_tap` or
// `doubleTap` an optional boolean (null counts as absent), other members ignored. A member given
// twice cannot be seen here: the readers of raw text (the shell's message reader, and
// `read_show_app_from_document`) refuse it.
[[nodiscard]] std::expected<ShortcutBindingInput, std::string> read_shortcut_binding_input(
    const nlohmann::json& value);

// The `showApp` member of the stored `shortcuts` document, read strictly from its text.
[[nodiscard]] std::expected<ShortcutBindingInput, std::string> read_show_app_from_document(
    std::string_view text);

// The command argument `binding` as a ShortcutBindingInput.
[[nodiscard]] std::expected<ShortcutBindingInput, std::string> read_binding_argument(
    const nlohmann::json& args);

// A binding ready for the global-shortcut plug-in.
struct ActiveBinding {
    shell::Hotkey shortcut;
    // Exactly Command+C: the key code "KeyC" with only Command modifier names.
    bool is_cmd_c = false;
    friend bool operator==(const ActiveBinding&, const ActiveBinding&) = default;
};

// The default show-app binding, Command+K.
ShortcutBindingInput default_show_app_binding();

// True for the 215 accepted key-code names: KeyA-KeyZ, Digit0-Digit9, Numpad0-Numpad9, F1-F35
// and the named codes below.
bool is_supported_key_code(std::string_view code);

// The accepted codes that follow no pattern ("ArrowUp", "MediaPlayPause"), sorted.
std::span<const std::string_view> named_key_codes();

[[nodiscard]] std::expected<ActiveBinding, std::string> resolve_binding(
    const ShortcutBindingInput& binding);

// The show-app shortcut's shared state. The two fields have separate locks, each held for one
// read or one write only, never across a plug-in or database call.
class ShortcutRuntime {
  public:
    std::optional<ActiveBinding> current_binding() const;
    // The binding is exactly Command+C, the copy keys of the product's own platform.
    bool is_cmd_c_active() const;
    // The binding is exactly `keys`: the copy or paste keys that the desktop service sends here.
    bool is_bound_to(const shell::Hotkey& keys) const;
    bool is_paused() const;

    void set_current(std::optional<ActiveBinding> binding);
    void set_paused(bool paused);

  private:
    mutable std::mutex current_mutex_;
    std::optional<ActiveBinding> current_;
    mutable std::mutex paused_mutex_;
    bool paused_ = false;
};

// Lifts the show-app shortcut for as long as it lives when the shortcut is `keys`, the keys of a
// simulated copy or paste about to be sent: Velmora's own grab would take them instead of the
// application in front. The shortcut is registered again at the end, unless it was changed or
// paused meanwhile; outcomes are ignored.
class ShortcutLift {
  public:
    ShortcutLift(shell::App& app, const std::optional<shell::Hotkey>& keys);
    ~ShortcutLift();
    ShortcutLift(const ShortcutLift&) = delete;
    ShortcutLift& operator=(const ShortcutLift&) = delete;

  private:
    shell::App& app_;
    std::optional<shell::Hotkey> lifted_;
};

// Starts the capture thread for one accepted press; never waited for.
void trigger_show_window(shell::App& app);

// Installs the press handler on the platform's global-shortcut plug-in and returns the plug-in.
std::shared_ptr<shell::GlobalShortcuts> build_shortcut_plugin(
    std::shared_ptr<shell::GlobalShortcuts> plugin, std::shared_ptr<ShortcutRuntime> runtime);

// Start-up: registers the stored binding, or Command+K when it cannot be used (then rewritten).
[[nodiscard]] std::expected<void, std::string> register_from_database(shell::App& app);

// Update, pause and resume each run whole on the main loop (which owns the grabs), one after
// another, however many arrive at once from the page; the caller waits for the outcome.
[[nodiscard]] std::expected<void, std::string> update_show_app_binding(
    shell::App& app, const ShortcutBindingInput& binding);
[[nodiscard]] std::expected<void, std::string> pause_show_app_binding(shell::App& app);
[[nodiscard]] std::expected<void, std::string> resume_show_app_binding(shell::App& app);

// Writes `binding` as `showApp` into the setting `shortcuts`, keeping its other members.
[[nodiscard]] std::expected<void, std::string> persist_show_app_binding(
    shell::App& app, const ShortcutBindingInput& binding);

}  // namespace velmora
