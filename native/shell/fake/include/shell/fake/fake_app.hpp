// The in-memory shell for unit tests: implements every shell interface, records what the system
// asked of it (window calls, emitted events, hot keys, pasteboard text, launch-at-login switches,
// desktop-automation requests) and lets a test drive it (press a shortcut, set the pasteboard,
// choose a tray item, fire a window event, make an operation fail). No toolkit, no display.
//
// The fake's "main thread" is the thread that created it, and its main loop runs only when that
// thread drives it (run_next, run_pending, run_until, advance_clock, or invoke while it waits for
// an answer). As on the real shell, a posted task waits in order for the loop, whichever thread
// posted it; on the main thread the shell's calls act at once, while from another thread a
// window's change is only posted, and a read, a hot key's registration or run_on_main waits for
// the loop. So the caller off the main thread gets what the real shell would give it, and other
// threads' work can come between a post and its run. Tasks posted for later wait on the fake's
// own clock, which moves only when a test advances it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace shell::fake {

// Makes chosen operations fail with a given message, by operation name ("hide", "register").
class Failures {
  public:
    void fail(std::string operation, std::string message);
    void clear(std::string_view operation);
    std::optional<std::string> failure(std::string_view operation) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> failures_;
};

class FakeWindow final : public Window, public std::enable_shared_from_this<FakeWindow> {
  public:
    // `app` is the application whose main loop carries out requests from other threads.
    FakeWindow(std::weak_ptr<App> app, std::string label);

    const std::string& label() const override { return label_; }
    [[nodiscard]] Status show() override;
    [[nodiscard]] Status hide() override;
    [[nodiscard]] Status unminimize() override;
    [[nodiscard]] Status set_focus() override;
    [[nodiscard]] std::expected<bool, std::string> is_visible() override;
    [[nodiscard]] std::expected<bool, std::string> is_minimized() override;
    [[nodiscard]] Status set_resizable(bool resizable) override;
    [[nodiscard]] Status set_size(Size size) override;
    [[nodiscard]] Status set_min_size(std::optional<Size> size) override;
    [[nodiscard]] Status set_max_size(std::optional<Size> size) override;
    [[nodiscard]] Status center() override;
    [[nodiscard]] Status set_position(Position position) override;
    [[nodiscard]] std::expected<Position, std::string> outer_position() override;
    [[nodiscard]] Status set_skip_taskbar(bool skip) override;
    void on_event(WindowEventHandler handler) override;

    // --- control surface
    // Every request in the order carried out, e.g. "show", "set_size(900x500)",
    // "set_position(10,20)", "set_min_size(none)", "outer_position"; a request from another thread
    // is carried out when the main loop runs it.
    std::vector<std::string> calls() const;
    void clear_calls();
    // Operation names are the method names: "show", "set_size", "outer_position", ... A change
    // made to fail from another thread fails on the main loop, where nobody hears of it.
    Failures& failures() { return failures_; }
    // Runs the handlers as the window system would and gives the event back (was the close
    // prevented?). A close that nothing prevents hides the window.
    WindowEvent fire(WindowEventKind kind);
    void set_minimized(bool minimized);
    void set_focused(bool focused);

    struct Geometry {
        bool visible = false;
        bool minimized = false;
        bool focused = false;
        bool resizable = true;
        bool skip_taskbar = false;
        bool centered = false;
        Size size{};
        std::optional<Size> min_size;
        std::optional<Size> max_size;
        Position position{};
    };
    Geometry geometry() const;
    void set_geometry(Geometry geometry);

  private:
    [[nodiscard]] Status record(std::string call, std::string_view operation);
    // At once on the main thread (the change's own outcome), posted from any other (the
    // posting's outcome), as the real shell carries out a change.
    template <class Apply>
    [[nodiscard]] Status change(std::string call, std::string_view operation, Apply apply);
    // Records the call and, unless it is made to fail, applies the change to the geometry.
    template <class Apply>
    [[nodiscard]] Status apply_now(std::string call, std::string_view operation, Apply& apply);
    // On the main loop, waited for from another thread.
    template <class Read>
    [[nodiscard]] auto read(std::string_view operation, Read read)
        -> std::expected<decltype(read(std::declval<const Geometry&>())), std::string>;
    template <class Read>
    [[nodiscard]] auto read_now(std::string_view operation, Read& read)
        -> std::expected<decltype(read(std::declval<const Geometry&>())), std::string>;

