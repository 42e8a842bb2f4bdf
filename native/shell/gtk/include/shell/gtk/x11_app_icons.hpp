// The source application's icon on X11: the icon its window carries (_NET_WM_ICON, the picture
// nearest 64 pixels, scaled down with gdk-pixbuf so that its longer side is at most 64), else the
// icon of its desktop entry (the entry whose StartupWMClass or file name is the window's class)
// from the icon theme at 64 pixels. The window is the frontmost one when it is the named
// application's, else the topmost window of that class (and process, when known).
#pragma once

#include <memory>

#include "shell/app_icons.hpp"

namespace shell::gtk {

std::shared_ptr<AppIcons> make_app_icons();

}  // namespace shell::gtk
