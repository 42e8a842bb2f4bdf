// The desktop entries (XDG .desktop files) of the applications whose windows the X11 services
// see: the entry that declares a window's class as its StartupWMClass, else the one named after
// the class. Safe to use from any thread. Internal to the GTK backend.
#pragma once

#include <gio/gdesktopappinfo.h>

#include <memory>

#include "x11_windows.hpp"

namespace shell::gtk::x11 {

struct DesktopEntryDeleter {
    void operator()(GDesktopAppInfo* entry) const { g_object_unref(entry); }
};
using DesktopEntry = std::unique_ptr<GDesktopAppInfo, DesktopEntryDeleter>;

// The entry of the application whose windows have `hint`; null when it has none.
DesktopEntry desktop_entry_of(const ClassHint& hint);

// Whether that entry files the application among terminal emulators (its Categories hold
// TerminalEmulator). Each class's answer is kept until the folders of entries change, so that a
// capture asks the file system once per class.
bool declared_terminal(const ClassHint& hint);

}  // namespace shell::gtk::x11
