#include "shortcut.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "base/drop_result.h"
#include "base/json_member_names.h"
#include "base/key_codes.h"
#include "db.h"
#include "macos.h"
#include "shell/app.hpp"
#include "support/json_record.h"
#include "support/text.h"

namespace velmora {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How long the desktop takes to drop a grab before a keystroke on the same keys gets through.
constexpr auto kAfterLiftingShortcut = 30ms;

// The named key codes besides KeyA-KeyZ, Digit0-Digit9, Numpad0-Numpad9 and F1-F35, sorted.
constexpr std::array<std::string_view, 134> kNamedKeyCodes = {
    "Abort",
    "Again",
    "AltLeft",
    "AltRight",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "ArrowUp",
    "AudioVolumeDown",
    "AudioVolumeMute",
    "AudioVolumeUp",
    "Backquote",
    "Backslash",
    "Backspace",
    "BracketLeft",
    "BracketRight",
    "BrightnessDown",
    "BrightnessUp",
    "BrowserBack",
    "BrowserFavorites",
    "BrowserForward",
    "BrowserHome",
    "BrowserRefresh",
    "BrowserSearch",
    "BrowserStop",
    "CapsLock",
    "Comma",
    "ContextMenu",
    "ControlLeft",
    "ControlRight",
    "Convert",
    "Copy",
    "Cut",
    "Delete",
    "DisplayToggleIntExt",
    "Eject",
    "End",
    "Enter",
    "Equal",
    "Escape",
    "Find",
    "Fn",
    "FnLock",
    "Help",
    "Hiragana",
    "Home",
    "Hyper",
    "Insert",
    "IntlBackslash",
    "IntlRo",
    "IntlYen",
    "KanaMode",
    "Katakana",
    "KeyboardLayoutSelect",
    "Lang1",
    "Lang2",
    "Lang3",
    "Lang4",
    "Lang5",
    "LaunchApp1",
    "LaunchApp2",
    "LaunchAssistant",
    "LaunchControlPanel",
    "LaunchMail",
    "LaunchScreenSaver",
    "MailForward",
    "MailReply",
    "MailSend",
    "MediaFastForward",
    "MediaPause",
    "MediaPlay",
    "MediaPlayPause",
    "MediaRecord",
    "MediaRewind",
    "MediaSelect",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
    "MetaLeft",
    "MetaRight",
    "MicrophoneMuteToggle",
    "Minus",
    "NonConvert",
    "NumLock",
    "NumpadAdd",
    "NumpadBackspace",
    "NumpadClear",
    "NumpadClearEntry",
    "NumpadComma",
    "NumpadDecimal",
    "NumpadDivide",
    "NumpadEnter",
    "NumpadEqual",
    "NumpadHash",
    "NumpadMemoryAdd",
    "NumpadMemoryClear",
    "NumpadMemoryRecall",
    "NumpadMemoryStore",
    "NumpadMemorySubtract",
    "NumpadMultiply",
    "NumpadParenLeft",
    "NumpadParenRight",
    "NumpadStar",
    "NumpadSubtract",
    "Open",
    "PageDown",
    "PageUp",
    "Paste",
    "Pause",
    "Period",
    "Power",
    "PrintScreen",
    "PrivacyScreenToggle",
    "Props",
    "Quote",
    "Resume",
    "ScrollLock",
    "Select",
    "SelectTask",
    "Semicolon",
    "ShiftLeft",
    "ShiftRight",
    "ShowAllWindows",
    "Slash",
    "Sleep",
    "Space",
    "Super",
    "Suspend",
    "Tab",
    "Turbo",
    "Undo",
    "Unidentified",
    "WakeUp",
    "ZoomToggle",
};

std::optional<shell::Modifier> modifier_named(std::string_view name) {
    if (name == "Meta" || name == "Cmd" || name == "Command" || name == "Super") {
        return shell::Modifier::super;
    }
    if (name == "Control" || name == "Ctrl") return shell::Modifier::control;
    if (name == "Alt" || name == "Option") return shell::Modifier::alt;
    if (name == "Shift") return shell::Modifier::shift;
    return std::nullopt;
}

// What the shortcut operations reach through the application handle.
struct ShortcutContext {
    ShortcutRuntime& runtime;
    shell::GlobalShortcuts& plugin;
};

[[nodiscard]] std::expected<ShortcutContext, std::string> context_of(shell::App& app) {
    auto runtime = app.state<ShortcutRuntime>();
    if (!runtime) return std::unexpected(std::string("The shortcut state is not registered."));
    return ShortcutContext{*runtime, app.global_shortcuts()};
}

[[nodiscard]] std::expected<std::shared_ptr<Database>, std::string> database_of(shell::App& app) {
    auto db = app.state<Database>();
    if (!db) return std::unexpected(std::string("The database is not registered."));
    return db;
}

std::string register_failure(const std::string& plugin_error) {
    return "Failed to register global shortcut: " + plugin_error;
}

// The binding to register at start-up, and whether it is the default standing in for the stored
// one. The reasons for a fallback are not reported anywhere.
std::pair<ShortcutBindingInput, bool> choose_startup_binding(
    const std::optional<std::string>& stored) {
    if (!stored) return {default_show_app_binding(), true};
    auto binding = read_show_app_from_document(*stored);
    if (!binding || binding->double_tap.value_or(false) || !resolve_binding(*binding)) {
        return {default_show_app_binding(), true};
    }
    return {std::move(*binding), false};
}

// The first member of the stored document's records (`showApp` of the document, the members of
// `showApp`) that is given twice. The JSON reader keeps only the last of such members, so the
// text is walked once more, noting the members of those two objects.
std::optional<std::string> repeated_binding_member(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kBindingMembers = {"modifiers", "code",
                                                                        "double_tap", "doubleTap"};
    JsonMemberNames names;
    std::optional<std::string> repeated;
    auto note = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                names.enter(event == json::parse_event_t::object_start);
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                names.leave();
                break;
            case json::parse_event_t::key: {
                const std::string member = parsed.get<std::string>();
                const bool watched =
                    (names.depth() == 1 && member == "showApp") ||
                    (names.depth() == 2 && names.outermost_is_object() &&
                     names.container_name() == "showApp" &&
                     std::ranges::find(kBindingMembers, member) != kBindingMembers.end());
                if (names.note(member) && watched && !repeated) repeated = member;
                break;
            }
            case json::parse_event_t::value:
                break;
        }
        return true;
    };
    try {
        [[maybe_unused]] const json walked = json::parse(text, note);
    } catch (const json::exception&) {
        return std::nullopt;  // the document reader reports syntax errors itself
    }
    return repeated;
}

}  // namespace

