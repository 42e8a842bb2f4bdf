// The capture's side of the desktop: the frontmost application, its process id and selected
// text asked of the scripting service, the fallback copy through the pasteboard, and the capture
// thread that ends in the window.
#pragma once

#include <string>

#include "shell/scripting.hpp"

namespace shell {
class App;
}

namespace velmora {

using shell::FrontmostSelection;

// The frontmost application's name, trimmed; empty when the desktop cannot be asked.
std::string get_frontmost_app_name(shell::ScriptingService& scripting);

// The frontmost application with its process id and selection. A name the desktop leaves out is
// asked for once more on its own; the selection ends without white space on every desktop.
FrontmostSelection get_frontmost_app_and_selection(shell::ScriptingService& scripting);

// Simulates a copy with the pasteboard's text saved and put back when the copy changed it; the
// copied text, or empty when nothing new reached the pasteboard. A show-app shortcut on the copy
// keys is lifted around the copy. Where the desktop sends no copy keystroke (a terminal) nothing
// is done at all. No other fallback copy or paste-back runs between the save and the restore.
std::string copy_selection_via_clipboard(shell::App& app);

// The capture thread's body: frontmost application, selection (or the fallback copy), icon,
// then the window with the event "selected-text". Nothing happens when Velmora is in front.
void capture_selection_and_show(shell::App& app);

}  // namespace velmora
