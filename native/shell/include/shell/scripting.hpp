// The desktop-automation seam: what the selection capture and the paste-back ask of the desktop,
// as operations. Each platform's service carries them out in its own way (scripts for "System
// Events" on macOS, X11 here). An error means the desktop could not be asked at all; a request
// the desktop quietly ignores is no error. Texts come as the desktop gives them: white space
// around a name or a selection is the caller's to drop.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/global_shortcuts.hpp"
#include "shell/plugin.hpp"
#include "shell/status.hpp"

namespace shell {

// The frontmost application and what is selected in it.
struct FrontmostSelection {
    std::string app_name;       // may be empty
    std::string selected_text;  // empty when none can be read
    std::optional<std::uint32_t> pid;
    friend bool operator==(const FrontmostSelection&, const FrontmostSelection&) = default;
};

class ScriptingService : public Plugin {
  public:
    // The frontmost application's name; empty when none is in front.
    [[nodiscard]] virtual std::expected<std::string, std::string> frontmost_app_name() = 0;
    // The frontmost application with its process id and its selected text, in one question.
    [[nodiscard]] virtual std::expected<FrontmostSelection, std::string>
    frontmost_app_and_selection() = 0;
    // The copy and paste keystrokes, sent to the frontmost application.
    [[nodiscard]] virtual Status copy() = 0;
    [[nodiscard]] virtual Status paste() = 0;
    // The keys that `copy` and `paste` would send to the frontmost application now; none when
    // that one gets no keystroke at all (a terminal, where the copy key is an interrupt). A
    // system-wide shortcut on the same keys would take the keystroke for itself.
    [[nodiscard]] virtual std::expected<std::optional<Hotkey>, std::string> copy_chord() = 0;
    [[nodiscard]] virtual std::expected<std::optional<Hotkey>, std::string> paste_chord() = 0;
    // Whether the keys of `paste` paste the primary selection in the frontmost application (as
    // xterm's Shift+Insert does), so that the text to paste must stand there as well.
    [[nodiscard]] virtual std::expected<bool, std::string> paste_reads_primary() = 0;
    // Whether an application named `name` still has a window on the desktop. A desktop that
    // cannot tell says true.
    [[nodiscard]] virtual std::expected<bool, std::string> has_app(std::string_view name) = 0;
    // Brings the application that was in front before the current one back to the front.
    [[nodiscard]] virtual Status switch_to_previous_app() = 0;
    // Brings the application named `name` to the front; a name that matches none is no error.
    [[nodiscard]] virtual Status activate_app(std::string_view name) = 0;
};

}  // namespace shell