std::expected<ShortcutBindingInput, std::string> read_shortcut_binding_input(const json& value) {
    auto reader = JsonRecordReader::open(value, "ShortcutBindingInput");
    if (!reader) return std::unexpected(reader.error());
    auto modifiers = reader->required_string_list("modifiers");
    if (!modifiers) return std::unexpected(modifiers.error());
    auto code = reader->required_string("code");
    if (!code) return std::unexpected(code.error());
    auto double_tap = reader->optional_bool("double_tap", "doubleTap");
    if (!double_tap) return std::unexpected(double_tap.error());
    return ShortcutBindingInput{std::move(*modifiers), std::move(*code), *double_tap};
}

std::expected<ShortcutBindingInput, std::string> read_show_app_from_document(
    std::string_view text) {
    auto document = parse_json_document(text);
    if (!document) return std::unexpected(document.error());
    auto reader = JsonRecordReader::open(*document, "Wrapper");
    if (!reader) return std::unexpected(reader.error());
    if (auto repeated = repeated_binding_member(text)) {
        return std::unexpected("duplicate field `" + *repeated + "`");
    }
    auto show_app = document->find("showApp");
    if (show_app == document->end()) return std::unexpected(std::string("missing field `showApp`"));
    return read_shortcut_binding_input(*show_app);
}

std::expected<ShortcutBindingInput, std::string> read_binding_argument(const json& args) {
    auto it = args.find("binding");
    if (it == args.end()) return std::unexpected("missing required key binding");
    return read_shortcut_binding_input(*it);
}

ShortcutBindingInput default_show_app_binding() { return {{"Meta"}, "KeyK", std::nullopt}; }

std::span<const std::string_view> named_key_codes() { return kNamedKeyCodes; }

bool is_supported_key_code(std::string_view code) {
    return patterned_key_code(code).has_value() || std::ranges::binary_search(kNamedKeyCodes, code);
}

