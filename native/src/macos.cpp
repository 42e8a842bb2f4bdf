#include "macos.h"

#include <chrono>
#include <thread>

#include "pasteboard_guard.h"
#include "shell/app.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/pasteboard.hpp"
#include "shortcut.h"
#include "support/text.h"
#include "window.h"

namespace velmora {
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

const shell::Hotkey kCommandC{shell::Modifiers(shell::Modifier::super), "KeyC"};

std::string pasteboard_text(shell::Pasteboard& pasteboard) {
    auto text = pasteboard.read_text();
    if (!text || !*text) return {};
    return std::move(**text);
}

}  // namespace

std::string get_frontmost_app_name(shell::ScriptingService& scripting) {
    auto name = scripting.frontmost_app_name();
    if (!name) return {};
    return std::string(trim_white_space(*name));
}

FrontmostSelection get_frontmost_app_and_selection(shell::ScriptingService& scripting) {
    auto probe = scripting.frontmost_app_and_selection();
    if (!probe) return {get_frontmost_app_name(scripting), {}, std::nullopt};
    FrontmostSelection result = std::move(*probe);
    // The macOS probe's one line of output loses the white space at the selection's end; the
    // capture gives the same text whichever desktop read it.
    result.selected_text.resize(trim_white_space_end(result.selected_text).size());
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
    (void)app.scripting().copy();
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
