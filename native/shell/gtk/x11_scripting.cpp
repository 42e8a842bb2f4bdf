#include "shell/gtk/x11_scripting.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib defines Status as a macro; below it means the shell's result type.
#undef Status
#include <poll.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the owner of a selection has to answer, and how long the user may still hold keys
// before a simulated keystroke goes out anyway.
constexpr auto kSelectionTimeout = 1000ms;
constexpr auto kKeyReleaseTimeout = 1000ms;

// Errors on the service's own connection (a window that went away between two requests) are
// expected and ignored; errors on other connections go to the handler that was there before.
Display* g_service_display = nullptr;
XErrorHandler g_previous_handler = nullptr;

int ignore_service_errors(Display* display, XErrorEvent* error) {
    if (display == g_service_display) return 0;
    return g_previous_handler != nullptr ? g_previous_handler(display, error) : 0;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The name inside an AppleScript string literal; none when `literal` is not exactly one.
std::optional<std::string> unquote_applescript_literal(std::string_view literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
    literal = literal.substr(1, literal.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        char c = literal[i];
        if (c == '\\') {
            if (++i == literal.size()) return std::nullopt;
            c = literal[i];
            if (c != '\\' && c != '"') return std::nullopt;
        } else if (c == '"') {
            return std::nullopt;
        }
        text.push_back(c);
    }
    return text;
}

class X11ScriptingService final : public ScriptingService {
  public:
    explicit X11ScriptingService(SystemScripts scripts) : scripts_(std::move(scripts)) {}

    ~X11ScriptingService() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Status initialize(App&) override { return {}; }

    std::expected<std::string, std::string> run(std::string_view script) override {
        std::lock_guard lock(mutex_);
        if (auto opened = open(); !opened) return std::unexpected(opened.error());
        if (script == scripts_.frontmost_app_name) return frontmost_app().name;
        if (script == scripts_.probe) {
            const auto app = frontmost_app();
            const auto pid = app.window != 0 ? property_item(app.window, "_NET_WM_PID", XA_CARDINAL)
                                             : std::nullopt;
            const std::string pid_text = pid ? std::to_string(*pid) : std::string();
            return app.name + "|||" + pid_text + "|||" + read_selection(atom("PRIMARY"));
        }
        if (script == scripts_.copy) return keystroke(XK_Control_L, XK_c);
        if (script == scripts_.paste) return keystroke(XK_Control_L, XK_v);
        if (script == scripts_.switch_app) return keystroke(XK_Alt_L, XK_Tab);
        if (auto name = activation_target(script)) return activate(*name);
        return std::unexpected(std::string("This script is not supported on this desktop."));
    }

  private:
    struct FrontmostApp {
        ::Window window = 0;  // the window that carries the application's class
        std::string name;
    };

    Status open() {
        if (display_ != nullptr) return {};
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return std::unexpected(std::string("Cannot open the X display."));
        g_service_display = display_;
        XErrorHandler previous = XSetErrorHandler(&ignore_service_errors);
        if (previous != &ignore_service_errors) g_previous_handler = previous;
        root_ = DefaultRootWindow(display_);
        receiver_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, receiver_, PropertyChangeMask);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        has_xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor);
        return {};
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // One item of a window property of 32-bit items (WINDOW, CARDINAL); none when absent.
    std::optional<unsigned long> property_item(::Window window, const char* name, Atom type) {
        Atom actual_type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display_, window, atom(name), 0, 1, False, type,
                                              &actual_type, &format, &count, &remaining, &data);
        std::optional<unsigned long> item;
        if (status == Success && actual_type == type && format == 32 && count == 1) {
            item = *reinterpret_cast<unsigned long*>(data);
        }
        if (data != nullptr) XFree(data);
        return item;
    }

    std::optional<std::string> class_of(::Window window) {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint) == 0) return std::nullopt;
        std::string name = hint.res_class != nullptr ? hint.res_class : "";
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        return name;
    }

    ::Window parent_of(::Window window) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        return parent;
    }

    // The window that has the user's attention: the window manager's active window, else the
    // input focus (bare X servers have no window manager).
    ::Window attention_window() {
        if (auto active = property_item(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW);
            active && *active) {
            return static_cast<::Window>(*active);
        }
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == None || focus == PointerRoot) return 0;
        return focus;
    }

    FrontmostApp frontmost_app() {
        // The focus may sit on a child of the application's top-level window.
        for (::Window window = attention_window(); window != 0 && window != root_;
             window = parent_of(window)) {
            if (auto name = class_of(window)) return {window, *name};
        }
        return {};
    }

    // Waits for an event of `type` on the receiver window, up to the deadline.
    bool wait_for_event(int type, XEvent& event, Clock::time_point deadline) {
        for (;;) {
            while (XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (event.type == type && event.xany.window == receiver_) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    // Takes the property off the receiver window: its bytes and type.
    std::optional<std::string> take_property(Atom property, Atom& type) {
        std::string bytes;
        long offset = 0;
        for (;;) {
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, receiver_, property, offset, 1 << 16, False,
                                   AnyPropertyType, &type, &format, &count, &remaining,
                                   &data) != Success) {
                return std::nullopt;
            }
            const std::size_t unit =
                format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            if (data != nullptr) {
                bytes.append(reinterpret_cast<char*>(data), count * unit);
                XFree(data);
            }
            if (remaining == 0) break;
            offset += static_cast<long>(count * unit / 4);
        }
        XDeleteProperty(display_, receiver_, property);
        return bytes;
    }

    // The text of a selection, or empty when nobody owns it or it cannot be read as text. A
    // selection without an owner is answered by the server at once with no property, so asking
    // the owner first would only add a round trip.
    std::string read_selection(Atom selection) {
        const Atom property = atom("VELMORA_SELECTION");
        const Atom incr = atom("INCR");
        for (Atom target : {atom("UTF8_STRING"), XA_STRING}) {
            XConvertSelection(display_, selection, target, property, receiver_, CurrentTime);
            XFlush(display_);
            XEvent event;
            if (!wait_for_event(SelectionNotify, event, Clock::now() + kSelectionTimeout))
                return {};
            if (event.xselection.property == None) continue;
            Atom type = None;
            auto bytes = take_property(property, type);
            if (!bytes) return {};
            if (type == incr) bytes = take_incremental(property);
            if (!bytes) return {};
            return target == XA_STRING ? latin1_to_utf8(*bytes) : *bytes;
        }
        return {};
    }

    // Large selections come in pieces: each new value of the property is one, and an empty one
    // ends the transfer.
    std::optional<std::string> take_incremental(Atom property) {
        std::string bytes;
        for (;;) {
            XEvent event;
            const auto deadline = Clock::now() + kSelectionTimeout;
            do {
                if (!wait_for_event(PropertyNotify, event, deadline)) return std::nullopt;
            } while (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue);
            Atom type = None;
            auto piece = take_property(property, type);
            if (!piece) return std::nullopt;
            if (piece->empty()) return bytes;
            bytes += *piece;
        }
    }

    // The user may still hold the shortcut's keys: while a key is down the keyboard is grabbed and
    // a simulated keystroke would mix with the held modifiers.
    void wait_for_keys_released() {
        const auto deadline = Clock::now() + kKeyReleaseTimeout;
        char keys[32];
        while (Clock::now() < deadline) {
            XQueryKeymap(display_, keys);
            bool any_down = false;
            for (char byte : keys) any_down = any_down || byte != 0;
            if (!any_down) return;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::expected<std::string, std::string> keystroke(KeySym modifier, KeySym key) {
        if (!has_xtest_) return std::unexpected(std::string("The XTest extension is missing."));
        const KeyCode modifier_code = XKeysymToKeycode(display_, modifier);
        const KeyCode key_code = XKeysymToKeycode(display_, key);
        if (modifier_code == 0 || key_code == 0) {
            return std::unexpected(std::string("The keyboard lacks the keys to send."));
        }
        wait_for_keys_released();
        XTestFakeKeyEvent(display_, modifier_code, True, CurrentTime);
        XTestFakeKeyEvent(display_, key_code, True, CurrentTime);
        XTestFakeKeyEvent(display_, key_code, False, CurrentTime);
        XTestFakeKeyEvent(display_, modifier_code, False, CurrentTime);
        XSync(display_, False);
        return std::string();
    }

    std::optional<std::string> activation_target(std::string_view script) {
        if (!script.starts_with(scripts_.activation_prefix) ||
            !script.ends_with(scripts_.activation_suffix) ||
            script.size() < scripts_.activation_prefix.size() + scripts_.activation_suffix.size()) {
            return std::nullopt;
        }
        script.remove_prefix(scripts_.activation_prefix.size());
        script.remove_suffix(scripts_.activation_suffix.size());
        return unquote_applescript_literal(script);
    }

    void collect_windows(::Window window, int depth, std::vector<::Window>& out) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return;
        for (unsigned int i = 0; i < count; ++i) {
            out.push_back(children[i]);
            if (depth > 1) collect_windows(children[i], depth - 1, out);
        }
        if (children != nullptr) XFree(children);
    }

    // The viewable window whose class is `name`: top-level windows and, under a window manager
    // that frames them, their children.
    std::optional<::Window> window_of_class(const std::string& name) {
        std::vector<::Window> windows;
        collect_windows(root_, 2, windows);
        for (::Window window : windows) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, window, &attributes) == 0) continue;
            if (attributes.map_state != IsViewable) continue;
            if (class_of(window) == name) return window;
        }
        return std::nullopt;
    }

    // Like "System Events", a name that matches no process is not reported to the caller.
    std::expected<std::string, std::string> activate(const std::string& name) {
        auto window = window_of_class(name);
        if (!window) return std::string();
        if (property_item(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = *window;
            message.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
            message.xclient.format = 32;
            message.xclient.data.l[0] = 2;  // a request from a pager-like tool, honoured at once
            message.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &message);
        } else {
            XRaiseWindow(display_, *window);
            XSetInputFocus(display_, *window, RevertToParent, CurrentTime);
        }
        XSync(display_, False);
        return std::string();
    }

    const SystemScripts scripts_;
    std::mutex mutex_;
    Display* display_ = nullptr;
    ::Window root_ = 0;
    ::Window receiver_ = 0;
    bool has_xtest_ = false;
};

}  // namespace

std::shared_ptr<ScriptingService> make_scripting(SystemScripts scripts) {
    return std::make_shared<X11ScriptingService>(std::move(scripts));
}

}  // namespace shell::gtk