    std::weak_ptr<App> app_;
    std::string label_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    Geometry geometry_;
    std::vector<WindowEventHandler> handlers_;
    Failures failures_;
};

class FakePasteboard final : public Pasteboard {
  public:
    [[nodiscard]] Status initialize(App&) override { return {}; }
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> read_text() override;
    [[nodiscard]] Status write_text(std::string_view text) override;
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> read_primary_text()
        override;
    [[nodiscard]] Status set_primary_text(std::optional<std::string_view> text) override;
    [[nodiscard]] std::expected<std::uint64_t, std::string> takes() override;
    // Waits on the real clock: another thread may take the text meanwhile.
    [[nodiscard]] std::expected<bool, std::string> wait_for_take(
        std::uint64_t seen, std::chrono::milliseconds limit) override;

    // --- control surface (operations: "read_text", "write_text", "read_primary_text",
    // "set_primary_text", "takes")
    // The program in front asks for the clipboard's text (or the primary selection's) and hands
    // it to `paste`; the take counts only once that is done, as a real program's requests are
    // over only once it has the text.
    void take(bool primary, const std::function<void(std::optional<std::string>)>& paste);
    void set_text(std::optional<std::string> text);
    std::optional<std::string> text() const;
    // Every text written, in order.
    std::vector<std::string> writes() const;
    void set_primary(std::optional<std::string> text);
    std::optional<std::string> primary() const;
    Failures& failures() { return failures_; }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::optional<std::string> primary_;
    std::vector<std::string> writes_;
    std::uint64_t takes_ = 0;
    std::condition_variable taken_;
    Failures failures_;
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
  public:
    [[nodiscard]] Status initialize(App&) override { return {}; }
    [[nodiscard]] Status enable() override;
    [[nodiscard]] Status disable() override;
    [[nodiscard]] std::expected<bool, std::string> is_enabled() override;

    // --- control surface (operations: "enable", "disable", "is_enabled")
    bool enabled() const;
    // "enable" and "disable" in the order asked, failed ones included.
    std::vector<std::string> calls() const;
    Failures& failures() { return failures_; }

  private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::vector<std::string> calls_;
    Failures failures_;
};

// Registers and unregisters on the main thread, as the X11 plug-in does: a caller on another
// thread waits for the main loop.
class FakeGlobalShortcuts final : public GlobalShortcuts {
  public:
    [[nodiscard]] Status initialize(App& app) override;
    void set_handler(HotkeyHandler handler) override;
    [[nodiscard]] Status register_hotkey(const Hotkey& hotkey) override;
    [[nodiscard]] Status unregister_hotkey(const Hotkey& hotkey) override;
    bool is_registered(const Hotkey& hotkey) override;

    // --- control surface
    std::vector<Hotkey> registered() const;
    // "register(Super+KeyK)", "unregister(Super+KeyK)" in order, refused ones included.
    std::vector<std::string> calls() const;
    // The next registrations of this hot key fail with the message (as if taken elsewhere).
    void refuse(const Hotkey& hotkey, std::string message);
    void accept(const Hotkey& hotkey);
    // Operations "register" and "unregister" fail for every hot key.
    Failures& failures() { return failures_; }
    // Calls the handler as a key press/release would; false (and no call) when the hot key is
    // not registered.
    bool press(const Hotkey& hotkey);
    bool release(const Hotkey& hotkey);

  private:
    [[nodiscard]] Status register_now(const Hotkey& hotkey);
    [[nodiscard]] Status unregister_now(const Hotkey& hotkey);
    bool deliver(const Hotkey& hotkey, KeyState state);

    App* app_ = nullptr;
    mutable std::mutex mutex_;
    HotkeyHandler handler_;
    std::vector<Hotkey> registered_;
    std::vector<std::string> calls_;
    std::vector<std::pair<Hotkey, std::string>> refusals_;
    Failures failures_;
};

// The desktop as the scripting service sees it: the frontmost application the test set, and
// a record of every request.
class FakeScripting final : public ScriptingService {
  public:
    using Observer = std::function<void(std::string_view call)>;

