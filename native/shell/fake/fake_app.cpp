#include "shell/fake/fake_app.hpp"

#include <algorithm>
#include <charconv>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/drop_result.h"

namespace shell::fake {
namespace {

std::string number(double value) {
    char text[32];
    auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return std::string(text, end);
}

std::string describe(std::optional<Size> size) {
    return size ? number(size->width) + "x" + number(size->height) : std::string("none");
}

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// --- Failures

void Failures::fail(std::string operation, std::string message) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign(std::move(operation), std::move(message));
}

void Failures::clear(std::string_view operation) {
    std::lock_guard lock(mutex_);
    if (auto found = failures_.find(operation); found != failures_.end()) failures_.erase(found);
}

std::optional<std::string> Failures::failure(std::string_view operation) const {
    std::lock_guard lock(mutex_);
    auto found = failures_.find(operation);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

// --- FakeWindow

FakeWindow::FakeWindow(std::weak_ptr<App> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

Status FakeWindow::record(std::string call, std::string_view operation) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    if (auto message = failures_.failure(operation)) return std::unexpected(*message);
    return {};
}

template <class Apply>
Status FakeWindow::change(std::string call, std::string_view operation, Apply apply) {
    // A window that outlived its application has no loop left to wait for.
    auto app = app_.lock();
    if (!app || app->is_main_thread()) return apply_now(std::move(call), operation, apply);
    return app->post([self = shared_from_this(), call = std::move(call),
                      operation = std::string(operation), apply]() mutable {
        velmora::drop_result(self->apply_now(std::move(call), operation, apply),
                             "the caller had its answer when the change was posted");
    });
}

template <class Apply>
Status FakeWindow::apply_now(std::string call, std::string_view operation, Apply& apply) {
    auto done = record(std::move(call), operation);
    if (done) {
        std::lock_guard lock(mutex_);
        apply(geometry_);
    }
    return done;
}

template <class Read>
auto FakeWindow::read(std::string_view operation, Read read)
    -> std::expected<decltype(read(std::declval<const Geometry&>())), std::string> {
    auto app = app_.lock();
    if (!app || app->is_main_thread()) return read_now(operation, read);
    return app->run_on_main([self = shared_from_this(), operation = std::string(operation),
                             read]() mutable { return self->read_now(operation, read); });
}

template <class Read>
auto FakeWindow::read_now(std::string_view operation, Read& read)
    -> std::expected<decltype(read(std::declval<const Geometry&>())), std::string> {
    if (auto done = record(std::string(operation), operation); !done) {
        return std::unexpected(done.error());
    }
    std::lock_guard lock(mutex_);
    return read(geometry_);
}

Status FakeWindow::show() {
    return change("show", "show", [](Geometry& g) { g.visible = true; });
}

Status FakeWindow::hide() {
    return change("hide", "hide", [](Geometry& g) { g.visible = g.focused = false; });
}

Status FakeWindow::unminimize() {
    return change("unminimize", "unminimize", [](Geometry& g) { g.minimized = false; });
}

Status FakeWindow::set_focus() {
    return change("set_focus", "set_focus", [](Geometry& g) { g.focused = true; });
}

std::expected<bool, std::string> FakeWindow::is_visible() {
    return read("is_visible", [](const Geometry& g) { return g.visible; });
}

std::expected<bool, std::string> FakeWindow::is_minimized() {
    return read("is_minimized", [](const Geometry& g) { return g.minimized; });
}

Status FakeWindow::set_resizable(bool resizable) {
    return change("set_resizable(" + flag(resizable) + ")", "set_resizable",
                  [=](Geometry& g) { g.resizable = resizable; });
}

Status FakeWindow::set_size(Size size) {
    return change("set_size(" + describe(size) + ")", "set_size", [=](Geometry& g) {
        g.size = size;
        g.centered = false;
    });
}

Status FakeWindow::set_min_size(std::optional<Size> size) {
    return change("set_min_size(" + describe(size) + ")", "set_min_size",
                  [=](Geometry& g) { g.min_size = size; });
}

Status FakeWindow::set_max_size(std::optional<Size> size) {
    return change("set_max_size(" + describe(size) + ")", "set_max_size",
                  [=](Geometry& g) { g.max_size = size; });
}

Status FakeWindow::center() {
    return change("center", "center", [](Geometry& g) { g.centered = true; });
}

Status FakeWindow::set_position(Position position) {
    return change(
        "set_position(" + std::to_string(position.x) + "," + std::to_string(position.y) + ")",
        "set_position", [=](Geometry& g) {
            g.position = position;
            g.centered = false;
        });
}

std::expected<Position, std::string> FakeWindow::outer_position() {
    return read("outer_position", [](const Geometry& g) { return g.position; });
}

Status FakeWindow::set_skip_taskbar(bool skip) {
    return change("set_skip_taskbar(" + flag(skip) + ")", "set_skip_taskbar",
                  [=](Geometry& g) { g.skip_taskbar = skip; });
}

void FakeWindow::on_event(WindowEventHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
}

std::vector<std::string> FakeWindow::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeWindow::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

WindowEvent FakeWindow::fire(WindowEventKind kind) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        handlers = handlers_;
    }
    WindowEvent event{kind};
    for (auto& handler : handlers) handler(event);  // unlocked: handlers call back into the window
    if (kind == WindowEventKind::close_requested && !event.close_prevented) {
        std::lock_guard lock(mutex_);
        geometry_.visible = false;
    }
    return event;
}

