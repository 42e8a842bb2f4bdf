#include "macos.h"

#include <array>
#include <charconv>
#include <chrono>
#include <thread>

#include "pasteboard_guard.h"
#include "shell/app.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/pasteboard.hpp"
#include "shortcut.h"
#include "support/process.h"
#include "support/text.h"
#include "support/utf8.h"
#include "window.h"

namespace velmora {

const std::string_view kFrontmostAppNameScript =
    R"(tell application "System Events" to return name of first application process whose frontmost is true)";

const std::string_view kCopyScript =
    R"(tell application "System Events" to keystroke "c" using command down)";

const std::string_view kProbeScript = R"(
set appName to ""
set appPid to ""
set selectedText to ""
tell application "System Events"
    set frontApp to first application process whose frontmost is true
    set appName to name of frontApp
    try
        set appPid to (unix id of frontApp) as string
    on error
        set appPid to ""
    end try
    try
        set selectedText to value of attribute "AXSelectedText" of focused UI element of frontApp
        if selectedText is missing value then
            set selectedText to ""
        end if
    on error
        set selectedText to ""
    end try
end tell
return appName & "|||" & appPid & "|||" & selectedText
)";

const std::string_view kSwitchAppScript =
    R"(tell application "System Events" to keystroke tab using command down)";

const std::string_view kPasteScript =
    R"(tell application "System Events" to keystroke "v" using command down)";

const std::string_view kActivationScriptPrefix =
    "tell application \"System Events\"\n    set frontmost of application process ";
const std::string_view kActivationScriptSuffix = " to true\nend tell";

namespace {

using namespace std::chrono_literals;

// The fixed waits of a capture. The desktop acts on a request some time after it was sent, and
// nothing tells the capture when that is done.
// The grab of Command+C to be gone before the copy keystroke comes, or the keystroke would fire
// the show-app shortcut instead of copying.
constexpr auto kAfterLiftingCommandC = 30ms;
// The source application to have put its selection on the pasteboard after the copy keystroke.
constexpr auto kCopyToReachPasteboard = 150ms;
// The source application to have finished with the shortcut's key events before the window
// takes the focus from it.
constexpr auto kBeforeShowing = 10ms;

constexpr std::string_view kSeparator = "|||";

const shell::Hotkey kCommandC{shell::Modifiers(shell::Modifier::super), "KeyC"};

std::string pasteboard_text(shell::Pasteboard& pasteboard) {
    auto text = pasteboard.read_text();
    if (!text || !*text) return {};
    return std::move(**text);
}

}  // namespace

std::string applescript_string_literal(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') literal.push_back('\\');
        literal.push_back(c);
    }
    literal.push_back('"');
    return literal;
}

std::string activation_script(std::string_view app_name) {
    return std::string(kActivationScriptPrefix) + applescript_string_literal(app_name) +
           std::string(kActivationScriptSuffix);
}

shell::SystemScripts system_scripts() {
    return {std::string(kFrontmostAppNameScript),
            std::string(kProbeScript),
            std::string(kCopyScript),
            std::string(kPasteScript),
            std::string(kSwitchAppScript),
            std::string(kActivationScriptPrefix),
            std::string(kActivationScriptSuffix)};
}

std::expected<std::string, std::string> OsascriptService::run(std::string_view script) {
    const std::array<std::string, 2> args = {"-e", std::string(script)};
    auto outcome = run_child("osascript", args, ChildStreams::capture_output);
    if (!outcome) return std::unexpected(outcome.error());
    return decode_utf8_lossy(outcome->output);
}

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

FrontmostSelection parse_probe_output(std::string_view output) {
    const std::string_view trimmed = trim_white_space(output);
    FrontmostSelection result;
    std::string_view name_part = trimmed;
    const auto first = trimmed.find(kSeparator);
    if (first != std::string_view::npos) {
        name_part = trimmed.substr(0, first);
        std::string_view after = trimmed.substr(first + kSeparator.size());
        const auto second = after.find(kSeparator);
        std::string_view id_part = after.substr(0, second);
        result.pid = parse_process_id(id_part);
        if (second != std::string_view::npos) {
            result.selected_text = std::string(after.substr(second + kSeparator.size()));
        }
    }
    const bool nothing_read = name_part.empty() && !result.pid && result.selected_text.empty();
    result.app_name = std::string(nothing_read ? trimmed : name_part);
    return result;
}

std::string get_frontmost_app_name(shell::ScriptingService& scripting) {
    auto output = scripting.run(kFrontmostAppNameScript);
    if (!output) return {};
    return std::string(trim_white_space(*output));
}

FrontmostSelection get_frontmost_app_and_selection(shell::ScriptingService& scripting) {
    auto output = scripting.run(kProbeScript);
    if (!output) return {get_frontmost_app_name(scripting), {}, std::nullopt};
    FrontmostSelection result = parse_probe_output(*output);
    if (result.app_name.empty()) result.app_name = get_frontmost_app_name(scripting);
    return result;
}

std::string copy_selection_via_clipboard(shell::App& app) {
    auto& pasteboard = app.pasteboard();
    auto& shortcuts = app.global_shortcuts();
    // The copy keystroke would fire the show-app shortcut itself when that is Command+C.
    const auto runtime = app.state<ShortcutRuntime>();
    const bool lift_command_c = runtime && runtime->is_cmd_c_active();
    const auto round_trip = lock_pasteboard_round_trip();
    const std::string saved = pasteboard_text(pasteboard);
    if (lift_command_c) {
        (void)shortcuts.unregister_hotkey(kCommandC);
        std::this_thread::sleep_for(kAfterLiftingCommandC);
    }
    (void)app.scripting().run(kCopyScript);
    std::this_thread::sleep_for(kCopyToReachPasteboard);
    std::string copied = pasteboard_text(pasteboard);
    (void)pasteboard.write_text(saved);
    if (lift_command_c) (void)shortcuts.register_hotkey(kCommandC);
    return copied != saved ? copied : std::string();
}

void capture_selection_and_show(shell::App& app) {
    auto& scripting = app.scripting();
    if (equals_ignore_ascii_case(get_frontmost_app_name(scripting), "Velmora")) return;
    FrontmostSelection probe = get_frontmost_app_and_selection(scripting);
    std::string text = !probe.selected_text.empty() ? std::move(probe.selected_text)
                                                    : copy_selection_via_clipboard(app);
    auto icon = app.app_icons().icon_data_url(probe.app_name, probe.pid);
    std::this_thread::sleep_for(kBeforeShowing);
    show_with_text(app, std::move(text), std::move(probe.app_name), std::move(icon));
}

}  // namespace velmora
