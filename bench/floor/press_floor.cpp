// The floor of a press of the show-app shortcut on X11: the least any program pays between the
// key going down and having the selected text in hand, with the capture's fixed waits. It grabs
// two keys with Super on the root window and, in its own event loop, answers
//   --read KEY   by reading PRIMARY (UTF8_STRING; a large one in the owner's pieces, INCR), then
//                waiting 10 ms;
//   --copy KEY   by the fallback copy: reading CLIPBOARD, sending Control+C through XTest once
//                no key is held, waiting 150 ms, reading CLIPBOARD again, owning CLIPBOARD with
//                the text read first, then waiting 10 ms.
// It knows nothing of windows, icons, threads or a page; bench/capture.mjs and
// bench/large_text.mjs press its keys interleaved with Velmora's shortcut, against the same
// source application. After each press it prints "captured MS BYTES", MS the wall-clock time in
// milliseconds since the Unix epoch (as the key presser prints it) and BYTES the size of the text
// read, and "ready" once its keys are grabbed; "error: ..." and status 1 when a key cannot be
// grabbed.
//
//   press_floor --read j --copy h
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "x11_selection_reply.h"

namespace {

using namespace std::chrono_literals;

Display* display = nullptr;
::Window receiver = 0;
Atom utf8_string, clipboard, targets, incr, property;
std::string owned_clipboard;  // what this program serves while it owns CLIPBOARD
bool error_seen = false;

int on_error(Display*, XErrorEvent*) {
    error_seen = true;
    return 0;
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void answer_request(const XSelectionRequestEvent& request) {
    Atom property = None;
    if (request.target == targets) {
        const Atom offered[] = {targets, utf8_string};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        property = request.property;
    } else if (request.target == utf8_string) {
        XChangeProperty(display, request.requestor, request.property, utf8_string, 8,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(owned_clipboard.data()),
                        static_cast<int>(owned_clipboard.size()));
        property = request.property;
    }
    send_selection_reply(display, request, property);
}

// Takes the whole property off the receiver window in one request: its bytes and type.
std::string take_property(Atom& type) {
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display, receiver, property, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        bytes.assign(reinterpret_cast<char*>(data), count * (format / 8));
    }
    if (data != nullptr) XFree(data);
    return bytes;
}

// The next event that `accept` takes, up to the deadline; meanwhile it answers requests for the
// clipboard it owns itself (the owner asked may be us).
template <class Accept>
bool next_event(XEvent& event, std::chrono::steady_clock::time_point deadline, Accept accept) {
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) answer_request(event.xselectionrequest);
            if (accept(event)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// The text of a selection as UTF8_STRING, empty when nobody owns it or it holds no text.
std::string read_selection(Atom selection) {
    XConvertSelection(display, selection, utf8_string, property, receiver, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!next_event(event, std::chrono::steady_clock::now() + 1s, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.selection == selection;
        })) {
        return {};
    }
    if (event.xselection.property == None) return {};
    Atom type = None;
    std::string text = take_property(type);
    if (type != incr) return text;
    // Each new value of the property is the next piece; an empty one ends the transfer.
    for (text.clear();;) {
        if (!next_event(event, std::chrono::steady_clock::now() + 1s, [](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.atom == property &&
                       e.xproperty.state == PropertyNewValue;
            })) {
            return {};
        }
        const std::string piece = take_property(type);
        if (piece.empty()) return text;
        text += piece;
    }
}

// A simulated keystroke mixes with keys the user still holds, so it waits for their release.
void send_control_c() {
    char keys[32];
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    for (;;) {
        XQueryKeymap(display, keys);
        bool any_down = false;
        for (char byte : keys) any_down = any_down || byte != 0;
        if (!any_down || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(5ms);
    }
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, c, True, CurrentTime);
    XTestFakeKeyEvent(display, c, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
}

std::string copy_via_clipboard() {
    const std::string saved = read_selection(clipboard);
    send_control_c();
    std::this_thread::sleep_for(150ms);
    std::string copied = read_selection(clipboard);
    owned_clipboard = saved;
    XSetSelectionOwner(display, clipboard, receiver, CurrentTime);
    XFlush(display);
    return copied == saved ? std::string() : copied;
}

std::optional<KeyCode> grab(const char* key) {
    const KeySym keysym = XStringToKeysym(key);
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0) return std::nullopt;
    for (unsigned int locks :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        XGrabKey(display, code, Mod4Mask | locks, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    }
    XSync(display, False);
    if (error_seen) return std::nullopt;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const char* read_key = nullptr;
    const char* copy_key = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--read") read_key = argv[i + 1];
        if (option == "--copy") copy_key = argv[i + 1];
    }
    if (read_key == nullptr || copy_key == nullptr) {
        std::fprintf(stderr, "usage: press_floor --read KEY --copy KEY\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::printf("error: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(on_error);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::printf("error: no XTest extension\n");
        return 1;
    }
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    targets = XInternAtom(display, "TARGETS", False);
    incr = XInternAtom(display, "INCR", False);
    property = XInternAtom(display, "PRESS_FLOOR_SELECTION", False);
    receiver = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, receiver, PropertyChangeMask);
    const auto read_code = grab(read_key);
    const auto copy_code = grab(copy_key);
    if (!read_code || !copy_code) {
        std::printf("error: cannot grab Super+%s and Super+%s\n", read_key, copy_key);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answer_request(event.xselectionrequest);
            continue;
        }
        if (event.type != KeyPress) continue;
        std::string text;
        if (event.xkey.keycode == *read_code) {
            text = read_selection(XA_PRIMARY);
        } else if (event.xkey.keycode == *copy_code) {
            text = copy_via_clipboard();
        } else {
            continue;
        }
        std::this_thread::sleep_for(10ms);
        std::printf("captured %.3f %zu\n", now_ms(), text.size());
        std::fflush(stdout);
    }
}