    [[nodiscard]] Status initialize(App&) override { return {}; }
    [[nodiscard]] std::expected<std::string, std::string> frontmost_app_name() override;
    [[nodiscard]] std::expected<FrontmostSelection, std::string> frontmost_app_and_selection()
        override;
    [[nodiscard]] Status copy() override;
    [[nodiscard]] Status paste() override;
    [[nodiscard]] std::expected<std::optional<Hotkey>, std::string> copy_chord() override;
    [[nodiscard]] std::expected<std::optional<Hotkey>, std::string> paste_chord() override;
    [[nodiscard]] std::expected<bool, std::string> paste_reads_primary() override;
    [[nodiscard]] std::expected<bool, std::string> has_app(std::string_view name) override;
    [[nodiscard]] Status switch_to_previous_app() override;
    [[nodiscard]] Status activate_app(std::string_view name) override;

    // --- control surface (operations are the method names: "copy", "activate_app", ...)
    // What both questions about the frontmost application answer; by default nothing is in
    // front (empty name and selection, no process id).
    void set_frontmost(FrontmostSelection frontmost);
    // The keys `copy` and `paste` send; Command+C and Command+V unless set (none: no keystroke).
    void set_chords(std::optional<Hotkey> copy, std::optional<Hotkey> paste);
    // The program in front: whether its paste keys paste the primary selection, and how long it
    // takes after them to ask for the text (none: it never asks). It asks at once by default.
    // What each of its pastes got, in order.
    void set_pastes_primary(bool primary);
    void set_paste_delay(std::optional<std::chrono::milliseconds> delay);
    std::vector<std::string> pasted() const;
    // The application named so has closed its last window; every other name has one.
    void end_app(std::string name);
    // The pasteboard the program in front pastes from; the fake application wires its own.
    void set_pasteboard(std::shared_ptr<FakePasteboard> pasteboard);
    // Called with each request as it arrives, before it answers: to look at the pasteboard then,
    // or to act as the desktop would (put text on the pasteboard at a copy).
    void set_observer(Observer observer);
    // Every request in order, failed ones included: "frontmost_app_name",
    // "frontmost_app_and_selection", "copy", "paste", "switch_to_previous_app",
    // "activate_app(NAME)". The questions for the chords are not requests to the desktop and are
    // not recorded; they fail as "copy_chord" and "paste_chord". Nor are the questions
    // "paste_reads_primary" and "has_app".
    std::vector<std::string> calls() const;
    Failures& failures() { return failures_; }

  private:
    // Records the call, tells the observer, and gives the failure made for the operation.
    [[nodiscard]] std::optional<std::string> request(std::string call, std::string_view operation);
    [[nodiscard]] Status act(std::string call, std::string_view operation);

    mutable std::mutex mutex_;
    FrontmostSelection frontmost_;
    std::optional<Hotkey> copy_chord_{Hotkey{Modifiers(Modifier::super), "KeyC"}};
    std::optional<Hotkey> paste_chord_{Hotkey{Modifiers(Modifier::super), "KeyV"}};
    bool pastes_primary_ = false;
    std::optional<std::chrono::milliseconds> paste_delay_{std::chrono::milliseconds(0)};
    std::vector<std::string> pasted_;
    std::vector<std::string> ended_apps_;
    std::shared_ptr<FakePasteboard> pasteboard_;
    // Slow pastes, still to ask for their text; joined when the fake goes.
    std::vector<std::jthread> slow_pastes_;
    Observer observer_;
    std::vector<std::string> calls_;
    Failures failures_;
};

