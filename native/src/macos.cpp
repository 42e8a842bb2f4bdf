#include "macos.h"

#include <chrono>
#include <thread>

#include "base/drop_result.h"
#include "pasteboard_guard.h"
#include "shell/app.hpp"
#include "shell/pasteboard.hpp"
#include "shortcut.h"
#include "support/text.h"
#include "window.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The fixed waits of a capture. The desktop acts on a request some time after it was sent, and
// nothing tells the capture when that is done.
// The source application to have put its selection on the pasteboard after the copy keystroke.
constexpr auto kCopyToReachPasteboard = 150ms;
// The source application to have finished with the shortcut's key events before the window
// takes the focus from it.
constexpr auto kBeforeShowing = 10ms;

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
    auto& scripting = app.scripting();
    // No keystroke goes out (a terminal): the pasteboard stays untouched and nothing is waited for.
    const auto keys = scripting.copy_chord();
    if (!keys || !*keys) return {};
    auto& pasteboard = app.pasteboard();
    const auto round_trip = lock_pasteboard_round_trip();
    const std::string saved = pasteboard_text(pasteboard);
    std::string copied;
    {
        const ShortcutLift lift(app, *keys);
        drop_result(scripting.copy(),
                    "a copy that went nowhere leaves the pasteboard as it was: no selection");
        std::this_thread::sleep_for(kCopyToReachPasteboard);
        copied = pasteboard_text(pasteboard);
        // On X11 a selection lives as long as its owner: what the copy left alone stays its
        // owner's, and outlives Velmora.
        if (copied != saved) {
            drop_result(pasteboard.write_text(saved),
                        "the capture goes on with what was copied, which the clipboard then "
                        "keeps in place of the user's text");
        }
    }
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