void FakeWindow::set_minimized(bool minimized) {
    std::lock_guard lock(mutex_);
    geometry_.minimized = minimized;
}

void FakeWindow::set_focused(bool focused) {
    std::lock_guard lock(mutex_);
    geometry_.focused = focused;
}

FakeWindow::Geometry FakeWindow::geometry() const {
    std::lock_guard lock(mutex_);
    return geometry_;
}

void FakeWindow::set_geometry(Geometry geometry) {
    std::lock_guard lock(mutex_);
    geometry_ = geometry;
}

// --- FakePasteboard

std::expected<std::optional<std::string>, std::string> FakePasteboard::read_text() {
    if (auto message = failures_.failure("read_text")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return text_;
}

Status FakePasteboard::write_text(std::string_view text) {
    if (auto message = failures_.failure("write_text")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    text_ = std::string(text);
    writes_.emplace_back(text);
    return {};
}

std::expected<std::optional<std::string>, std::string> FakePasteboard::read_primary_text() {
    if (auto message = failures_.failure("read_primary_text")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return primary_;
}

Status FakePasteboard::set_primary_text(std::optional<std::string_view> text) {
    if (auto message = failures_.failure("set_primary_text")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    primary_ = text ? std::optional<std::string>(*text) : std::nullopt;
    return {};
}

std::expected<std::uint64_t, std::string> FakePasteboard::takes() {
    if (auto message = failures_.failure("takes")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return takes_;
}

std::expected<bool, std::string> FakePasteboard::wait_for_take(std::uint64_t seen,
                                                               std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return taken_.wait_for(lock, limit, [&] { return takes_ > seen; });
}

void FakePasteboard::take(bool primary,
                          const std::function<void(std::optional<std::string>)>& paste) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        text = primary ? primary_ : text_;
    }
    paste(std::move(text));
    {
        std::lock_guard lock(mutex_);
        ++takes_;
    }
    taken_.notify_all();
}

void FakePasteboard::set_primary(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    primary_ = std::move(text);
}

std::optional<std::string> FakePasteboard::primary() const {
    std::lock_guard lock(mutex_);
    return primary_;
}

void FakePasteboard::set_text(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

std::optional<std::string> FakePasteboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::vector<std::string> FakePasteboard::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

// --- FakeLaunchAtLogin

Status FakeLaunchAtLogin::enable() {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("enable");
    if (auto message = failures_.failure("enable")) return std::unexpected(*message);
    enabled_ = true;
    return {};
}

Status FakeLaunchAtLogin::disable() {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("disable");
    if (auto message = failures_.failure("disable")) return std::unexpected(*message);
    enabled_ = false;
    return {};
}

std::expected<bool, std::string> FakeLaunchAtLogin::is_enabled() {
    if (auto message = failures_.failure("is_enabled")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool FakeLaunchAtLogin::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

std::vector<std::string> FakeLaunchAtLogin::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// --- FakeGlobalShortcuts

Status FakeGlobalShortcuts::initialize(App& app) {
    app_ = &app;
    return {};
}

void FakeGlobalShortcuts::set_handler(HotkeyHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

Status FakeGlobalShortcuts::register_hotkey(const Hotkey& hotkey) {
    if (app_ != nullptr && !app_->is_main_thread()) {
        return app_->run_on_main([this, hotkey] { return register_now(hotkey); });
    }
    return register_now(hotkey);
}

Status FakeGlobalShortcuts::unregister_hotkey(const Hotkey& hotkey) {
    if (app_ != nullptr && !app_->is_main_thread()) {
        return app_->run_on_main([this, hotkey] { return unregister_now(hotkey); });
    }
    return unregister_now(hotkey);
}

Status FakeGlobalShortcuts::register_now(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    calls_.push_back("register(" + describe(hotkey) + ")");
    if (auto message = failures_.failure("register")) return std::unexpected(*message);
    for (const auto& [refused, message] : refusals_) {
        if (refused == hotkey) return std::unexpected(message);
    }
    if (std::ranges::find(registered_, hotkey) != registered_.end()) {
        return std::unexpected(describe(hotkey) + " is already registered.");
    }
    registered_.push_back(hotkey);
    return {};
}

Status FakeGlobalShortcuts::unregister_now(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    calls_.push_back("unregister(" + describe(hotkey) + ")");
    if (auto message = failures_.failure("unregister")) return std::unexpected(*message);
    auto found = std::ranges::find(registered_, hotkey);
    if (found == registered_.end()) {
        return std::unexpected(describe(hotkey) + " is not registered.");
    }
    registered_.erase(found);
    return {};
}

bool FakeGlobalShortcuts::is_registered(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    return std::ranges::find(registered_, hotkey) != registered_.end();
}

std::vector<Hotkey> FakeGlobalShortcuts::registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

std::vector<std::string> FakeGlobalShortcuts::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeGlobalShortcuts::refuse(const Hotkey& hotkey, std::string message) {
    std::lock_guard lock(mutex_);
    refusals_.emplace_back(hotkey, std::move(message));
}

void FakeGlobalShortcuts::accept(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    std::erase_if(refusals_, [&](const auto& refusal) { return refusal.first == hotkey; });
}

bool FakeGlobalShortcuts::press(const Hotkey& hotkey) { return deliver(hotkey, KeyState::pressed); }

bool FakeGlobalShortcuts::release(const Hotkey& hotkey) {
    return deliver(hotkey, KeyState::released);
}

bool FakeGlobalShortcuts::deliver(const Hotkey& hotkey, KeyState state) {
    HotkeyHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (std::ranges::find(registered_, hotkey) == registered_.end()) return false;
        handler = handler_;
    }
    if (handler && app_ != nullptr) handler(*app_, hotkey, state);
    return true;
}

// --- FakeScripting

std::optional<std::string> FakeScripting::request(std::string call, std::string_view operation) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        observer = observer_;
    }
    if (observer) observer(call);
    return failures_.failure(operation);
}

Status FakeScripting::act(std::string call, std::string_view operation) {
    if (auto message = request(std::move(call), operation)) return std::unexpected(*message);
    return {};
}

std::expected<std::string, std::string> FakeScripting::frontmost_app_name() {
    if (auto message = request("frontmost_app_name", "frontmost_app_name")) {
        return std::unexpected(*message);
    }
    std::lock_guard lock(mutex_);
    return frontmost_.app_name;
}

std::expected<FrontmostSelection, std::string> FakeScripting::frontmost_app_and_selection() {
    if (auto message = request("frontmost_app_and_selection", "frontmost_app_and_selection")) {
        return std::unexpected(*message);
    }
    std::lock_guard lock(mutex_);
    return frontmost_;
}

Status FakeScripting::copy() { return act("copy", "copy"); }

Status FakeScripting::paste() {
    if (auto message = request("paste", "paste")) return std::unexpected(*message);
    std::unique_lock lock(mutex_);
    if (!paste_chord_ || !pasteboard_ || !paste_delay_) return {};
    auto take = [this, pasteboard = pasteboard_, primary = pastes_primary_] {
        pasteboard->take(primary, [this](std::optional<std::string> text) {
            std::lock_guard pasting(mutex_);
            pasted_.push_back(text.value_or(""));
        });
    };
    if (paste_delay_->count() > 0) {
        slow_pastes_.emplace_back([take, delay = *paste_delay_] {
            std::this_thread::sleep_for(delay);
            take();
        });
        return {};
    }
    lock.unlock();
    take();
    return {};
}

std::expected<bool, std::string> FakeScripting::paste_reads_primary() {
    if (auto message = failures_.failure("paste_reads_primary")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return pastes_primary_;
}

std::expected<bool, std::string> FakeScripting::has_app(std::string_view name) {
    if (auto message = failures_.failure("has_app")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return std::ranges::find(ended_apps_, name) == ended_apps_.end();
}

void FakeScripting::set_pastes_primary(bool primary) {
    std::lock_guard lock(mutex_);
    pastes_primary_ = primary;
}

void FakeScripting::set_paste_delay(std::optional<std::chrono::milliseconds> delay) {
    std::lock_guard lock(mutex_);
    paste_delay_ = delay;
}

std::vector<std::string> FakeScripting::pasted() const {
    std::lock_guard lock(mutex_);
    return pasted_;
}

void FakeScripting::end_app(std::string name) {
    std::lock_guard lock(mutex_);
    ended_apps_.push_back(std::move(name));
}

void FakeScripting::set_pasteboard(std::shared_ptr<FakePasteboard> pasteboard) {
    std::lock_guard lock(mutex_);
    pasteboard_ = std::move(pasteboard);
}

std::expected<std::optional<Hotkey>, std::string> FakeScripting::copy_chord() {
    if (auto message = failures_.failure("copy_chord")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return copy_chord_;
}

std::expected<std::optional<Hotkey>, std::string> FakeScripting::paste_chord() {
    if (auto message = failures_.failure("paste_chord")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    return paste_chord_;
}

void FakeScripting::set_chords(std::optional<Hotkey> copy, std::optional<Hotkey> paste) {
    std::lock_guard lock(mutex_);
    copy_chord_ = std::move(copy);
    paste_chord_ = std::move(paste);
}

Status FakeScripting::switch_to_previous_app() {
    return act("switch_to_previous_app", "switch_to_previous_app");
}

Status FakeScripting::activate_app(std::string_view name) {
    return act("activate_app(" + std::string(name) + ")", "activate_app");
}

void FakeScripting::set_frontmost(FrontmostSelection frontmost) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(frontmost);
}

void FakeScripting::set_observer(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::string> FakeScripting::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// --- FakeApp

std::shared_ptr<FakeApp> FakeApp::create() {
    Parts parts{std::make_shared<FakePasteboard>(), std::make_shared<FakeLaunchAtLogin>(),
                std::make_shared<FakeGlobalShortcuts>(), std::make_shared<FakeScripting>()};
    auto app = std::shared_ptr<FakeApp>(new FakeApp(std::move(parts), true));
    velmora::drop_result(app->initialize_plugins(), "the fakes' initialisation cannot fail");
    return app;
}

std::shared_ptr<FakeApp> FakeApp::create_without_plugins() {
    Parts parts{std::make_shared<FakePasteboard>(), std::make_shared<FakeLaunchAtLogin>(),
                std::make_shared<FakeGlobalShortcuts>(), std::make_shared<FakeScripting>()};
    return std::shared_ptr<FakeApp>(new FakeApp(std::move(parts), false));
}

FakeApp::FakeApp(Parts parts, bool install)
    : App(install ? Plugins{parts.pasteboard, parts.launch_at_login, parts.global_shortcuts,
                            parts.scripting, nullptr}
                  : Plugins{}),
      pasteboard_(std::move(parts.pasteboard)),
      launch_at_login_(std::move(parts.launch_at_login)),
      global_shortcuts_(std::move(parts.global_shortcuts)),
      scripting_(std::move(parts.scripting)) {
    scripting_->set_pasteboard(pasteboard_);
}

std::shared_ptr<Window> FakeApp::window(std::string_view label) { return fake_window(label); }

Status FakeApp::emit(std::string_view event, std::string_view payload_json) {
    if (auto message = failures_.failure("emit")) return std::unexpected(*message);
    if (!nlohmann::json::accept(payload_json)) {
        return std::unexpected("The payload of event " + std::string(event) + " is not JSON.");
    }
    EmittedEvent emitted{std::string(event), std::string(payload_json)};
    if (is_main_thread()) {
        record_event(std::move(emitted));
        return {};
    }
    // The pages hear of it through the main loop, after the requests posted before it. The task
    // lives in this application's own queue, so it never outlives the application.
    return post(
        [this, emitted = std::move(emitted)]() mutable { record_event(std::move(emitted)); });
}

void FakeApp::record_event(EmittedEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

Status FakeApp::set_activation_policy(ActivationPolicy policy) {
    if (auto message = failures_.failure("set_activation_policy")) {
        return std::unexpected(*message);
    }
    std::lock_guard lock(mutex_);
    policy_ = policy;
    return {};
}

Status FakeApp::create_tray(TrayConfig config) {
    if (auto message = failures_.failure("create_tray")) return std::unexpected(*message);
    std::lock_guard lock(mutex_);
    if (tray_) return std::unexpected(std::string("The tray already exists."));
    tray_ = std::move(config);
    return {};
}

void FakeApp::exit(int status) {
    std::lock_guard lock(mutex_);
    if (!exit_status_) exit_status_ = status;
}

bool FakeApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Status FakeApp::post(MainTask task) {
    if (auto message = failures_.failure("post")) return std::unexpected(*message);
    {
        std::lock_guard lock(loop_mutex_);
        posted_.push_back(std::move(task));
    }
    task_posted_.notify_all();
    return {};
}

Status FakeApp::post_after(std::chrono::milliseconds delay, MainTask task) {
    if (auto message = failures_.failure("post_after")) return std::unexpected(*message);
    std::lock_guard lock(clock_mutex_);
    delayed_.push_back({clock_ + std::max(delay, std::chrono::milliseconds(0)), std::move(task)});
    return {};
}

bool FakeApp::run_next() {
    if (!is_main_thread()) return false;
    MainTask task;
    {
        std::lock_guard lock(loop_mutex_);
        if (posted_.empty()) return false;
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    run_main_task(task);
    return true;
}

std::size_t FakeApp::run_pending() {
    std::size_t ran = 0;
    while (run_next()) ++ran;
    return ran;
}

bool FakeApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (!is_main_thread()) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        run_pending();
        // What a thread posted before it brought `done` about still runs before the wait ends.
        const bool held = done();
        if (held && pending_tasks() == 0) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (held) continue;
        std::unique_lock lock(loop_mutex_);
        // Woken by a post; the short bound asks again for a state that no post brings about.
        task_posted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(2)),
                                [this] { return !posted_.empty(); });
    }
}

std::size_t FakeApp::pending_tasks() const {
    std::lock_guard lock(loop_mutex_);
    return posted_.size();
}

void FakeApp::advance_clock(std::chrono::milliseconds by) {
    if (!is_main_thread()) return;
    // A loop runs what is due now before what falls due later.
    run_pending();
    std::unique_lock lock(clock_mutex_);
    const auto until = clock_ + by;
    for (;;) {
        // The first of the earliest: among equal due times the one posted first.
        auto next = std::ranges::min_element(delayed_, {}, &DelayedTask::due);
        if (next == delayed_.end() || next->due > until) break;
        clock_ = next->due;
        MainTask task = std::move(next->task);
        delayed_.erase(next);
        lock.unlock();
        run_main_task(task);
        run_pending();
        lock.lock();
    }
    clock_ = until;
}

std::size_t FakeApp::delayed_tasks() const {
    std::lock_guard lock(clock_mutex_);
    return delayed_.size();
}

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label) {
    auto window = std::make_shared<FakeWindow>(weak_from_this(), std::move(label));
    FakeWindow::Geometry shown;
    shown.visible = true;
    window->set_geometry(shown);
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find(windows_, label, &FakeWindow::label);
    return found == windows_.end() ? nullptr : *found;
}

void FakeApp::remove_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
}

std::vector<EmittedEvent> FakeApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FakeApp::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::optional<int> FakeApp::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

std::optional<ActivationPolicy> FakeApp::activation_policy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

bool FakeApp::has_tray() const {
    std::lock_guard lock(mutex_);
    return tray_.has_value();
}

TrayConfig FakeApp::tray() const {
    std::lock_guard lock(mutex_);
    return tray_.value_or(TrayConfig{});
}

bool FakeApp::choose_tray_item(std::string_view id) {
    TrayMenuHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!tray_) return false;
        handler = tray_->on_menu;
    }
    if (handler) handler(*this, id);
    return true;
}

CommandOutcome FakeApp::invoke(CommandHandler& handler, std::string name, nlohmann::json args,
                               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto outcome = answer->get_future();
    auto returned = std::make_shared<std::promise<void>>();
    auto handler_returned = returned->get_future();
    // The test's thread waits on the main loop for the answer, as the page does; another thread
    // has no loop to run and takes the answer where it is given.
    const bool through_loop = is_main_thread();
    {
        Reply reply(name, [weak = weak_from_this(), answer, through_loop](CommandOutcome result) {
            auto app = weak.lock();
            if (!through_loop || !app || app->is_main_thread()) {
                answer->set_value(std::move(result));
                return;
            }
            velmora::drop_result(
                app->post([answer, result = std::move(result)]() mutable {
                    answer->set_value(std::move(result));
                }),
                "a loop that takes no more tasks delivers no answer, as on the shell");
        });
        Invocation invocation{name, std::move(args), ++arrivals_};
        if (handler.is_instant(name)) {
            dispatch_to(handler, *this, invocation, reply);
            returned->set_value();
        } else {
            std::thread([&handler, app = handle(), invocation = std::move(invocation), reply,
                         returned] {
                dispatch_to(handler, *app, invocation, reply);
                returned->set_value();
            }).detach();
        }
    }
    auto ready = [](const auto& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    // An instant command that answered on the main thread has its answer delivered at once; what
    // it posted waits for the loop.
    const bool settled = ready(outcome) && ready(handler_returned);
    if (through_loop && !settled) {
        velmora::drop_result(run_until([&] { return ready(outcome) && ready(handler_returned); },
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now())),
                             "whether the answer came is asked of the answer itself below");
    } else if (!through_loop && outcome.wait_until(deadline) == std::future_status::ready) {
        handler_returned.wait_until(deadline);
    }
    if (!ready(outcome)) {
        return {false, "Command " + name + " gave no answer within " +
                           std::to_string(limit.count()) + " ms."};
    }
    return outcome.get();
}

}  // namespace shell::fake
