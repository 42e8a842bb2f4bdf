#include "shell/gtk/x11_scripting.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib defines Status as a macro; below it means the shell's result type.
#undef Status
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "atspi_selection.hpp"
#include "base/utf8_encoding.h"
#include "x11_keys.hpp"
#include "x11_paste_keys.hpp"
#include "x11_windows.hpp"

namespace shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the owner of a selection has to answer, and how long the user may still hold keys
// before a simulated keystroke goes out anyway.
constexpr auto kSelectionTimeout = 1000ms;
constexpr auto kKeyReleaseTimeout = 1000ms;
// How long a window switch may take before the paste is given up.
constexpr auto kActivationTimeout = 1000ms;
// How long the frontmost program has to tell its selection to the accessibility service before
// PRIMARY answers instead: a program that hangs must not hold the capture.
constexpr auto kAccessibilityTimeout = 250ms;
// How often held keys and a window switch are looked at again: well below what a user notices,
// well above a busy loop.
constexpr auto kPollInterval = 5ms;
// Receivers of reads given up on, kept for their owners' late answers.
constexpr std::size_t kRetiredReceivers = 16;

class X11ScriptingService final : public ScriptingService {
  public:
    ~X11ScriptingService() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Status initialize(App&) override { return {}; }

    std::expected<std::string, std::string> frontmost_app_name() override {
        return with_display([&]() -> std::expected<std::string, std::string> {
            auto app = windows_->frontmost();
            return app ? app->hint.name : std::string();
        });
    }

    std::expected<FrontmostSelection, std::string> frontmost_app_and_selection() override {
        return with_display(
            [&]() -> std::expected<FrontmostSelection, std::string> { return probe(); });
    }

    Status copy() override {
        return with_display([&] { return send(copy_chord_for_front()); });
    }
    Status paste() override {
        return with_display([&] { return send(paste_chord_for_front()); });
    }
    std::expected<std::optional<Hotkey>, std::string> copy_chord() override {
        return with_display([&]() -> std::expected<std::optional<Hotkey>, std::string> {
            return copy_chord_for_front();
        });
    }
    std::expected<std::optional<Hotkey>, std::string> paste_chord() override {
        return with_display([&]() -> std::expected<std::optional<Hotkey>, std::string> {
            return paste_chord_for_front();
        });
    }
    std::expected<bool, std::string> paste_reads_primary() override {
        return with_display(
            [&]() -> std::expected<bool, std::string> { return paste_keys_for_front().primary; });
    }

    // A minimised window is still the application's, though not on screen.
    std::expected<bool, std::string> has_app(std::string_view name) override {
        return with_display([&]() -> std::expected<bool, std::string> {
            const auto named = [&](::Window window) {
                const auto hint = windows_->class_hint(window);
                return hint && hint->name == name;
            };
            if (std::ranges::any_of(windows_->stacked_applications(),
                                    [&](const x11::AppWindow& app) { return named(app.window); })) {
                return true;
            }
            const auto managed =
                windows_->items(windows_->root(), "_NET_CLIENT_LIST", XA_WINDOW, 1 << 16);
            return std::ranges::any_of(managed, [&](unsigned long window) {
                return named(static_cast<::Window>(window));
            });
        });
    }

    Status switch_to_previous_app() override {
        return with_display([&] { return switch_to_previous_window(); });
    }

    Status activate_app(std::string_view name) override {
        return with_display([&] { return activate(name); });
    }

  private:
    // One request at a time on the service's own connection, opened at the first.
    template <class Operation>
    [[nodiscard]] auto with_display(Operation operation) -> decltype(operation()) {
        std::lock_guard lock(mutex_);
        if (auto opened = open(); !opened) return std::unexpected(opened.error());
        return operation();
    }