std::expected<ActiveBinding, std::string> resolve_binding(const ShortcutBindingInput& binding) {
    if (binding.modifiers.empty()) {
        return std::unexpected("Show app shortcut must include at least one modifier key.");
    }
    shell::Modifiers modifiers;
    for (const auto& name : binding.modifiers) {
        auto modifier = modifier_named(name);
        if (!modifier) return std::unexpected("Unsupported modifier: " + name);
        modifiers |= *modifier;
    }
    if (!is_supported_key_code(binding.code)) {
        return std::unexpected("Unsupported key code: " + binding.code);
    }
    const bool is_cmd_c =
        binding.code == "KeyC" && modifiers == shell::Modifiers(shell::Modifier::super);
    return ActiveBinding{shell::Hotkey{modifiers, binding.code}, is_cmd_c};
}

std::optional<ActiveBinding> ShortcutRuntime::current_binding() const {
    std::lock_guard lock(current_mutex_);
    return current_;
}

bool ShortcutRuntime::is_cmd_c_active() const {
    std::lock_guard lock(current_mutex_);
    return current_ && current_->is_cmd_c;
}

bool ShortcutRuntime::is_bound_to(const shell::Hotkey& keys) const {
    std::lock_guard lock(current_mutex_);
    return current_ && current_->shortcut == keys;
}

// The lift and its end are main-loop operations like an update: they look at the binding as it
// is at that moment, so a binding changed or paused meanwhile is neither lifted nor put back.
ShortcutLift::ShortcutLift(shell::App& app, const std::optional<shell::Hotkey>& keys) : app_(app) {
    const auto runtime = app.state<ShortcutRuntime>();
    if (!keys || !runtime) return;
    auto lifted = app.run_on_main([&app, &runtime, &keys] {
        if (runtime->is_paused() || !runtime->is_bound_to(*keys)) return false;
        drop_result(app.global_shortcuts().unregister_hotkey(*keys),
                    "a grab that stays only swallows the keystroke; the copy or paste then finds "
                    "nothing");
        return true;
    });
    if (!lifted || !*lifted) return;
    lifted_ = keys;
    // The grab to be gone before the keystroke comes.
    std::this_thread::sleep_for(kAfterLiftingShortcut);
}

ShortcutLift::~ShortcutLift() {
    if (!lifted_) return;
    const auto runtime = app_.state<ShortcutRuntime>();
    shell::App& app = app_;
    const shell::Hotkey keys = *lifted_;
    drop_result(app_.run_on_main([&app, &runtime, &keys] {
        auto& plugin = app.global_shortcuts();
        if (runtime->is_paused() || !runtime->is_bound_to(keys) || plugin.is_registered(keys)) {
            return;
        }
        drop_result(plugin.register_hotkey(keys),
                    "a destructor has nobody to tell; the binding stays current and the next "
                    "update registers it again");
    }),
                "a loop that has ended holds no grabs to put back");
}

bool ShortcutRuntime::is_paused() const {
    std::lock_guard lock(paused_mutex_);
    return paused_;
}

void ShortcutRuntime::set_current(std::optional<ActiveBinding> binding) {
    std::lock_guard lock(current_mutex_);
    current_ = std::move(binding);
}

void ShortcutRuntime::set_paused(bool paused) {
    std::lock_guard lock(paused_mutex_);
    paused_ = paused;
}

