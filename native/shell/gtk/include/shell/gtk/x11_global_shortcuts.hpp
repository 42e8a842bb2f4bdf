// System-wide hot keys on X11: each shortcut is a passive key grab on the root window
// (XGrabKey), taken for every combination of the lock modifiers (CapsLock, NumLock) so that they
// do not get in the way. The Command key is the Super key. Grabs and ungrabs run on the main
// thread; key events arrive through GDK's event filter on the main loop.
#pragma once

#include <memory>

#include "shell/global_shortcuts.hpp"

namespace shell::gtk {

std::shared_ptr<GlobalShortcuts> make_global_shortcuts();

}  // namespace shell::gtk