    [[nodiscard]] Status open() {
        if (display_ != nullptr) return {};
        display_ = x11::open_service_display();
        if (display_ == nullptr) return std::unexpected(std::string("Cannot open the X display."));
        windows_.emplace(display_);
        receiver_ = new_receiver();
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        has_xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor);
        return {};
    }

    Atom atom(const char* name) { return windows_->atom(name); }

    // The window that selections are converted to.
    ::Window new_receiver() {
        const ::Window window =
            XCreateSimpleWindow(display_, windows_->root(), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window, PropertyChangeMask);
        return window;
    }

    // A read given up on leaves a request that its owner may still answer, into the receiver's
    // property and with an event to it. Later reads go to a new receiver, so that such a late
    // answer is never taken for theirs. The old one stays for a while: an owner answering a
    // window that is gone gets an error that some programs do not survive.
    void retire_receiver() {
        XSelectInput(display_, receiver_, NoEventMask);
        retired_receivers_.push_back(receiver_);
        if (retired_receivers_.size() > kRetiredReceivers) {
            XDestroyWindow(display_, retired_receivers_.front());
            retired_receivers_.pop_front();
        }
        receiver_ = new_receiver();
    }

    // No application in front (nothing focused, a window manager's frame, a window without a
    // class, one that closed meanwhile) gives empty fields throughout.
    [[nodiscard]] FrontmostSelection probe() {
        const auto app = windows_->frontmost();
        if (!app) return {};
        const auto pid = windows_->pid_of(app->window);
        std::optional<std::uint32_t> process_id;
        if (pid && *pid <= std::numeric_limits<std::uint32_t>::max()) {
            process_id = static_cast<std::uint32_t>(*pid);
        }
        return {app->hint.name, selection_of(*app, pid), process_id};
    }

    // What the program tells the accessibility service is selected now, where it tells: some
    // programs (Qt's) go on owning PRIMARY after the highlight is gone. A terminal keeps PRIMARY,
    // its last selection, which is what its users expect. PRIMARY is the frontmost application's
    // selected text only when that application owns it: text selected earlier in another window
    // must not be credited to (and pasted into) this one.
    std::string selection_of(const x11::AppWindow& app, std::optional<unsigned long> pid) {
        if (pid && *pid <= std::numeric_limits<std::uint32_t>::max() &&
            !x11::is_terminal(app.hint)) {
            auto told = accessible_selections_.selected_text(static_cast<std::uint32_t>(*pid),
                                                             kAccessibilityTimeout);
            if (told) return std::move(*told);
        }
        const Atom primary = XA_PRIMARY;
        const ::Window owner = XGetSelectionOwner(display_, primary);
        if (owner == None) return {};
        const bool same_client = x11::same_client(display_, owner, app.window);
        const bool same_process = pid && windows_->pid_of(owner) == pid;
        if (!same_client && !same_process) return {};
        return read_selection(primary);
    }

    // A terminal takes Control+C as an interrupt for the program running in it; its selection is
    // PRIMARY, which the probe has read already, so it gets no simulated copy at all.
    std::optional<Hotkey> copy_chord_for_front() {
        const auto app = windows_->frontmost();
        if (app && x11::is_terminal(app->hint)) return std::nullopt;
        return Hotkey{Modifiers(Modifier::control), "KeyC"};
    }

    // Nothing in front gets what an ordinary program takes.
    x11::PasteKeys paste_keys_for_front() {
        const auto app = windows_->frontmost();
        if (!app) return x11::paste_keys_for({}, false);
        return x11::paste_keys_for(app->hint, x11::is_terminal(app->hint));
    }
    std::optional<Hotkey> paste_chord_for_front() { return paste_keys_for_front().keys; }

    [[nodiscard]] Status send(const std::optional<Hotkey>& chord) {
        if (!chord) return {};
        std::vector<KeySym> keys;
        for (auto [modifier, keysym] :
             {std::pair{Modifier::control, XK_Control_L}, std::pair{Modifier::shift, XK_Shift_L},
              std::pair{Modifier::alt, XK_Alt_L}, std::pair{Modifier::super, XK_Super_L}}) {
            if (chord->modifiers.has(modifier)) keys.push_back(keysym);
        }
        const auto key = keysym_for_code(chord->code);
        if (!key) return std::unexpected("The key " + chord->code + " has no X11 key symbol.");
        keys.push_back(*key);
        return keystroke(keys);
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

    // Takes the property off the receiver window: its bytes and type. All of it is asked for at
    // once, since every request is a round trip to the server while the owner may be sending a
    // large text in one piece.
    std::optional<std::string> take_property(Atom property, Atom& type) {
        // In 32-bit units: far more than any selection holds, well within Xlib's reply sizes.
        constexpr long kWholeProperty = 1L << 26;
        std::string bytes;
        long offset = 0;
        for (;;) {
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, receiver_, property, offset, kWholeProperty, False,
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
            if (!wait_for_event(SelectionNotify, event, Clock::now() + kSelectionTimeout)) {
                retire_receiver();
                return {};
            }
            if (event.xselection.property == None) continue;
            Atom type = None;
            auto bytes = take_property(property, type);
            if (!bytes) return {};
            if (type == incr) bytes = take_incremental(property);
            if (!bytes) {
                retire_receiver();
                return {};
            }
            if (target == XA_STRING) return velmora::latin1_to_utf8(*bytes);
            return std::move(*bytes);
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
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    // Presses the keys in order, then releases them in reverse: the modifiers first, the key last.
    [[nodiscard]] Status keystroke(const std::vector<KeySym>& keys) {
        if (!has_xtest_) return std::unexpected(std::string("The XTest extension is missing."));
        std::vector<KeyCode> codes;
        for (KeySym keysym : keys) codes.push_back(XKeysymToKeycode(display_, keysym));
        if (std::ranges::find(codes, KeyCode{0}) != codes.end()) {
            return std::unexpected(std::string("The keyboard lacks the keys to send."));
        }
        wait_for_keys_released();
        for (KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
            XTestFakeKeyEvent(display_, *code, False, CurrentTime);
        }
        XSync(display_, False);
        return {};
    }

    // Like "System Events", a name that matches no process is not reported to the caller.
    [[nodiscard]] Status activate(std::string_view name) {
        const auto windows = windows_->stacked_applications();
        const auto found = std::ranges::find(windows | std::views::reverse, name,
                                             [](const x11::AppWindow& w) { return w.hint.name; });
        if (found != std::ranges::end(windows | std::views::reverse)) {
            windows_->activate(found->window);
        }
        return {};
    }

    // The window that was in front before ours, found in the stacking order rather than by a
    // simulated Alt+Tab, whose instant key events a window manager may drop while it switches.
    // Pasting goes on only once that window is in front.
    [[nodiscard]] Status switch_to_previous_window() {
        const auto own_pid = static_cast<unsigned long>(::getpid());
        std::optional<x11::AppWindow> target;
        for (const auto& app : windows_->stacked_applications() | std::views::reverse) {
            if (windows_->pid_of(app.window) == own_pid) continue;
            target = app;
            break;
        }
        if (!target) return std::unexpected(std::string("No other window to switch to."));
        windows_->activate(target->window);
        const auto deadline = Clock::now() + kActivationTimeout;
        for (;;) {
            const auto front = windows_->frontmost();
            if (front && front->window == target->window) return {};
            if (Clock::now() > deadline) {
                return std::unexpected("The window of " + target->hint.name +
                                       " did not come to the front.");
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    std::mutex mutex_;
    Display* display_ = nullptr;
    std::optional<x11::WindowQueries> windows_;
    ::Window receiver_ = 0;
    std::deque<::Window> retired_receivers_;
    bool has_xtest_ = false;
    atspi::SelectionReader accessible_selections_;
};

}  // namespace

std::shared_ptr<ScriptingService> make_scripting() {
    return std::make_shared<X11ScriptingService>();
}

}  // namespace shell::gtk
