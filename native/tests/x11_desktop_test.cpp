// The X11 hot keys and scripting service against a real X server: each run starts its own Xvfb,
// bare (no window manager: the services fall back to the input focus) or, with the argument
// --with-window-manager, managed by openbox as on a user's desktop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/drop_result.h"
#include "child_process.h"
#include "desktop_commands.h"
#include "macos.h"
#include "main_loop_app.h"
#include "shell/app.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/x11_app_icons.hpp"
#include "shell/gtk/x11_global_shortcuts.hpp"
#include "shell/gtk/x11_scripting.hpp"
#include "wait_until.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using test_support::Child;
using test_support::MainLoopApp;
using velmora::drop_result;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool g_with_window_manager = false;

bool window_manager_running() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool running =
        check != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &remaining, &data) == Success &&
        count == 1;
    if (data != nullptr) XFree(data);
    XCloseDisplay(display);
    return running;
}

// Names the session's accessibility bus on the display, as the bus's launcher does on a user's
// desktop: a Qt program started while the bus runs already finds it only there.
void name_accessibility_bus_on_display() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr) return;
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(session);
    if (reply == nullptr) return;
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    Display* display = XOpenDisplay(nullptr);
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False),
                    XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(address),
                    static_cast<int>(std::strlen(address)));
    XCloseDisplay(display);
    g_variant_unref(reply);
}

// A private X server for the whole run, so that grabs and focus changes touch no other test.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // On a loaded machine a start now and then loses its display or its window manager to a
        // neighbour starting at the same moment; a fresh start settles it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (start()) return;
            manager_.reset();
            server_.reset();
        }
        FAIL() << "no X server" << (g_with_window_manager ? " with openbox" : "") << " started";
    }

    bool start() {
        // A server that resets when its last client leaves would lose the accessibility bus's
        // name on it.
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                     "1280x800x24", "-nolisten", "tcp", "-noreset"});
        auto number = server_->line(10s);
        if (!number) return false;
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        name_accessibility_bus_on_display();
        if (!g_with_window_manager) return true;
        manager_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox"});
        const auto deadline = Clock::now() + 20s;
        while (!window_manager_running()) {
            if (Clock::now() > deadline || manager_->ended()) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    void TearDown() override {
        manager_.reset();
        server_.reset();
    }

  private:
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> manager_;
};

// The plug-ins' application handle, answering on the test thread's main loop.
std::shared_ptr<MainLoopApp> loop_app(shell::Plugins plugins) {
    auto app = std::make_shared<MainLoopApp>(std::move(plugins));
    if (auto ready = app->start(); !ready) ADD_FAILURE() << ready.error();
    return app;
}

// Runs the main loop until `done` holds or the limit passes.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Presses keys as a user would, through XTest on a connection of its own.
class Keyboard {
  public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard() { XCloseDisplay(display_); }
    void chord(std::initializer_list<KeySym> keys) {
        for (KeySym key : keys) send(key, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send(*it, false);
        XSync(display_, False);
    }
    void tap(KeySym key) { chord({key}); }
    // Keys by their position (X key codes), whatever the layout puts on them.
    void chord_codes(std::initializer_list<KeyCode> codes) {
        for (KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) {
            XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        }
        XSync(display_, False);
    }
    KeyCode code_of(KeySym key) { return XKeysymToKeycode(display_, key); }

  private:
    void send(KeySym key, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False,
                          CurrentTime);
    }
    Display* display_;
};

shell::Plugins plugins_with(std::shared_ptr<shell::GlobalShortcuts> shortcuts) {
    shell::Plugins plugins;
    plugins.global_shortcuts = std::move(shortcuts);
    return plugins;
}

std::string helper_path() { return VELMORA_X11_TEST_CLIENT; }

class X11DesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

struct Event {
    shell::Hotkey hotkey;
    shell::KeyState state;
};

TEST_F(X11DesktopTest, GrabbedShortcutDeliversPressAndReleaseOnTheMainLoop) {
    auto shortcuts = shell::gtk::make_global_shortcuts();
    std::vector<Event> events;
    std::thread::id handler_thread;
    shortcuts->set_handler([&](shell::App&, const shell::Hotkey& hotkey, shell::KeyState state) {
        events.push_back({hotkey, state});
        handler_thread = std::this_thread::get_id();
    });
    auto app = loop_app(plugins_with(shortcuts));
    const shell::Hotkey super_k{shell::Modifiers(shell::Modifier::super), "KeyK"};

    // Registration from another thread waits for the main loop to carry it out.
    std::optional<shell::Status> outcome;
    std::thread caller([&] { outcome = shortcuts->register_hotkey(super_k); });
    ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }));
    caller.join();
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_TRUE(shortcuts->is_registered(super_k));

    Keyboard keyboard;
    keyboard.chord({XK_Super_L, XK_k});
    ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].hotkey, super_k);
    EXPECT_EQ(events[0].state, shell::KeyState::pressed);
    EXPECT_EQ(events[1].state, shell::KeyState::released);
    EXPECT_EQ(handler_thread, std::this_thread::get_id());

    // With NumLock on, the lock variant of the grab takes the press.
    keyboard.tap(XK_Num_Lock);
    keyboard.chord({XK_Super_L, XK_k});
    keyboard.tap(XK_Num_Lock);
    ASSERT_TRUE(pump_until([&] { return events.size() == 4; }));
    EXPECT_EQ(events[2].state, shell::KeyState::pressed);

    ASSERT_TRUE(shortcuts->unregister_hotkey(super_k));
    EXPECT_FALSE(shortcuts->is_registered(super_k));
    // Released: another client can take the combination now.
    Child other({helper_path(), "--class", "Other", "--grab", "k"});
    EXPECT_EQ(other.line(), "ready");
}

