// Presses key combinations through XTest for benchmarks, from one long-lived process, so that a
// measured press costs no process start-up. Reads one combination a line from standard input, key
// names joined by "+" with the key itself last ("super+k"; modifiers super, ctrl, alt, shift,
// other names as X key symbols), presses the modifiers, then the key, releases all of them, and
// prints "pressed MS": the wall-clock time in milliseconds since the Unix epoch taken just before
// the key itself went to the server. Prints "ready" once connected and "error: ..." for a line it
// cannot press; it ends at the end of its input.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

namespace {

std::optional<KeyCode> keycode_of(Display* display, const std::string& name) {
    static const std::pair<const char*, const char*> modifiers[] = {
        {"super", "Super_L"}, {"ctrl", "Control_L"}, {"alt", "Alt_L"}, {"shift", "Shift_L"}};
    std::string symbol = name;
    for (const auto& [alias, keysym_name] : modifiers) {
        if (name == alias) symbol = keysym_name;
    }
    const KeySym keysym = XStringToKeysym(symbol.c_str());
    if (keysym == NoSymbol) return std::nullopt;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return std::nullopt;
    return code;
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return 3;
    say("ready");

    for (std::string line; std::getline(std::cin, line);) {
        std::vector<KeyCode> codes;
        std::string unknown;
        for (auto part : std::views::split(line, '+')) {
            const std::string name(part.begin(), part.end());
            if (auto code = keycode_of(display, name)) {
                codes.push_back(*code);
            } else {
                unknown = name;
            }
        }
        if (!unknown.empty() || codes.empty()) {
            say("error: no key " + (unknown.empty() ? line : unknown));
            continue;
        }
        for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
            XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
        }
        XSync(display, False);
        const double pressed_at = now_ms();
        XTestFakeKeyEvent(display, codes.back(), True, CurrentTime);
        XFlush(display);
        for (KeyCode code : std::views::reverse(codes)) {
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        }
        XSync(display, False);
        char text[64];
        std::snprintf(text, sizeof text, "pressed %.3f", pressed_at);
        say(text);
    }
    XCloseDisplay(display);
    return 0;
}