void trigger_show_window(shell::App& app) {
    try {
        std::thread([app = app.handle()] { capture_selection_and_show(*app); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this press is dropped, as a failed capture would be.
    }
}

std::shared_ptr<shell::GlobalShortcuts> build_shortcut_plugin(
    std::shared_ptr<shell::GlobalShortcuts> plugin, std::shared_ptr<ShortcutRuntime> runtime) {
    plugin->set_handler([runtime = std::move(runtime)](shell::App& app, const shell::Hotkey&,
                                                       shell::KeyState state) {
        if (state == shell::KeyState::released) return;
        if (runtime->is_paused()) return;
        if (!runtime->current_binding()) return;
        trigger_show_window(app);
    });
    return plugin;
}

std::expected<void, std::string> register_from_database(shell::App& app) {
    auto context = context_of(app);
    if (!context) return std::unexpected(context.error());
    auto db = database_of(app);
    if (!db) return std::unexpected(db.error());
    auto stored = (*db)->get_setting("shortcuts");
    if (!stored) return std::unexpected(stored.error());
    auto [binding, fallback] = choose_startup_binding(*stored);
    auto active = resolve_binding(binding);
    if (!active) return std::unexpected(active.error());
    if (auto registered = context->plugin.register_hotkey(active->shortcut); !registered) {
        return std::unexpected(register_failure(registered.error()));
    }
    context->runtime.set_current(*active);
    context->runtime.set_paused(false);
    if (fallback) {
        drop_result(persist_show_app_binding(app, binding),
                    "Command+K is registered either way; the next start falls back again");
    }
    return {};
}

namespace {

// Each operation that changes the grab runs whole on the main loop, which owns the grabs, one
// after another: an update and a resume sent together would otherwise interleave their steps and
// leave an earlier combination grabbed that is no longer the binding, swallowed from every other
// program until the next start. Inside, the plug-in's calls run at once, and no lock is held
// across them.
template <class Operation>
[[nodiscard]] std::expected<void, std::string> on_main_loop(shell::App& app, Operation operation) {
    return app.run_on_main(std::move(operation));
}

std::expected<void, std::string> update_on_main_loop(shell::App& app,
                                                     const ShortcutBindingInput& binding,
                                                     const ActiveBinding& active) {
    auto context = context_of(app);
    if (!context) return std::unexpected(context.error());
    auto old = context->runtime.current_binding();
    if (old) {
        drop_result(context->plugin.unregister_hotkey(old->shortcut),
                    "a binding the system no longer holds needs no lifting");
    }
    if (auto registered = context->plugin.register_hotkey(active.shortcut); !registered) {
        if (old) {
            drop_result(context->plugin.register_hotkey(old->shortcut),
                        "the failure reported is the new binding's; the old one is kept as "
                        "current either way");
            context->runtime.set_current(*old);
        }
        return std::unexpected(register_failure(registered.error()));
    }
    context->runtime.set_current(active);
    context->runtime.set_paused(false);
    // Written in the same turn, so that the stored binding is the last one registered.
    return persist_show_app_binding(app, binding);
}

std::expected<void, std::string> pause_on_main_loop(shell::App& app) {
    auto context = context_of(app);
    if (!context) return std::unexpected(context.error());
    if (context->runtime.is_paused()) return {};
    if (auto current = context->runtime.current_binding()) {
        if (auto done = context->plugin.unregister_hotkey(current->shortcut); !done) {
            return std::unexpected("Failed to pause global shortcut: " + done.error());
        }
    }
    context->runtime.set_paused(true);
    return {};
}

std::expected<void, std::string> resume_on_main_loop(shell::App& app) {
    auto context = context_of(app);
    if (!context) return std::unexpected(context.error());
    if (!context->runtime.is_paused()) return {};
    if (auto current = context->runtime.current_binding()) {
        if (auto done = context->plugin.register_hotkey(current->shortcut); !done) {
            return std::unexpected("Failed to resume global shortcut: " + done.error());
        }
    }
    context->runtime.set_paused(false);
    return {};
}

}  // namespace

std::expected<void, std::string> update_show_app_binding(shell::App& app,
                                                         const ShortcutBindingInput& binding) {
    auto active = resolve_binding(binding);
    if (!active) return std::unexpected(active.error());
    return on_main_loop(app, [&app, binding, active = *active] {
        return update_on_main_loop(app, binding, active);
    });
}

std::expected<void, std::string> pause_show_app_binding(shell::App& app) {
    return on_main_loop(app, [&app] { return pause_on_main_loop(app); });
}

std::expected<void, std::string> resume_show_app_binding(shell::App& app) {
    return on_main_loop(app, [&app] { return resume_on_main_loop(app); });
}

std::expected<void, std::string> persist_show_app_binding(shell::App& app,
                                                          const ShortcutBindingInput& binding) {
    auto db = database_of(app);
    if (!db) return std::unexpected(db.error());
    auto stored = (*db)->get_setting("shortcuts");
    if (!stored) return std::unexpected(stored.error());
    json document = json::object();
    if (*stored && !trim_white_space(**stored).empty()) {
        auto parsed = parse_json_document(**stored);
        if (!parsed) return std::unexpected("Failed to read shortcuts config: " + parsed.error());
        // A document that is not an object cannot hold members; it is started afresh.
        if (parsed->is_object()) document = std::move(*parsed);
    }
    document["showApp"] = json{{"code", binding.code}, {"modifiers", binding.modifiers}};
    std::string text;
    try {
        // nlohmann::json keeps object members sorted by name at every depth.
        text = document.dump();
    } catch (const json::exception& error) {
        return std::unexpected(std::string("Failed to serialize shortcuts config: ") +
                               error.what());
    }
    return (*db)->update_setting("shortcuts", text);
}

}  // namespace velmora
