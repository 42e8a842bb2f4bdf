#include "osascript.h"

#include <array>
#include <charconv>

#include "support/process.h"
#include "support/text.h"
#include "support/utf8.h"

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

namespace {

constexpr std::string_view kActivationScriptPrefix =
    "tell application \"System Events\"\n    set frontmost of application process ";
constexpr std::string_view kActivationScriptSuffix = " to true\nend tell";

constexpr std::string_view kSeparator = "|||";

shell::Status ran(const std::expected<std::string, std::string>& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return {};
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

shell::FrontmostSelection parse_probe_output(std::string_view output) {
    const std::string_view trimmed = trim_white_space(output);
    shell::FrontmostSelection result;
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

std::expected<std::string, std::string> OsascriptService::run(std::string_view script) {
    const std::array<std::string, 2> args = {"-e", std::string(script)};
    auto outcome = run_child("osascript", args, ChildStreams::capture_output);
    if (!outcome) return std::unexpected(outcome.error());
    return decode_utf8_lossy(outcome->output);
}

std::expected<std::string, std::string> OsascriptService::frontmost_app_name() {
    return run(kFrontmostAppNameScript);
}

std::expected<shell::FrontmostSelection, std::string>
OsascriptService::frontmost_app_and_selection() {
    auto output = run(kProbeScript);
    if (!output) return std::unexpected(output.error());
    return parse_probe_output(*output);
}

shell::Status OsascriptService::copy() { return ran(run(kCopyScript)); }

shell::Status OsascriptService::paste() { return ran(run(kPasteScript)); }

std::expected<std::optional<shell::Hotkey>, std::string> OsascriptService::copy_chord() {
    return shell::Hotkey{shell::Modifiers(shell::Modifier::super), "KeyC"};
}

std::expected<std::optional<shell::Hotkey>, std::string> OsascriptService::paste_chord() {
    return shell::Hotkey{shell::Modifiers(shell::Modifier::super), "KeyV"};
}

std::expected<bool, std::string> OsascriptService::paste_reads_primary() { return false; }

std::expected<bool, std::string> OsascriptService::has_app(std::string_view) { return true; }

shell::Status OsascriptService::switch_to_previous_app() { return ran(run(kSwitchAppScript)); }

shell::Status OsascriptService::activate_app(std::string_view name) {
    return ran(run(activation_script(name)));
}

}  // namespace velmora
