// Talks to the X server as a window manager would, for the shell's desktop tests.
#include <X11/Xlib.h>

#include <string>

namespace {

// The window with this title at any depth (a window manager reparents top-level windows).
Window find_titled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            found = find_titled(display, children[i], title);
        }
        if (children != nullptr) XFree(children);
    }
    return found;
}

}  // namespace

bool request_close(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    Window target = find_titled(display, DefaultRootWindow(display), title);
    bool sent = false;
    if (target != 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, target, False, NoEventMask, &event) != 0;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

bool window_size(const std::string& title, int& width, int& height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    Window target = find_titled(display, DefaultRootWindow(display), title);
    XWindowAttributes attributes{};
    bool found = target != 0 && XGetWindowAttributes(display, target, &attributes) != 0;
    if (found) {
        width = attributes.width;
        height = attributes.height;
    }
    XCloseDisplay(display);
    return found;
}
