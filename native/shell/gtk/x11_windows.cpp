#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <span>

#include "base/ascii.h"
#include "x11_desktop_entries.hpp"

namespace shell::gtk::x11 {
namespace {

std::mutex g_displays_mutex;
std::vector<Display*> g_service_displays;
XErrorHandler g_previous_handler = nullptr;

int ignore_service_errors(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(g_displays_mutex);
        if (std::ranges::find(g_service_displays, display) != g_service_displays.end()) return 0;
    }
    return g_previous_handler != nullptr ? g_previous_handler(display, error) : 0;
}

// Lower-case class or instance names of terminal emulators.
constexpr std::string_view kTerminals[] = {"alacritty",
                                           "aterm",
                                           "com.mitchellh.ghostty",
                                           "cool-retro-term",
                                           "eterm",
                                           "foot",
                                           "footclient",
                                           "gnome-terminal",
                                           "gnome-terminal-server",
                                           "guake",
                                           "hyper",
                                           "kgx",
                                           "kitty",
                                           "konsole",
                                           "lxterminal",
                                           "mate-terminal",
                                           "org.gnome.console",
                                           "org.gnome.ptyxis",
                                           "org.wezfurlong.wezterm",
                                           "qterminal",
                                           "roxterm",
                                           "rxvt",
                                           "sakura",
                                           "st",
                                           "st-256color",
                                           "terminator",
                                           "terminology",
                                           "tilda",
                                           "tilix",
                                           "urxvt",
                                           "uxterm",
                                           "xfce4-terminal",
                                           "xterm",
                                           "yakuake"};

// Lower-case class or instance names of the xterm and rxvt families, among the terminals above.
constexpr std::string_view kShiftInsertTerminals[] = {"aterm", "eterm",  "rxvt",
                                                      "urxvt", "uxterm", "xterm"};

bool names_one_of(const ClassHint& hint, std::span<const std::string_view> lower_names) {
    return std::ranges::any_of(lower_names,
                               [&](std::string_view name) { return is_named(hint, name); });
}

}  // namespace

Display* open_service_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    std::lock_guard lock(g_displays_mutex);
    g_service_displays.push_back(display);
    XErrorHandler previous = XSetErrorHandler(&ignore_service_errors);
    if (previous != &ignore_service_errors) g_previous_handler = previous;
    return display;
}

WindowQueries::WindowQueries(Display* display)
    : display_(display), root_(DefaultRootWindow(display)) {}

Atom WindowQueries::atom(const char* name) const { return XInternAtom(display_, name, False); }

std::vector<unsigned long> WindowQueries::items(::Window window, const char* name, Atom type,
                                                long limit) const {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    const int status = XGetWindowProperty(display_, window, atom(name), 0, limit, False, type,
                                          &actual_type, &format, &count, &remaining, &data);
    if (status == Success && actual_type == type && format == 32 && data != nullptr) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

std::optional<unsigned long> WindowQueries::item(::Window window, const char* name,
                                                 Atom type) const {
    auto values = items(window, name, type, 1);
    if (values.size() != 1) return std::nullopt;
    return values.front();
}

std::optional<ClassHint> WindowQueries::class_hint(::Window window) const {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) return std::nullopt;
    ClassHint out{hint.res_name != nullptr ? hint.res_name : "",
                  hint.res_class != nullptr ? hint.res_class : ""};
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return out;
}

::Window WindowQueries::parent_of(::Window window) const {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parent;
}

bool WindowQueries::is_viewable(::Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::optional<unsigned long> WindowQueries::pid_of(::Window window) const {
    if (auto pid = client_pid(display_, window)) return pid;
    return item(window, "_NET_WM_PID", XA_CARDINAL);
}

// A window manager keeps naming a window that was hidden while nothing else took the focus; an
// unmapped window is not in front, so the input focus decides then.
::Window WindowQueries::attention_window() const {
    if (auto active = item(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && *active != 0 && is_viewable(static_cast<::Window>(*active))) {
        return static_cast<::Window>(*active);
    }
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root_ || !is_viewable(focus)) return 0;
    return focus;
}

std::optional<AppWindow> WindowQueries::application_of(::Window window) const {
    for (; window != 0 && window != root_; window = parent_of(window)) {
        if (auto hint = class_hint(window)) return AppWindow{window, std::move(*hint)};
    }
    return std::nullopt;
}

std::optional<AppWindow> WindowQueries::frontmost() const {
    return application_of(attention_window());
}

std::vector<AppWindow> WindowQueries::stacked_applications() const {
    std::vector<::Window> windows;
    for (unsigned long window : items(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 1 << 16)) {
        windows.push_back(static_cast<::Window>(window));
    }
    // A window manager's own windows among the root's children are no applications.
    if (windows.empty() && !item(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, root_, &root, &parent, &children, &count) != 0) {
            windows.assign(children, children + count);
        }
        if (children != nullptr) XFree(children);
    }
    // Panels and the desktop's background are no applications to switch to.
    const Atom desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const Atom dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    std::vector<AppWindow> out;
    for (::Window window : windows) {
        if (!is_viewable(window)) continue;
        auto hint = class_hint(window);
        if (!hint) continue;
        const auto types = items(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
        if (std::ranges::any_of(types, [&](unsigned long t) { return t == desktop || t == dock; }))
            continue;
        out.push_back({window, std::move(*hint)});
    }
    return out;
}

void WindowQueries::activate(::Window window) const {
    if (item(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;  // a request from a pager-like tool, honoured at once
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
    } else {
        XRaiseWindow(display_, window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
    XSync(display_, False);
}

bool is_named(const ClassHint& hint, std::string_view lower_name) {
    return velmora::equals_ignore_ascii_case(hint.name, lower_name) ||
           velmora::equals_ignore_ascii_case(hint.instance, lower_name);
}

// The names answer without a look at the file system.
bool is_terminal(const ClassHint& hint) {
    return names_one_of(hint, kTerminals) || declared_terminal(hint);
}

bool pastes_primary_with_shift_insert(const ClassHint& hint) {
    return names_one_of(hint, kShiftInsertTerminals);
}

bool pastes_clipboard_with_control_shift_v(const ClassHint& hint) {
    return names_one_of(hint, kTerminals) && !pastes_primary_with_shift_insert(hint);
}

}  // namespace shell::gtk::x11
