// The scripting service on X11. It answers the system's own "System Events" scripts, recognised
// by their exact texts: the frontmost application is the active window's WM_CLASS class with its
// _NET_WM_PID (the input focus when no window manager keeps _NET_ACTIVE_WINDOW), the selected text
// is the PRIMARY selection, copy and paste are XTest key presses of Control+C and Control+V (what
// X clients expect), Command+Tab is the window switch Alt+Tab, and activation raises the named
// application's window. Any other script is refused as not supported.
#pragma once

#include <memory>
#include <string>

#include "shell/scripting.hpp"

namespace shell::gtk {

std::shared_ptr<ScriptingService> make_scripting(SystemScripts scripts);

}  // namespace shell::gtk