TEST_F(X11DesktopTest, AHandlerMayAskAndChangeTheShortcutTableItIsCalledFrom) {
    auto shortcuts = shell::gtk::make_global_shortcuts();
    const shell::Hotkey super_j{shell::Modifiers(shell::Modifier::super), "KeyJ"};
    std::vector<std::string> seen;
    shortcuts->set_handler([&](shell::App&, const shell::Hotkey& hotkey, shell::KeyState state) {
        if (state != shell::KeyState::pressed) return;
        seen.push_back(shortcuts->is_registered(hotkey) ? "registered" : "unknown");
        seen.push_back(shortcuts->unregister_hotkey(hotkey) ? "unregistered" : "kept");
    });
    auto app = loop_app(plugins_with(shortcuts));
    ASSERT_TRUE(shortcuts->register_hotkey(super_j));

    Keyboard().chord({XK_Super_L, XK_j});
    ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"registered", "unregistered"}));
    EXPECT_FALSE(shortcuts->is_registered(super_j));
}

TEST_F(X11DesktopTest, CombinationHeldByAnotherClientIsRefusedWithAText) {
    Child other({helper_path(), "--class", "Other", "--grab", "k"});
    ASSERT_EQ(other.line(), "ready");
    auto shortcuts = shell::gtk::make_global_shortcuts();
    auto app = loop_app(plugins_with(shortcuts));
    auto refused = shortcuts->register_hotkey({shell::Modifiers(shell::Modifier::super), "KeyK"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Super+KeyK is already taken by another application.");
    EXPECT_TRUE(
        shortcuts->register_hotkey({shell::Modifier::super | shell::Modifier::shift, "KeyK"}));
    auto unknown = shortcuts->register_hotkey({shell::Modifiers(shell::Modifier::super), "Fn"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "The key Fn has no X11 key symbol.");
}

std::shared_ptr<shell::ScriptingService> make_service() { return shell::gtk::make_scripting(); }

// The frontmost application's name once it is `expected`, or the last one seen: the window
// manager may take a moment to make a new window the active one.
std::string frontmost_name_once_it_is(shell::ScriptingService& service,
                                      const std::string& expected) {
    std::string name;
    const auto deadline = Clock::now() + 15s;
    while (name != expected && Clock::now() < deadline) {
        name = velmora::get_frontmost_app_name(service);
    }
    return name;
}

TEST_F(X11DesktopTest, ScriptsAreAnsweredFromTheFocusedWindowAndThePrimarySelection) {
    Child scribe({helper_path(), "--class", "Scribe", "--primary", "picked | text\nline two",
                  "--copy", "copied text"});
    ASSERT_EQ(scribe.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Scribe"), "Scribe");
    auto probe = service->frontmost_app_and_selection();
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe, (shell::FrontmostSelection{"Scribe", "picked | text\nline two",
                                                 static_cast<std::uint32_t>(scribe.pid())}));

    ASSERT_TRUE(service->copy());
    EXPECT_EQ(scribe.line(), "copied");
    ASSERT_TRUE(service->paste());
    EXPECT_EQ(scribe.line(), "pasted:copied text");
}

TEST_F(X11DesktopTest, ProbeOfAnApplicationWithoutSelectionGivesItsNameAndAnEmptySelection) {
    Child quiet({helper_path(), "--class", "Quiet", "--copy", "copied text"});
    ASSERT_EQ(quiet.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Quiet"), "Quiet");
    auto probe = service->frontmost_app_and_selection();
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe,
              (shell::FrontmostSelection{"Quiet", "", static_cast<std::uint32_t>(quiet.pid())}));
}

TEST_F(X11DesktopTest, ActivationBringsTheNamedApplicationToTheFront) {
    Child first({helper_path(), "--class", R"(First "One" \ A)"});
    ASSERT_EQ(first.line(), "ready");
    Child second({helper_path(), "--class", "Second"});
    ASSERT_EQ(second.line(), "ready");
    auto service = make_service();
    auto front = [&] { return velmora::get_frontmost_app_name(*service); };
    auto wait_for_front = [&](const std::string& expected) {
        const auto deadline = Clock::now() + 15s;
        std::string name;
        while ((name = front()) != expected && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return name;
    };
    ASSERT_EQ(wait_for_front("Second"), "Second");
    ASSERT_TRUE(service->activate_app(R"(First "One" \ A)"));
    EXPECT_EQ(wait_for_front(R"(First "One" \ A)"), R"(First "One" \ A)");
    // A name that matches no window is not an error, as with "System Events".
    EXPECT_TRUE(service->activate_app("Nobody"));
}

// Lines of a child up to the first one that starts with `last` (included); empty when it never
// came.
std::vector<std::string> lines_until(Child& child, const std::string& last) {
    std::vector<std::string> lines;
    while (auto line = child.line()) {
        lines.push_back(*line);
        if (line->starts_with(last)) return lines;
    }
    return {};
}

TEST_F(X11DesktopTest, ATerminalGetsNoInterruptFromTheCopyAndPastesWithItsOwnKeys) {
    struct Case {
        const char* app_class;
        shell::Hotkey paste_keys;
        const char* paste_seen;
    };
    const Case cases[] = {
        {"XTerm", {shell::Modifiers(shell::Modifier::shift), "Insert"}, "key:Shift+Insert"},
        {"Lxterminal",
         {shell::Modifier::control | shell::Modifier::shift, "KeyV"},
         "key:Control+Shift+v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app_class);
        Child terminal({helper_path(), "--class", c.app_class, "--report-keys"});
        ASSERT_EQ(terminal.line(), "ready");
        auto service = make_service();
        ASSERT_EQ(frontmost_name_once_it_is(*service, c.app_class), c.app_class);
        EXPECT_EQ(service->copy_chord(), std::nullopt);
        EXPECT_EQ(service->paste_chord(), c.paste_keys);
        ASSERT_TRUE(service->copy());
        ASSERT_TRUE(service->paste());
        const auto keys = lines_until(terminal, c.paste_seen);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(std::ranges::count(keys, "key:Control+c"), 0) << "the job got an interrupt";
    }
}

TEST_F(X11DesktopTest, APrimarySelectionOwnedByAnotherApplicationIsNoSelectionOfTheFrontOne) {
    Child owner({helper_path(), "--class", "AppA", "--primary", "text selected in A"});
    ASSERT_EQ(owner.line(), "ready");
    Child front({helper_path(), "--class", "AppB"});
    ASSERT_EQ(front.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "AppB"), "AppB");
    auto probe = service->frontmost_app_and_selection();
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe,
              (shell::FrontmostSelection{"AppB", "", static_cast<std::uint32_t>(front.pid())}));
}

// The window that has the input focus, seen from a connection of the test's own.
::Window focused_window(Display* display) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

bool client_list_has(Display* display, ::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        auto* windows = reinterpret_cast<unsigned long*>(data);
        found = std::find(windows, windows + count, window) != windows + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

TEST_F(X11DesktopTest, AHiddenWindowThatTheWindowManagerStillNamesActiveIsNotInFront) {
    Child hidden({helper_path(), "--class", "Velmora"});
    ASSERT_EQ(hidden.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Velmora"), "Velmora");
    Display* display = XOpenDisplay(nullptr);
    const ::Window window = focused_window(display);
    XUnmapWindow(display, window);
    XSync(display, False);
    // Once the window manager has let go of it, the hint is left naming it, as after a hide with
    // nothing else to take the focus.
    const auto deadline = Clock::now() + 5s;
    while (g_with_window_manager && client_list_has(display, window) && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    const unsigned long stale = window;
    XChangeProperty(display, DefaultRootWindow(display),
                    XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&stale), 1);
    XSync(display, False);
    EXPECT_EQ(velmora::get_frontmost_app_name(*service), "");
    // Without a window manager nobody else clears the hint, and window ids are used again.
    XDeleteProperty(display, DefaultRootWindow(display),
                    XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
    XCloseDisplay(display);
}

TEST_F(X11DesktopTest, AWindowWithoutAClassGivesAnEmptyNameNotTheSeparators) {
    Child nameless({helper_path(), "--no-class", "--primary", "unclaimed"});
    ASSERT_EQ(nameless.line(), "ready");
    Display* display = XOpenDisplay(nullptr);
    const auto deadline = Clock::now() + 15s;
    auto focused_pid = [&]() -> long {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(display, focused_window(display),
                               XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &remaining, &data) == Success &&
            count == 1) {
            pid = *reinterpret_cast<long*>(data);
        }
        if (data != nullptr) XFree(data);
        return pid;
    };
    while (focused_pid() != nameless.pid() && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    XCloseDisplay(display);
    auto service = make_service();
    EXPECT_EQ(velmora::get_frontmost_app_and_selection(*service),
              (velmora::FrontmostSelection{"", "", std::nullopt}));
}

shell::Plugins desktop_plugins(std::shared_ptr<shell::ScriptingService> scripting) {
    shell::Plugins plugins;
    plugins.pasteboard = shell::gtk::make_pasteboard();
    plugins.scripting = std::move(scripting);
    return plugins;
}

// Runs `work` on a thread of its own while the main loop answers the pasteboard's requests.
template <class Work>
auto on_worker(Work work, std::chrono::milliseconds limit = 20000ms) {
    std::optional<decltype(work())> result;
    std::mutex mutex;
    std::thread worker([&] {
        auto value = work();
        std::lock_guard lock(mutex);
        result = std::move(value);
    });
    pump_until(
        [&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        },
        limit);
    worker.join();
    return *result;
}

TEST_F(X11DesktopTest, AClipboardOwnerThatNeverAnswersCountsAsNoTextWithinItsLimit) {
    Child stuck({helper_path(), "--class", "Stuck", "--copy", "held text"});
    ASSERT_EQ(stuck.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Stuck"), "Stuck");
    Keyboard().chord({XK_Control_L, XK_c});
    ASSERT_EQ(stuck.line(), "copied");
    ::kill(stuck.pid(), SIGSTOP);
    auto app = loop_app(desktop_plugins(service));
    const auto started = Clock::now();
    const std::string text = on_worker([&] { return velmora::copy_selection_via_clipboard(*app); });
    const auto took = Clock::now() - started;
    ::kill(stuck.pid(), SIGCONT);
    EXPECT_EQ(text, "");
    // Two reads of about a second each, not the owner's silence.
    EXPECT_LT(took, 5s);
}

TEST_F(X11DesktopTest, TwoFallbackCopiesCloseTogetherBothCopyAndLeaveTheUsersClipboard) {
    Child scribe({helper_path(), "--class", "Scribe", "--copy", "xyz"});
    ASSERT_EQ(scribe.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Scribe"), "Scribe");
    auto app = loop_app(desktop_plugins(service));
    ASSERT_TRUE(app->pasteboard().write_text("abc"));
    auto results = on_worker([&] {
        std::string first, second;
        std::thread early([&] { first = velmora::copy_selection_via_clipboard(*app); });
        // The second begins once the first one's keys have reached the application, while the
        // first waits for the clipboard to change or is putting the user's text back.
        const bool first_copied = scribe.line() == "copied";
        second = velmora::copy_selection_via_clipboard(*app);
        early.join();
        return std::tuple{first_copied, first, second};
    });
    EXPECT_EQ(results, (std::tuple<bool, std::string, std::string>{true, "xyz", "xyz"}));
    auto after = on_worker([&] { return app->pasteboard().read_text(); });
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, "abc");
}

// Runs xdotool with `args`; true once it has ended.
bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    Child tool(std::move(args));
    return velmora::testing::wait_until([&] { return tool.ended(); });
}

// The selection the probe gives once it is `expected`, or the last one seen: the editor takes a
// moment to act on the keys it was sent.
std::string selection_once_it_is(shell::ScriptingService& service, const std::string& expected) {
    std::string text;
    const auto deadline = Clock::now() + 10s;
    do {
        text = velmora::get_frontmost_app_and_selection(service).selected_text;
    } while (text != expected && Clock::now() < deadline);
    return text;
}

// Whether process `pid` has come to a stop (a signal takes its moment to arrive).
bool stops(pid_t pid) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        gchar* stat = nullptr;
        if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/stat").c_str(), &stat, nullptr,
                                 nullptr)) {
            return false;
        }
        // The state follows the command name, which is in parentheses.
        const std::string line = stat;
        g_free(stat);
        const auto end = line.rfind(')');
        if (end != std::string::npos && line.compare(end + 1, 3, " T ") == 0) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST_F(X11DesktopTest, AnAnswerThatCameTooLateIsNotTheSelectionOfTheNextProbe) {
    Child slow({helper_path(), "--class", "Slow", "--primary", "stale text", "--report-requests"});
    ASSERT_EQ(slow.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Slow"), "Slow");
    ::kill(slow.pid(), SIGSTOP);
    ASSERT_TRUE(stops(slow.pid()));
    EXPECT_EQ(velmora::get_frontmost_app_and_selection(*service).selected_text, "");
    // Woken up, the owner answers the request it was sent while it was stopped.
    ::kill(slow.pid(), SIGCONT);
    ASSERT_EQ(slow.line(), "answered:PRIMARY");

    Child fresh({helper_path(), "--class", "Fresh", "--primary", "fresh text"});
    ASSERT_EQ(fresh.line(), "ready");
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Fresh"), "Fresh");
    EXPECT_EQ(velmora::get_frontmost_app_and_selection(*service).selected_text, "fresh text");
}

// Editors users run, each with a document of its own in a HOME of its own. A Qt program tells the
// accessibility service what it shows only when asked to, as desktops run it; and it goes on
// owning PRIMARY after its highlight is gone.
struct Editor {
    std::string app_class;
    std::vector<std::string> command;
};

TEST_F(X11DesktopTest, AnEditorsClearedSelectionIsNotCapturedAndItsLiveOneIsExactly) {
    char base[] = "/tmp/velmora-editor-test-XXXXXX";
    const std::string home = ::mkdtemp(base);
    const std::string document = home + "/lines.txt";
    ASSERT_TRUE(
        g_file_set_contents(document.c_str(), "line one\nline two\nline three\n", -1, nullptr));
    const std::vector<std::string> own_home = {"/usr/bin/env", "HOME=" + home,
                                               "XDG_CONFIG_HOME=" + home + "/config",
                                               "XDG_CACHE_HOME=" + home + "/cache"};
    const Editor editors[] = {
        {"Mousepad", {"/usr/bin/mousepad", "--disable-server", document}},
        {"FeatherPad",
         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/featherpad", "--standalone", document}},
    };
    for (const Editor& editor : editors) {
        SCOPED_TRACE(editor.app_class);
        // A service of its own: a late answer of the hung editor below reaches only its
        // connection.
        auto service = make_service();
        auto app = loop_app(desktop_plugins(service));
        std::vector<std::string> command = own_home;
        command.insert(command.end(), editor.command.begin(), editor.command.end());
        Child running(command);
        // Without a window manager nothing gives a new window the focus.
        const auto deadline = Clock::now() + 20s;
        while (velmora::get_frontmost_app_name(*service) != editor.app_class &&
               Clock::now() < deadline) {
            ASSERT_TRUE(service->activate_app(editor.app_class));
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(velmora::get_frontmost_app_name(*service), editor.app_class);

        ASSERT_TRUE(xdotool({"key", "ctrl+Home", "shift+End"}));
        EXPECT_EQ(selection_once_it_is(*service, "line one"), "line one");

        // The caret moves on to line three: nothing is selected any more, and the fallback copy
        // finds nothing to copy either.
        ASSERT_TRUE(xdotool({"key", "Down", "Down"}));
        EXPECT_EQ(selection_once_it_is(*service, ""), "");
        ASSERT_TRUE(app->pasteboard().write_text("the user's clipboard"));
        EXPECT_EQ(on_worker([&] { return velmora::copy_selection_via_clipboard(*app); }), "");

        ASSERT_TRUE(xdotool({"key", "Home", "shift+End"}));
        EXPECT_EQ(selection_once_it_is(*service, "line three"), "line three");

        // An editor that hangs holds the capture only as long as the time limits of the
        // questions put to it.
        ::kill(running.pid(), SIGSTOP);
        ASSERT_TRUE(stops(running.pid()));
        const auto asked = Clock::now();
        const std::string hung = velmora::get_frontmost_app_and_selection(*service).selected_text;
        const auto took = Clock::now() - asked;
        ::kill(running.pid(), SIGCONT);
        EXPECT_EQ(hung, "");
        EXPECT_LT(took, 5s);
    }
    std::filesystem::remove_all(home);
}

TEST_F(X11DesktopTest, InsertWithoutANameReachesTheWindowInFrontBeforeOursOrFailsClearly) {
    auto older =
        std::make_unique<Child>(std::vector<std::string>{helper_path(), "--class", "Older"});
    ASSERT_EQ(older->line(), "ready");
    auto scribe =
        std::make_unique<Child>(std::vector<std::string>{helper_path(), "--class", "Scribe"});
    ASSERT_EQ(scribe->line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Scribe"), "Scribe");

    // Our own window comes to the front and is hidden again, as when Insert is pressed.
    GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(own), "Own window");
    gtk_widget_show_all(own);
    gtk_window_present(GTK_WINDOW(own));
    ASSERT_TRUE(pump_until([&] {
        const std::string name = velmora::get_frontmost_app_name(*service);
        return !name.empty() && name != "Scribe";
    }));
    gtk_widget_hide(own);
    gdk_display_sync(gdk_display_get_default());

    auto app = loop_app(desktop_plugins(service));
    auto pasted = on_worker([&] { return velmora::paste_to_app(*app, "answer", ""); });
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(scribe->line(), "pasted:answer");

    scribe.reset();
    older.reset();
    ASSERT_TRUE(pump_until([&] { return velmora::get_frontmost_app_name(*service).empty(); }));
    ASSERT_TRUE(app->pasteboard().write_text("user text"));
    auto nowhere = on_worker([&] { return velmora::paste_to_app(*app, "answer", ""); });
    ASSERT_FALSE(nowhere) << velmora::get_frontmost_app_name(*service);
    EXPECT_EQ(nowhere.error(), "Failed to switch app: No other window to switch to.");
    // The answer that went nowhere does not stay in place of the user's text.
    auto clipboard = on_worker([&] { return app->pasteboard().read_text(); });
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(*clipboard, "user text");
    gtk_widget_destroy(own);
}

TEST_F(X11DesktopTest, EachProgramGetsItsPasteKeysAndThePrimarySelectionOnlyWhereTheyReadIt) {
    struct Case {
        const char* app_class;
        std::optional<shell::Hotkey> paste_keys;
        bool reads_primary;
    };
    const Case cases[] = {
        {"Mousepad", shell::Hotkey{shell::Modifiers(shell::Modifier::control), "KeyV"}, false},
        {"XTerm", shell::Hotkey{shell::Modifiers(shell::Modifier::shift), "Insert"}, true},
        {"Emacs", shell::Hotkey{shell::Modifiers(shell::Modifier::shift), "Insert"}, false},
        {"Gvim", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app_class);
        Child program({helper_path(), "--class", c.app_class});
        ASSERT_EQ(program.line(), "ready");
        auto service = make_service();
        ASSERT_EQ(frontmost_name_once_it_is(*service, c.app_class), c.app_class);
        const auto keys = service->paste_chord();
        ASSERT_TRUE(keys) << keys.error();
        EXPECT_EQ(*keys, c.paste_keys);
        EXPECT_EQ(service->paste_reads_primary(), c.reads_primary);
        EXPECT_EQ(service->has_app(c.app_class), true);
        EXPECT_EQ(service->has_app("Nobody"), false);
    }
}

// A clipboard manager reading the answer must not pass for the paste having taken it.
TEST_F(X11DesktopTest, OnlyTheApplicationInFrontAskingForTheTextCountsAsTakingIt) {
    Child scribe({helper_path(), "--class", "Scribe"});
    ASSERT_EQ(scribe.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Scribe"), "Scribe");
    auto app = loop_app(desktop_plugins(service));
    ASSERT_TRUE(app->pasteboard().write_text("answer"));
    const auto seen = app->pasteboard().takes();
    ASSERT_TRUE(seen) << seen.error();

    Child reader({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
    ASSERT_TRUE(pump_until([&] { return reader.ended(); }));
    EXPECT_EQ(app->pasteboard().takes(), *seen);

    ASSERT_TRUE(service->paste());
    EXPECT_TRUE(pump_until([&] { return app->pasteboard().takes().value_or(0) > *seen; }));
    EXPECT_EQ(scribe.line(), "pasted:answer");
}

// Chromium reads the text to check a paste, then again to make it, and drops the paste when the
// clipboard changed in between: the text is taken only once the program has stopped asking.
TEST_F(X11DesktopTest, ATakeIsOverOnlyOnceTheProgramInFrontHasStoppedAsking) {
    Child browser({helper_path(), "--class", "Browser", "--check-paste"});
    ASSERT_EQ(browser.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Browser"), "Browser");
    auto app = loop_app(desktop_plugins(service));
    ASSERT_TRUE(app->pasteboard().write_text("answer"));
    const auto seen = app->pasteboard().takes();
    ASSERT_TRUE(seen) << seen.error();

    ASSERT_TRUE(service->paste());
    auto taken = std::async(std::launch::async,
                            [&] { return app->pasteboard().wait_for_take(*seen, 3000ms); });
    ASSERT_TRUE(pump_until([&] { return taken.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(taken.get(), true);
    // What a paste-back does next: the user's text goes back.
    ASSERT_TRUE(app->pasteboard().write_text("the user's text"));
    auto pasted = std::async(std::launch::async, [&] { return browser.line(); });
    ASSERT_TRUE(pump_until([&] { return pasted.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(pasted.get(), "pasted:answer");
}

std::string recorder_path() { return VELMORA_TTY_RECORDER; }

std::string file_text(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return {};
    std::string text(contents, size);
    g_free(contents);
    return text;
}

// A directory of the test's own for the files its programs write, removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        char base[] = "/tmp/velmora-x11-scratch-XXXXXX";
        path_ = ::mkdtemp(base);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

::Window selection_owner(const char* selection) {
    gdk_display_sync(gdk_display_get_default());
    Display* display = XOpenDisplay(nullptr);
    const ::Window owner = XGetSelectionOwner(display, XInternAtom(display, selection, False));
    XCloseDisplay(display);
    return owner;
}

// A real terminal emulator running the recorder, in front: its class name once it is.
std::string terminal_in_front(shell::ScriptingService& service, const std::string& app_class,
                              const std::string& log) {
    if (!pump_until([&] { return g_file_test(log.c_str(), G_FILE_TEST_EXISTS); })) {
        return "<no recorder in the terminal>";
    }
    // Without a window manager nothing gives a new window the focus.
    std::string name;
    const auto deadline = Clock::now() + 15s;
    while ((name = velmora::get_frontmost_app_name(service)) != app_class &&
           Clock::now() < deadline) {
        drop_result(service.activate_app(app_class), "asked again until the terminal is in front");
        std::this_thread::sleep_for(50ms);
    }
    return name;
}

TEST_F(X11DesktopTest, InsertReachesTheProgramInEachTerminalAndBothSelectionsComeBack) {
    struct Case {
        const char* app_class;
        std::vector<std::string> launcher;
        bool command_in_one_word;  // lxterminal's -e takes the program and its arguments as one
    };
    // xterm and rxvt-unicode pass Control+Shift+V on to the program as the byte 0x16.
    const Case cases[] = {
        {"XTerm", {"/usr/bin/xterm", "-e"}, false},
        {"URxvt", {"/usr/bin/urxvt", "-e"}, false},
        {"Lxterminal", {"/usr/bin/lxterminal", "--no-remote", "-e"}, true},
    };
    const ScratchDir scratch;
    const std::string& dir = scratch.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app_class);
        const std::string log = dir + "/" + c.app_class + ".bytes";
        std::vector<std::string> command = c.launcher;
        if (c.command_in_one_word) {
            command.push_back(recorder_path() + " " + log);
        } else {
            command.insert(command.end(), {recorder_path(), log});
        }
        Child terminal(command);
        auto service = make_service();
        ASSERT_EQ(terminal_in_front(*service, c.app_class, log), c.app_class);
        auto app = loop_app(desktop_plugins(service));
        ASSERT_TRUE(app->pasteboard().write_text("user text"));
        ASSERT_TRUE(app->pasteboard().set_primary_text("user selection"));

        auto pasted = on_worker([&] { return velmora::paste_to_app(*app, "answer", c.app_class); });
        ASSERT_TRUE(pasted) << pasted.error();
        pump_until([&] { return file_text(log).size() >= 6; }, 5000ms);
        // Exactly the answer: no literal Control+V, no interrupt.
        EXPECT_EQ(file_text(log), "answer");
        auto clipboard = on_worker([&] { return app->pasteboard().read_text(); });
        ASSERT_TRUE(clipboard);
        EXPECT_EQ(*clipboard, "user text");
        auto primary = on_worker([&] { return app->pasteboard().read_primary_text(); });
        ASSERT_TRUE(primary);
        EXPECT_EQ(*primary, "user selection");
    }
}

TEST_F(X11DesktopTest, ACaptureOverATerminalWithNothingSelectedLeavesTheClipboardToItsOwner) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path();
    ASSERT_TRUE(g_file_set_contents((dir + "/clip").c_str(), "user text", -1, nullptr));
    const ::Window earlier_owner = selection_owner("CLIPBOARD");
    Child owner({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", dir + "/clip"});
    ASSERT_TRUE(pump_until([&] {
        const ::Window now = selection_owner("CLIPBOARD");
        return now != 0 && now != earlier_owner;
    }));
    const ::Window xclip_window = selection_owner("CLIPBOARD");
    const std::string log = dir + "/xterm.bytes";
    Child terminal({"/usr/bin/xterm", "-e", recorder_path(), log});
    auto service = make_service();
    ASSERT_EQ(terminal_in_front(*service, "XTerm", log), "XTerm");
    auto app = loop_app(desktop_plugins(service));

    EXPECT_EQ(on_worker([&] { return velmora::copy_selection_via_clipboard(*app); }), "");
    EXPECT_EQ(selection_owner("CLIPBOARD"), xclip_window) << "the clipboard changed hands";
    EXPECT_FALSE(owner.ended());
    EXPECT_EQ(file_text(log), "") << "the terminal was sent keys";
}

// A double click with the first mouse button at `x`, `y` of the window that has the input focus,
// as a user selects a word.
void double_click_in_focused_window(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    int root_x = 0, root_y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, focused_window(display), DefaultRootWindow(display), x, y,
                          &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    for (int click = 0; click < 2; ++click) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// The bytes a recorder received once they end with `marker`, or what came within the limit.
std::string recorded_until(const std::string& log, const std::string& marker) {
    pump_until([&] { return file_text(log).ends_with(marker); }, 5000ms);
    return file_text(log);
}

// The selection a double click at (x, y) makes, once it is `expected`. A terminal may draw its
// program's first lines a while after the program has started (a first start on a busy machine),
// so a click that found no word yet is made again, within one bound.
std::string selection_by_double_click(shell::ScriptingService& service, int x, int y,
                                      const std::string& expected) {
    std::string text;
    const auto deadline = Clock::now() + 15s;
    do {
        double_click_in_focused_window(x, y);
        const auto next_click = std::min(deadline, Clock::now() + 1s);
        do {
            text = velmora::get_frontmost_app_and_selection(service).selected_text;
        } while (text != expected && Clock::now() < next_click);
    } while (text != expected && Clock::now() < deadline);
    return text;
}

TEST_F(X11DesktopTest, TerminalsOffTheListOfNamesGetNoInterruptAndTheirSelectionIsCaptured) {
    // pterm, zutty and termit are terminals by their desktop entries' category only. Alacritty
    // owns PRIMARY from a second X connection of its own, whose windows name no process.
    const std::pair<const char*, const char*> cases[] = {
        {"Pterm", "/usr/bin/pterm"},
        {"Zutty", "/usr/bin/zutty"},
        {"Termit", "/usr/bin/termit"},
        {"Alacritty", "/usr/bin/alacritty"},
    };
    const ScratchDir scratch;
    for (const auto& [app_class, program] : cases) {
        SCOPED_TRACE(app_class);
        const std::string log = scratch.path() + "/" + app_class + ".bytes";
        // Lines of words to select, below whatever bars a terminal has at its top, then the
        // recorder: one command, as every terminal's -e takes it. The GL terminals draw in
        // software.
        const std::string script = scratch.path() + "/" + app_class + ".sh";
        const std::string words = "for line in 1 2 3 4 5 6 7 8; do echo selectable words; done\n";
        const std::string commands =
            "#!/bin/sh\n" + words + "exec " + recorder_path() + " " + log + "\n";
        ASSERT_TRUE(g_file_set_contents(script.c_str(), commands.c_str(), -1, nullptr));
        ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
        Child terminal({"/usr/bin/env", "LIBGL_ALWAYS_SOFTWARE=1", program, "-e", script});
        auto service = make_service();
        ASSERT_EQ(terminal_in_front(*service, app_class, log), app_class);
        auto app = loop_app(desktop_plugins(service));

        // Nothing selected: no copy keys reach the program. A key typed afterwards marks the
        // end of what the capture sent.
        EXPECT_EQ(velmora::get_frontmost_app_and_selection(*service).selected_text, "");
        EXPECT_EQ(on_worker([&] { return velmora::copy_selection_via_clipboard(*app); }), "");
        Keyboard().tap(XK_z);
        EXPECT_EQ(recorded_until(log, "z"), "z") << "the program got more than the marker";

        EXPECT_EQ(selection_by_double_click(*service, 12, 60, "selectable"), "selectable");
    }
}

// Positions on the keyboard as the evdev driver numbers them, plus 8 for X.
constexpr KeyCode kKeyYPosition = 21 + 8;
constexpr KeyCode kKeyZPosition = 44 + 8;
constexpr KeyCode kKeyQPosition = 16 + 8;

TEST_F(X11DesktopTest, TheShortcutIsThePhysicalKeyWhateverTheLayout) {
    ASSERT_EQ(std::system("setxkbmap -layout de"), 0);
    auto shortcuts = shell::gtk::make_global_shortcuts();
    std::vector<Event> events;
    shortcuts->set_handler([&](shell::App&, const shell::Hotkey& hotkey, shell::KeyState state) {
        events.push_back({hotkey, state});
    });
    auto app = loop_app(plugins_with(shortcuts));
    const shell::Hotkey super_y{shell::Modifiers(shell::Modifier::super), "KeyY"};
    // A second shortcut marks the end: the server delivers key events in the order of the
    // presses, so once the marker's release is in, whatever the keys before it did is in too.
    const shell::Hotkey super_q{shell::Modifiers(shell::Modifier::super), "KeyQ"};
    ASSERT_TRUE(shortcuts->register_hotkey(super_y));
    ASSERT_TRUE(shortcuts->register_hotkey(super_q));

    // On a German keyboard the KeyZ position is labelled Y: it is not the recorded key.
    Keyboard keyboard;
    const KeyCode super = keyboard.code_of(XK_Super_L);
    keyboard.chord_codes({super, kKeyYPosition});
    keyboard.chord_codes({super, kKeyZPosition});
    keyboard.chord_codes({super, kKeyQPosition});
    const bool marked = pump_until(
        [&] {
            return !events.empty() && events.back().hotkey == super_q &&
                   events.back().state == shell::KeyState::released;
        },
        5000ms);
    drop_result(shortcuts->unregister_hotkey(super_y),
                "clean-up before the layout goes back; the events below are what is checked");
    drop_result(shortcuts->unregister_hotkey(super_q), "clean-up, as above");
    ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
    ASSERT_TRUE(marked) << "the marker did not fire";
    std::vector<std::pair<std::string, shell::KeyState>> seen;
    for (const Event& event : events) seen.emplace_back(event.hotkey.code, event.state);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, shell::KeyState>>{
                        {"KeyY", shell::KeyState::pressed},
                        {"KeyY", shell::KeyState::released},
                        {"KeyQ", shell::KeyState::pressed},
                        {"KeyQ", shell::KeyState::released},
                    }));
}

struct Picture {
    int width = 0;
    int height = 0;
    unsigned rgb = 0;  // at the centre
    friend bool operator==(const Picture&, const Picture&) = default;
};

// The PNG inside a "data:image/png;base64," URL.
std::optional<Picture> picture_of(const std::optional<std::string>& url) {
    const std::string prefix = "data:image/png;base64,";
    if (!url || !url->starts_with(prefix)) return std::nullopt;
    gsize size = 0;
    guchar* png = g_base64_decode(url->c_str() + prefix.size(), &size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    std::optional<Picture> picture;
    if (gdk_pixbuf_loader_write(loader, png, size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf) +
                              (height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                              (width / 2) * gdk_pixbuf_get_n_channels(pixbuf);
        picture = Picture{width, height,
                          (unsigned{pixel[0]} << 16) | (unsigned{pixel[1]} << 8) | pixel[2]};
    }
    g_object_unref(loader);
    g_free(png);
    return picture;
}

std::optional<std::string> icon_on_worker(const std::string& name, pid_t pid) {
    shell::Plugins plugins;
    plugins.app_icons = shell::gtk::make_app_icons();
    auto app = loop_app(std::move(plugins));
    return on_worker(
        [&] { return app->app_icons().icon_data_url(name, static_cast<std::uint32_t>(pid)); });
}

TEST_F(X11DesktopTest, TheIconIsTheWindowsPictureNearest64PixelsScaledToFit) {
    Child painter(
        {helper_path(), "--class", "Painter", "--icon", "16:ff0000,100:00ff00,24:0000ff"});
    ASSERT_EQ(painter.line(), "ready");
    EXPECT_EQ(picture_of(icon_on_worker("Painter", painter.pid())), (Picture{64, 64, 0x00ff00}));
}

TEST_F(X11DesktopTest, WithoutAWindowIconTheDesktopEntryOfTheClassGivesTheThemeIcon) {
    if (g_with_window_manager) {
        GTEST_SKIP() << "openbox gives every window without an icon a default icon of its own";
    }
    Child scribe({helper_path(), "--class", "Scribe"});
    ASSERT_EQ(scribe.line(), "ready");
    // The entry (scribe-editor.desktop, StartupWMClass=Scribe) is in the test's XDG_DATA_DIRS.
    EXPECT_EQ(picture_of(icon_on_worker("Scribe", scribe.pid())), (Picture{64, 64, 0x0000ff}));
    EXPECT_EQ(icon_on_worker("Nameless", scribe.pid()), std::nullopt);
}

// Desktop entries and icons of the test's own, never the user's: a desktop entry whose
// StartupWMClass is Scribe with a 48-pixel blue icon in the hicolor theme.
void make_test_data_dirs() {
    char base[] = "/tmp/velmora-x11-test-XXXXXX";
    const std::string root = ::mkdtemp(base);
    const std::string data = root + "/data";
    g_mkdir_with_parents((data + "/applications").c_str(), 0700);
    g_mkdir_with_parents((data + "/icons/hicolor/48x48/apps").c_str(), 0700);
    g_mkdir_with_parents((root + "/home-data").c_str(), 0700);
    g_file_set_contents((data + "/applications/scribe-editor.desktop").c_str(),
                        "[Desktop Entry]\nType=Application\nName=Scribe Editor\nExec=true\n"
                        "Icon=scribe-test-icon\nStartupWMClass=Scribe\n",
                        -1, nullptr);
    g_file_set_contents((data + "/icons/hicolor/index.theme").c_str(),
                        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                        "[48x48/apps]\nSize=48\nType=Fixed\n",
                        -1, nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
    gdk_pixbuf_fill(icon, 0x0000ffff);
    gdk_pixbuf_save(icon, (data + "/icons/hicolor/48x48/apps/scribe-test-icon.png").c_str(), "png",
                    nullptr, nullptr);
    g_object_unref(icon);
    // The system's folders stay after it: the icon loader needs the MIME database.
    ::setenv("XDG_DATA_DIRS", (data + ":/usr/local/share:/usr/share").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/home-data").c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--with-window-manager") g_with_window_manager = true;
    }
    make_test_data_dirs();
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
