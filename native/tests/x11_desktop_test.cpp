// The X11 hot keys and scripting service against a real X server: each run starts its own Xvfb,
// bare (no window manager: the services fall back to the input focus) or, with the argument
// --with-window-manager, managed by openbox as on a user's desktop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "macos.h"
#include "shell/app.hpp"
#include "shell/gtk/x11_global_shortcuts.hpp"
#include "shell/gtk/x11_scripting.hpp"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process whose standard output is read line by line.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        out_ = ends[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    pid_t pid() const { return pid_; }
    bool ended() {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        pid_ = 0;
        return true;
    }

    // The next line, or none when nothing came within the limit (or the child ended).
    std::optional<std::string> line(std::chrono::milliseconds limit = 15000ms) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = 0;
    int out_ = -1;
    std::string buffer_;
};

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
        server_ = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        auto number = server_->line(10s);
        if (!number) return false;
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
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

// The application handle the plug-ins need: a GLib main loop on the test's thread.
class LoopApp final : public shell::App {
  public:
    static std::shared_ptr<LoopApp> create(shell::Plugins plugins) {
        auto app = std::shared_ptr<LoopApp>(new LoopApp(std::move(plugins)));
        if (auto ready = app->initialize_plugins(); !ready) ADD_FAILURE() << ready.error();
        return app;
    }

    std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
    shell::Status emit(std::string_view, std::string_view) override { return unsupported(); }
    shell::Status set_activation_policy(shell::ActivationPolicy) override { return unsupported(); }
    shell::Status create_tray(shell::TrayConfig) override { return unsupported(); }
    void exit(int) override {}
    bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
    shell::Status post(shell::MainTask task) override {
        auto* boxed = new shell::MainTask(std::move(task));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<shell::MainTask*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<shell::MainTask*>(data); });
        return {};
    }

  private:
    explicit LoopApp(shell::Plugins plugins) : App(std::move(plugins)) {}
    static shell::Status unsupported() {
        return std::unexpected(std::string("not supported by the test application"));
    }
    std::thread::id main_ = std::this_thread::get_id();
};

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
    auto app = LoopApp::create(plugins_with(shortcuts));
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

TEST_F(X11DesktopTest, CombinationHeldByAnotherClientIsRefusedWithAText) {
    Child other({helper_path(), "--class", "Other", "--grab", "k"});
    ASSERT_EQ(other.line(), "ready");
    auto shortcuts = shell::gtk::make_global_shortcuts();
    auto app = LoopApp::create(plugins_with(shortcuts));
    auto refused = shortcuts->register_hotkey({shell::Modifiers(shell::Modifier::super), "KeyK"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Super+KeyK is already taken by another application.");
    EXPECT_TRUE(
        shortcuts->register_hotkey({shell::Modifier::super | shell::Modifier::shift, "KeyK"}));
    auto unknown = shortcuts->register_hotkey({shell::Modifiers(shell::Modifier::super), "Fn"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "The key Fn has no X11 key symbol.");
}

std::shared_ptr<shell::ScriptingService> make_service() {
    return shell::gtk::make_scripting(velmora::system_scripts());
}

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
    auto probe = service->run(velmora::kProbeScript);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe, "Scribe|||" + std::to_string(scribe.pid()) + "|||picked | text\nline two");

    ASSERT_TRUE(service->run(velmora::kCopyScript));
    EXPECT_EQ(scribe.line(), "copied");
    ASSERT_TRUE(service->run(velmora::kPasteScript));
    EXPECT_EQ(scribe.line(), "pasted:copied text");

    auto unknown = service->run("display dialog \"hi\"");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "This script is not supported on this desktop.");
}

TEST_F(X11DesktopTest, ProbeOfAnApplicationWithoutSelectionGivesItsNameAndAnEmptySelection) {
    Child quiet({helper_path(), "--class", "Quiet", "--copy", "copied text"});
    ASSERT_EQ(quiet.line(), "ready");
    auto service = make_service();
    ASSERT_EQ(frontmost_name_once_it_is(*service, "Quiet"), "Quiet");
    auto probe = service->run(velmora::kProbeScript);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe, "Quiet|||" + std::to_string(quiet.pid()) + "|||");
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
    ASSERT_TRUE(service->run(velmora::activation_script(R"(First "One" \ A)")));
    EXPECT_EQ(wait_for_front(R"(First "One" \ A)"), R"(First "One" \ A)");
    // A name that matches no window is not an error, as with "System Events".
    EXPECT_TRUE(service->run(velmora::activation_script("Nobody")));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--with-window-manager") g_with_window_manager = true;
    }
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
