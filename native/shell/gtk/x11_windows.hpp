// What the desktop's X11 services ask about windows, on a connection of their own: properties,
// class names, the window that has the user's attention and the application window it belongs
// to, and the applications' windows in stacking order. Internal to the GTK backend.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk::x11 {

// Opens a connection for a service. Errors on it (a window that went away between two
// requests) are expected and ignored; errors on other connections go to the handler that was
// there before. None when the display cannot be opened.
Display* open_service_display();

struct ClassHint {
    std::string instance;  // res_name
    std::string name;      // res_class, the application's class name
};

// Whether the class or the instance name is `lower_name` (lower case), regardless of ASCII case.
bool is_named(const ClassHint& hint, std::string_view lower_name);

// An application's top-level window with its class.
struct AppWindow {
    ::Window window = 0;
    ClassHint hint;
};

class WindowQueries {
  public:
    explicit WindowQueries(Display* display);

    Display* display() const { return display_; }
    ::Window root() const { return root_; }
    Atom atom(const char* name) const;

    // The 32-bit items of a window property of `type` (WINDOW, CARDINAL, ATOM), at most `limit`.
    std::vector<unsigned long> items(::Window window, const char* name, Atom type,
                                     long limit = 1) const;
    std::optional<unsigned long> item(::Window window, const char* name, Atom type) const;

    std::optional<ClassHint> class_hint(::Window window) const;
    ::Window parent_of(::Window window) const;
    bool is_viewable(::Window window) const;
    // The process that made `window`: the one the X server knows at the other end of its
    // client's connection, else the one the window names (_NET_WM_PID). A program's windows of a
    // second connection (where Alacritty owns its selection) name none.
    std::optional<unsigned long> pid_of(::Window window) const;

    // The window that has the user's attention: the window manager's active window while it is
    // on screen, else the input focus; 0 when that is nothing or the root.
    ::Window attention_window() const;

    // The application window `window` belongs to: itself or the nearest ancestor with a class.
    // None for a window manager's frame or a window without a class.
    std::optional<AppWindow> application_of(::Window window) const;

    std::optional<AppWindow> frontmost() const;

    // The applications' viewable windows, bottom to top: the window manager's stacking list, or
    // the root's children on a server without one.
    std::vector<AppWindow> stacked_applications() const;

    // Gives `window` the focus: through the window manager's active-window request when one runs,
    // else by raising it and setting the input focus.
    void activate(::Window window) const;

  private:
    Display* display_;
    ::Window root_;
};

// Whether two resources (windows) were made by the same client connection.
bool same_client(Display* display, XID a, XID b);

// The process id of the client that made `resource`, from the X-Resource extension; none where
// the server cannot tell (no such extension, a client it cannot see the process of).
std::optional<unsigned long> client_pid(Display* display, XID resource);

// Terminal emulators, by their class or instance name or by their desktop entry's category: they
// take Control+C as an interrupt, so copy and paste use their own keys there.
bool is_terminal(const ClassHint& hint);

// Terminals of the xterm and rxvt families: they hand Control+Shift+V to the program as the byte
// 0x16 and paste the PRIMARY selection with Shift+Insert.
bool pastes_primary_with_shift_insert(const ClassHint& hint);

// The other terminals known by their class: they paste the clipboard with Control+Shift+V.
bool pastes_clipboard_with_control_shift_v(const ClassHint& hint);

}  // namespace shell::gtk::x11