struct EmittedEvent {
    std::string name;
    std::string payload;  // JSON text as emitted
    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class FakeApp final : public App {
  public:
    // With every fake plug-in installed and initialised.
    static std::shared_ptr<FakeApp> create();
    // Without plug-ins: every plug-in call gives the shell's "not available" error.
    static std::shared_ptr<FakeApp> create_without_plugins();

    std::shared_ptr<Window> window(std::string_view label) override;
    [[nodiscard]] Status emit(std::string_view event, std::string_view payload_json) override;
    [[nodiscard]] Status set_activation_policy(ActivationPolicy policy) override;
    [[nodiscard]] Status create_tray(TrayConfig config) override;
    void exit(int status) override;
    bool is_main_thread() const override;
    [[nodiscard]] Status post(MainTask task) override;
    [[nodiscard]] Status post_after(std::chrono::milliseconds delay, MainTask task) override;

    // --- control surface
    // The main loop, driven from the main thread only (elsewhere these run nothing).
    // Runs the first posted task; false when none is waiting.
    bool run_next();
    // Runs the posted tasks in the order posted, those they post included, until none is left;
    // gives how many ran.
    std::size_t run_pending();
    // Runs the main loop, waiting for the tasks other threads post, until `done` holds with
    // nothing left to run, or `limit` passes; false when it did not hold in time.
    [[nodiscard]] bool run_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit);
    // Posted tasks not yet run (from any thread).
    std::size_t pending_tasks() const;
    // Runs what is posted, then moves the clock on by `by` and runs the delayed tasks that fall
    // due on the way, in the order of their due times (posting order among equals), each as a
    // posted task would run, with what each posts after it. A task may post further delayed
    // ones; those that fall due within `by` run too.
    void advance_clock(std::chrono::milliseconds by);
    // Delayed tasks posted and not yet run.
    std::size_t delayed_tasks() const;
    std::shared_ptr<FakeWindow> add_window(std::string label);
    std::shared_ptr<FakeWindow> fake_window(std::string_view label);
    void remove_window(std::string_view label);

    // The events the pages received: one emitted on another thread arrives through the main loop.
    std::vector<EmittedEvent> events() const;
    void clear_events();
    // Operations: "emit", "set_activation_policy", "create_tray", "post".
    Failures& failures() { return failures_; }

    std::optional<int> exit_status() const;
    std::optional<ActivationPolicy> activation_policy() const;
    bool has_tray() const;
    TrayConfig tray() const;  // the config the tray was built with; empty when none
    // Calls the tray's menu handler as choosing the item would; false when there is no tray.
    bool choose_tray_item(std::string_view id);

    // Runs the command through the handler as the shell would, on a worker thread of its own (an
    // instant command on the calling thread, where the shell receives the message), and waits
    // (up to `limit`) for its answer and for the handler to return; an unknown name gives the
    // shell's unknown-command rejection. Called on the main thread it runs the main loop
    // meanwhile, and the answer comes through the loop as the shell's answers do, after what the
    // command posted before it; called elsewhere it takes the answer as it comes. A command still
    // running when the limit passes is left to finish on its own; the handler must outlive it.
    // Calls are numbered in the order they are invoked (Invocation::arrival).
    CommandOutcome invoke(CommandHandler& handler, std::string name,
                          nlohmann::json args = nlohmann::json::object(),
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

    FakePasteboard& fake_pasteboard() { return *pasteboard_; }
    FakeLaunchAtLogin& fake_launch_at_login() { return *launch_at_login_; }
    FakeGlobalShortcuts& fake_global_shortcuts() { return *global_shortcuts_; }
    FakeScripting& fake_scripting() { return *scripting_; }

  private:
    struct Parts {
        std::shared_ptr<FakePasteboard> pasteboard;
        std::shared_ptr<FakeLaunchAtLogin> launch_at_login;
        std::shared_ptr<FakeGlobalShortcuts> global_shortcuts;
        std::shared_ptr<FakeScripting> scripting;
    };
    explicit FakeApp(Parts parts, bool install);

    std::thread::id main_thread_ = std::this_thread::get_id();
    std::shared_ptr<FakePasteboard> pasteboard_;
    std::shared_ptr<FakeLaunchAtLogin> launch_at_login_;
    std::shared_ptr<FakeGlobalShortcuts> global_shortcuts_;
    std::shared_ptr<FakeScripting> scripting_;

    void record_event(EmittedEvent event);

    mutable std::mutex loop_mutex_;  // never held while a task runs
    std::condition_variable task_posted_;
    std::deque<MainTask> posted_;  // in posting order

    struct DelayedTask {
        std::chrono::milliseconds due;
        MainTask task;
    };
    mutable std::mutex clock_mutex_;  // never held while a task runs
    std::chrono::milliseconds clock_{0};
    std::vector<DelayedTask> delayed_;  // in posting order
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    std::vector<EmittedEvent> events_;
    std::optional<int> exit_status_;
    std::optional<ActivationPolicy> policy_;
    std::optional<TrayConfig> tray_;
    Failures failures_;
    std::atomic<std::uint64_t> arrivals_{0};
};

}  // namespace shell::fake
