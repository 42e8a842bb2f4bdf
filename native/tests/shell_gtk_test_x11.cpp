// Talks to the X server as a window manager would, for the shell's desktop tests.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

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

bool window_center_pixel(const std::string& title, unsigned long& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    Window target = find_titled(display, DefaultRootWindow(display), title);
    XWindowAttributes attributes{};
    bool found = target != 0 && XGetWindowAttributes(display, target, &attributes) != 0 &&
                 attributes.map_state == IsViewable;
    if (found) {
        XImage* image = XGetImage(display, target, attributes.width / 2, attributes.height / 2, 1,
                                  1, AllPlanes, ZPixmap);
        found = image != nullptr;
        if (found) {
            rgb = XGetPixel(image, 0, 0) & 0xFFFFFFul;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return found;
}

bool window_frame(const std::string& title, int& y, int& height, int& screen_height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    Window root = DefaultRootWindow(display);
    Window frame = find_titled(display, root, title);
    // The window manager's frame around the client is the ancestor whose parent is the root.
    while (frame != 0) {
        Window frame_root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, frame, &frame_root, &parent, &children, &count) == 0) {
            frame = 0;
            break;
        }
        if (children != nullptr) XFree(children);
        if (parent == root) break;
        frame = parent;
    }
    XWindowAttributes attributes{};
    bool found = frame != 0 && XGetWindowAttributes(display, frame, &attributes) != 0 &&
                 attributes.map_state == IsViewable;
    if (found) {
        y = attributes.y;
        height = attributes.height + 2 * attributes.border_width;
        screen_height = DisplayHeight(display, DefaultScreen(display));
    }
    XCloseDisplay(display);
    return found;
}

// A dock along the bottom of the screen, as a desktop panel is: the window manager takes its
// height off the work area.
void* open_bottom_dock(int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen);
    int screen_height = DisplayHeight(display, screen);
    Window dock =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, screen_height - height,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
    XMapWindow(display, dock);
    XSync(display, False);
    return display;
}

void close_dock(void* dock) {
    if (dock != nullptr) XCloseDisplay(static_cast<Display*>(dock));
}

// The height of the work area the window manager announces, or 0 without one.
int work_area_bottom() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int bottom = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && count >= 4) {
        long* area = reinterpret_cast<long*>(data);
        bottom = static_cast<int>(area[1] + area[3]);
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(display);
    return bottom;
}

// Watches the root window for activation requests (_NET_ACTIVE_WINDOW), which clients send to
// the window manager with the time of the user's action.
void* watch_activations() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    return display;
}

// The time the next activation request carries, waiting up to `limit_ms`; -1 when none came.
long next_activation_time(void* watch, int limit_ms) {
    auto* display = static_cast<Display*>(watch);
    if (display == nullptr) return -1;
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    for (int waited = 0; waited < limit_ms;) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == active) {
                return event.xclient.data.l[1];
            }
        }
        struct timespec pause {
            0, 10'000'000
        };
        nanosleep(&pause, nullptr);
        waited += 10;
    }
    return -1;
}

void end_watch(void* watch) {
    if (watch != nullptr) XCloseDisplay(static_cast<Display*>(watch));
}
