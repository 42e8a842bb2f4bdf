// The scripting service of macOS: each operation is one of the system's AppleScript texts for
// "System Events", run as `osascript -e SCRIPT` (found through PATH) and waited for, with its
// standard output decoded as UTF-8 (invalid bytes replaced). The probe protocol brings the
// frontmost application's name, process id and selection back in one line. An operation fails
// only when the tool cannot start; what a script prints otherwise or how it ends is not looked at.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/scripting.hpp"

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

// Brings the application process named `app_name` to the front.
std::string activation_script(std::string_view app_name);

// An unsigned 32-bit decimal number: digits with one optional leading "+", nothing else.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

// Reads the probe script's output. An empty `app_name` in the result means the name must be
// asked for separately.
shell::FrontmostSelection parse_probe_output(std::string_view output);

class OsascriptService final : public shell::ScriptingService {
  public:
    [[nodiscard]] shell::Status initialize(shell::App&) override { return {}; }
    // The name script's output, white space and all.
    [[nodiscard]] std::expected<std::string, std::string> frontmost_app_name() override;
    [[nodiscard]] std::expected<shell::FrontmostSelection, std::string>
    frontmost_app_and_selection() override;
    [[nodiscard]] shell::Status copy() override;
    [[nodiscard]] shell::Status paste() override;
    // Command+C and Command+V, whatever is in front.
    [[nodiscard]] std::expected<std::optional<shell::Hotkey>, std::string> copy_chord() override;
    [[nodiscard]] std::expected<std::optional<shell::Hotkey>, std::string> paste_chord() override;
    // A Mac has no primary selection.
    [[nodiscard]] std::expected<bool, std::string> paste_reads_primary() override;
    // "System Events" is not asked: a name that matches no process is ignored by the activation.
    [[nodiscard]] std::expected<bool, std::string> has_app(std::string_view name) override;
    [[nodiscard]] shell::Status switch_to_previous_app() override;
    [[nodiscard]] shell::Status activate_app(std::string_view name) override;

  private:
    [[nodiscard]] static std::expected<std::string, std::string> run(std::string_view script);
};

}  // namespace velmora
