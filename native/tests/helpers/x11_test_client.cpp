// A small X client that plays "another application" in desktop tests. It maps a window with the
// given WM_CLASS class and _NET_WM_PID, takes the input focus, and then, as asked:
//   --primary TEXT   owns the PRIMARY selection with TEXT (a selected text);
//   --copy TEXT      answers Control+C by owning CLIPBOARD with TEXT, and prints "copied";
//   --grab KEY       grabs Super+KEY (an X key symbol name such as "k") on the root window:
//                    a shortcut held by someone else;
//   --no-class       leaves WM_CLASS unset;
//   --report-keys    prints "key:MODIFIERS+SYMBOL" ("key:Control+c") for every key it receives;
//   --report-requests
//                    prints "answered:SELECTION" once it has answered a request for a selection;
//   --icon SPEC      sets _NET_WM_ICON to solid squares, SPEC as "16:ff0000,128:00ff00";
//   --check-paste    pastes as Chromium does: reads CLIPBOARD once to check the paste, again a
//                    moment later to make it, and drops the paste (prints "paste dropped") when
//                    the two reads differ;
//   --clipboard-manager
//                    maps no window and plays a clipboard manager instead: it owns
//                    CLIPBOARD_MANAGER, and when asked to save the clipboard it takes CLIPBOARD's
//                    text, owns CLIPBOARD with it and prints "stored:TEXT".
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
#include <vector>

#include "x11_selection_reply.h"

namespace {

struct Options {
    std::string app_class = "Helper";
    std::optional<std::string> primary;
    std::optional<std::string> copy;
    std::optional<std::string> grab;
    bool no_class = false;
    bool report_keys = false;
    bool report_requests = false;
    std::optional<std::string> icon;
    bool clipboard_manager = false;
    bool check_paste = false;
};

Display* display;
::Window window;
Atom utf8_string, targets, clipboard, paste_property, manager_property;
std::optional<std::string> stored;   // the clipboard manager's copy
std::optional<std::string> checked;  // the first read of a checked paste
Options options;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void answer_request(const XSelectionRequestEvent& request) {
    Atom property = None;
    const std::optional<std::string>& text = request.selection == XA_PRIMARY ? options.primary
                                             : options.clipboard_manager     ? stored
                                                                             : options.copy;
    if (text) {
        if (request.target == targets) {
            const Atom offered[] = {targets, utf8_string, XA_STRING};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 3);
            property = request.property;
        } else if (request.target == utf8_string || request.target == XA_STRING) {
            XChangeProperty(display, request.requestor, request.property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text->data()),
                            static_cast<int>(text->size()));
            property = request.property;
        }
    }
    send_selection_reply(display, request, property);
    if (options.report_requests) {
        char* name = XGetAtomName(display, request.selection);
        say(std::string("answered:") + name);
        XFree(name);
    }
}

void on_key(XKeyEvent& key) {
    const KeySym keysym = XLookupKeysym(&key, 0);
    if (options.report_keys) {
        std::string mods;
        if (key.state & ControlMask) mods += "Control+";
        if (key.state & ShiftMask) mods += "Shift+";
        const char* name = XKeysymToString(keysym);
        say("key:" + mods + (name != nullptr ? name : "?"));
    }
    if ((key.state & ControlMask) == 0) return;
    if (keysym == XK_c && options.copy) {
        XSetSelectionOwner(display, clipboard, window, key.time);
        say("copied");
    } else if (keysym == XK_v) {
        XConvertSelection(display, clipboard, utf8_string, paste_property, window, key.time);
    }
}

// The text a conversion left in `property` of our window (deleted as it is read); empty when
// the owner refused it.
std::string take_converted(const XSelectionEvent& event, Atom property) {
    std::string text;
    if (event.property == None) return text;
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                       &count, &remaining, &data);
    if (data != nullptr) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

void on_pasted(const XSelectionEvent& event) {
    const std::string text = take_converted(event, paste_property);
    if (!options.check_paste) return say("pasted:" + text);
    if (!checked) {
        checked = text;
        // The check between the two reads takes a moment, as a browser's paste checks do.
        usleep(30'000);
        XConvertSelection(display, clipboard, utf8_string, paste_property, window, CurrentTime);
        XFlush(display);
        return;
    }
    say(text == *checked ? "pasted:" + text : std::string("paste dropped"));
    checked.reset();
}

// _NET_WM_ICON: width, height, then the ARGB pixels of each picture in turn.
void set_icon(const std::string& spec) {
    std::vector<long> data;
    std::size_t at = 0;
    while (at < spec.size()) {
        std::size_t end = spec.find(',', at);
        if (end == std::string::npos) end = spec.size();
        const std::string item = spec.substr(at, end - at);
        const std::size_t colon = item.find(':');
        const long size = std::stol(item.substr(0, colon));
        const long rgb = std::stol(item.substr(colon + 1), nullptr, 16);
        data.push_back(size);
        data.push_back(size);
        data.insert(data.end(), static_cast<std::size_t>(size * size), 0xff000000L | rgb);
        at = end + 1;
    }
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
}

// The clipboard manager's side of a save: the owner asks for SAVE_TARGETS; the manager reads
// CLIPBOARD while the owner still runs, then owns it itself and answers the owner.
std::optional<XSelectionRequestEvent> pending_save;

void on_save_request(const XSelectionRequestEvent& request) {
    pending_save = request;
    XConvertSelection(display, clipboard, utf8_string, manager_property, window, CurrentTime);
    XFlush(display);
}

void on_manager_read(const XSelectionEvent& event) {
    const std::string text = take_converted(event, manager_property);
    stored = text;
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    say("stored:" + text);
    if (pending_save) {
        send_selection_reply(display, *pending_save, pending_save->property);
        pending_save.reset();
    }
    XFlush(display);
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
        else if (arg == "--no-class")
            options.no_class = true;
        else if (arg == "--report-keys")
            options.report_keys = true;
        else if (arg == "--report-requests")
            options.report_requests = true;
        else if (arg == "--icon" && i + 1 < argc)
            options.icon = argv[++i];
        else if (arg == "--check-paste")
            options.check_paste = true;
        else if (arg == "--clipboard-manager")
            options.clipboard_manager = true;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    const ::Window root = DefaultRootWindow(display);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    targets = XInternAtom(display, "TARGETS", False);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    paste_property = XInternAtom(display, "HELPER_PASTE", False);
    manager_property = XInternAtom(display, "HELPER_MANAGER", False);
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom save_targets = XInternAtom(display, "SAVE_TARGETS", False);

    window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0xffffff);
    if (options.clipboard_manager) {
        XSetSelectionOwner(display, manager, window, CurrentTime);
        XSync(display, False);
        say("ready");
        for (XEvent event;;) {
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const auto& request = event.xselectionrequest;
                if (request.selection == manager && request.target == save_targets) {
                    on_save_request(request);
                } else {
                    answer_request(request);
                }
            } else if (event.type == SelectionNotify) {
                on_manager_read(event.xselection);
            }
        }
    }
    XClassHint hint{};
    std::string name = "helper";
    hint.res_name = name.data();
    hint.res_class = options.app_class.data();
    if (!options.no_class) XSetClassHint(display, window, &hint);
    if (options.icon) set_icon(*options.icon);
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
