// A small X client that plays "another application" in desktop tests. It maps a window with the
// given WM_CLASS class and _NET_WM_PID, takes the input focus, and then, as asked:
//   --primary TEXT   owns the PRIMARY selection with TEXT (a selected text);
//   --copy TEXT      answers Control+C by owning CLIPBOARD with TEXT, and prints "copied";
//   --grab KEY       grabs Super+KEY (an X key symbol name such as "k") on the root window:
//                    a shortcut held by someone else.
// Control+V reads CLIPBOARD and prints "pasted:TEXT". It prints "ready" once everything is set
// up, one line per event, and runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct Options {
    std::string app_class = "Helper";
    std::optional<std::string> primary;
    std::optional<std::string> copy;
    std::optional<std::string> grab;
};

Display* display;
::Window window;
Atom utf8_string, targets, clipboard, paste_property;
Options options;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void answer_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const std::optional<std::string>& text =
        request.selection == XA_PRIMARY ? options.primary : options.copy;
    if (text) {
        if (request.target == targets) {
            const Atom offered[] = {targets, utf8_string, XA_STRING};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 3);
            reply.property = request.property;
        } else if (request.target == utf8_string || request.target == XA_STRING) {
            XChangeProperty(display, request.requestor, request.property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text->data()),
                            static_cast<int>(text->size()));
            reply.property = request.property;
        }
    }
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

void on_key(XKeyEvent& key) {
    const KeySym keysym = XLookupKeysym(&key, 0);
    if ((key.state & ControlMask) == 0) return;
    if (keysym == XK_c && options.copy) {
        XSetSelectionOwner(display, clipboard, window, key.time);
        say("copied");
    } else if (keysym == XK_v) {
        XConvertSelection(display, clipboard, utf8_string, paste_property, window, key.time);
    }
}

void on_pasted(const XSelectionEvent& event) {
    std::string text;
    if (event.property != None) {
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, paste_property, 0, 1 << 20, True, AnyPropertyType,
                           &type, &format, &count, &remaining, &data);
        if (data != nullptr) {
            text.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
    }
    say("pasted:" + text);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--class" && i + 1 < argc)
            options.app_class = argv[++i];
        else if (arg == "--primary" && i + 1 < argc)
            options.primary = argv[++i];
        else if (arg == "--copy" && i + 1 < argc)
            options.copy = argv[++i];
        else if (arg == "--grab" && i + 1 < argc)
            options.grab = argv[++i];
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    const ::Window root = DefaultRootWindow(display);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    targets = XInternAtom(display, "TARGETS", False);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    paste_property = XInternAtom(display, "HELPER_PASTE", False);

    window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0xffffff);
    XClassHint hint{};
    std::string name = "helper";
    hint.res_name = name.data();
    hint.res_class = options.app_class.data();
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, options.app_class.c_str());
    const long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    if (options.primary) XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
    if (options.grab) {
        XGrabKey(display, XKeysymToKeycode(display, XStringToKeysym(options.grab->c_str())),
                 Mod4Mask, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    say("ready");

    for (XEvent event;;) {
        XNextEvent(display, &event);
        switch (event.type) {
            case SelectionRequest:
                answer_request(event.xselectionrequest);
                break;
            case SelectionNotify:
                on_pasted(event.xselection);
                break;
            case KeyPress:
                on_key(event.xkey);
                break;
            default:
                break;
        }
    }
}
