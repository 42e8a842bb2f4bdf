// The scripting side of the desktop: the scripts that ask "System Events" for the frontmost
// application, its process id and selected text, and that simulate copy, paste, the application
// switch and activation; the probe protocol that brings name, id and selection back in one line;
// the fallback copy through the pasteboard; and the capture thread that ends in the window.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/scripting.hpp"

namespace shell {
class App;
}

namespace velmora {

// The frontmost application process's name.
extern const std::string_view kFrontmostAppNameScript;
// Simulated Command+C.
extern const std::string_view kCopyScript;
// Prints name, "|||", process id, "|||", selected text.
extern const std::string_view kProbeScript;
// Simulated Command+Tab.
extern const std::string_view kSwitchAppScript;
// Simulated Command+V.
extern const std::string_view kPasteScript;

// `text` as an AppleScript string literal: in double quotes, with every backslash and every
// double quote escaped by a backslash.
std::string applescript_string_literal(std::string_view text);

// Brings the application process named `app_name` to the front: the prefix, the name as an
// AppleScript string literal, and the suffix.
extern const std::string_view kActivationScriptPrefix;
extern const std::string_view kActivationScriptSuffix;
std::string activation_script(std::string_view app_name);

// All of the above, for a platform's own scripting service that answers them.
shell::SystemScripts system_scripts();

// The default scripting service: `osascript -e SCRIPT` found through PATH, waited for; its
// standard output decoded as UTF-8 (invalid bytes replaced). Fails only when it cannot start.
class OsascriptService : public shell::ScriptingService {
  public:
    [[nodiscard]] shell::Status initialize(shell::App&) override { return {}; }
    [[nodiscard]] std::expected<std::string, std::string> run(std::string_view script) override;
};

struct FrontmostSelection {
    std::string app_name;
    std::string selected_text;
    std::optional<std::uint32_t> pid;
    friend bool operator==(const FrontmostSelection&, const FrontmostSelection&) = default;
};

// An unsigned 32-bit decimal number: digits with one optional leading "+", nothing else.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

// Reads the probe script's output. An empty `app_name` in the result means the name must be
// asked for separately.
FrontmostSelection parse_probe_output(std::string_view output);

// The trimmed output of the name script; empty when the script cannot run.
std::string get_frontmost_app_name(shell::ScriptingService& scripting);

FrontmostSelection get_frontmost_app_and_selection(shell::ScriptingService& scripting);

// Simulates a copy with the pasteboard's text saved and put back; the copied text, or empty when
// nothing new reached the pasteboard. A Command+C show-app shortcut is lifted around the copy.
// No other fallback copy or paste-back runs between the save and the restore.
std::string copy_selection_via_clipboard(shell::App& app);

// The capture thread's body: frontmost application, selection (or the fallback copy), icon,
// then the window with the event "selected-text". Nothing happens when Velmora is in front.
void capture_selection_and_show(shell::App& app);

}  // namespace velmora
