// The scripting service on X11. The frontmost application is the class of the window that has
// the user's attention (the window manager's active window while it is on screen, else the input
// focus) with its _NET_WM_PID; the selected text is what the application tells the desktop's
// accessibility service (AT-SPI) is selected, else (and in terminal emulators) the PRIMARY
// selection when that application owns it; copy and paste are XTest key presses of Control+C and
// Control+V (terminal emulators get no simulated copy, never an interrupt, and Control+Shift+V);
// the switch to the previous application raises the window below ours in the stacking order and
// waits until it is in front; activation raises the named application's window. Every selection
// read has a time limit.
#pragma once

#include <memory>
#include <string>

#include "shell/scripting.hpp"

namespace shell::gtk {

std::shared_ptr<ScriptingService> make_scripting();

}  // namespace shell::gtk
