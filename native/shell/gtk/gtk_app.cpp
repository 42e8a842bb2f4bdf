#include "gtk_app.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "base/ascii.h"
#include "base/drop_result.h"
#include "bridge_protocol.hpp"
#include "gtk_tray.hpp"
#include "page_scheme.hpp"
#include "page_scripts.hpp"

namespace shell::gtk {

// --- CommandPool

struct CommandPool::Shared {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
};

CommandPool::CommandPool(unsigned threads) : shared_(std::make_shared<Shared>()) {
    if (threads == 0) threads = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) {
        std::thread([shared = shared_] { shared->io.run(); }).detach();
    }
}

CommandPool::~CommandPool() {
    shared_->guard.reset();
    shared_->io.stop();
}

void CommandPool::submit(std::move_only_function<void()> task) {
    // asio wants copyable handlers; the task moves into shared ownership.
    auto owned = std::make_shared<std::move_only_function<void()>>(std::move(task));
    asio::post(shared_->io, [owned] { (*owned)(); });
}

// --- GtkApp

GtkApp::GtkApp(RunSpec& spec, std::string page_origin, std::string page_base)
    : App(std::move(spec.plugins)),
      config_(std::move(spec.config)),
      commands_(std::move(spec.commands)),
      page_origin_(std::move(page_origin)),
      page_base_(std::move(page_base)),
      instance_id_(std::move(spec.instance_id)),
      reopen_(std::move(spec.reopen)),
      loop_(g_main_loop_new(nullptr, FALSE)),
      pool_(spec.command_threads) {}

GtkApp::~GtkApp() {
    if (instance_ != nullptr) g_object_unref(instance_);
    g_main_loop_unref(loop_);
}

// Only the name on the session bus and its activation are used: the main loop stays the shell's
// own. A later start's Activate call arrives as "activate" on this loop.
void GtkApp::register_instance() {
    if (instance_id_.empty() || !g_application_id_is_valid(instance_id_.c_str())) return;
    instance_ = g_application_new(instance_id_.c_str(), static_cast<GApplicationFlags>(0));
    g_signal_connect(instance_, "activate", G_CALLBACK(on_reopen), this);
    GError* error = nullptr;
    // Without a session bus nobody can hand over; the data directory's lock still keeps a later
    // start from running beside this one.
    if (!g_application_register(instance_, nullptr, &error)) g_clear_error(&error);
}

void GtkApp::on_reopen(GApplication*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    if (app->reopen_) app->reopen_(*app);
}

Status GtkApp::build() {
    // The page keeps nothing in the web engine's storage (its state is in the application's own
    // store), so the engine keeps nothing on disk either: no local storage, caches or cookies
    // under ~/.local/share and ~/.cache, and nothing left behind when the application is removed.
    context_ = webkit_web_context_new_ephemeral();
    // One local page: no memory cache or page cache to keep, which keeps the web process small.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (!config_.dev_server_url) register_page_scheme(context_, config_.assets);
    const char* automation = std::getenv(automation_env);
    bool automated = automation != nullptr && std::string_view(automation) == "1";
    if (automated) start_automation();

    for (const WindowConfig& window_config : config_.windows) {
        auto window = std::make_shared<GtkShellWindow>(*this, window_config, context_,
                                                       config_.window_icon_png, automated);
        window->start(page_base_ + "/" + window_config.page);
        windows_.push_back(window);
        if (window_config.visible) {
            velmora::drop_result(window->show(),
                                 "made just now on the main thread, it cannot refuse");
            velmora::drop_result(window->set_focus(),
                                 "made just now on the main thread, it cannot refuse");
        }
    }
    return {};
}

// WebKitWebDriver drives the application through an automation session; its "new browsing
// context" is answered with the main window's view.
void GtkApp::start_automation() {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config_.product_name.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    if (std::sscanf(app->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1) {
        webkit_application_info_set_version(info, major, minor, micro);
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), app);
}

WebKitWebView* GtkApp::on_automation_view(WebKitAutomationSession*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    std::shared_ptr<GtkShellWindow> main;
    if (auto labelled = app->window("main")) {
        main = std::static_pointer_cast<GtkShellWindow>(labelled);
    } else if (!app->windows_.empty()) {
        main = app->windows_.front();
    }
    return main ? main->view() : nullptr;
}

std::expected<int, RunError> GtkApp::run_loop(std::function<Status(App&)> setup) {
    struct SetupCall {
        GtkApp* app;
        std::function<Status(App&)> setup;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* call = static_cast<SetupCall*>(data);
            if (call->setup) {
                if (auto done = call->setup(*call->app); !done) {
                    call->app->setup_error_ = done.error();
                    g_main_loop_quit(call->app->loop_);
                    return G_SOURCE_REMOVE;
                }
            }
            call->app->register_instance();
            return G_SOURCE_REMOVE;
        },
        new SetupCall{this, std::move(setup)},
        +[](gpointer data) { delete static_cast<SetupCall*>(data); });

    // A signal to end ends the program the way the tray's Quit does.
    auto on_quit_signal = +[](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->exit(0);
        return G_SOURCE_CONTINUE;
    };
    const guint term_source = g_unix_signal_add(SIGTERM, on_quit_signal, this);
    const guint interrupt_source = g_unix_signal_add(SIGINT, on_quit_signal, this);

    g_main_loop_run(loop_);

    g_source_remove(term_source);
    g_source_remove(interrupt_source);
    // Text Velmora still owns on the clipboard (a restored copy, a pasted answer) is the user's:
    // a running clipboard manager takes it over before the process ends.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));

    std::vector<guint> not_yet_due;
    {
        std::lock_guard lock(post_mutex_);
        accepting_posts_ = false;
        not_yet_due.assign(delayed_sources_.begin(), delayed_sources_.end());
        delayed_sources_.clear();
    }
    // A delayed task holds what it needs alive; dropping it here lets that go with the loop.
    for (guint source : not_yet_due) g_source_remove(source);
    // Tasks posted before the end still run, so no caller waits for an answer that never comes.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    tray_.reset();
    for (auto& window : windows_) window->destroy();
    g_object_unref(context_);
    context_ = nullptr;

    if (setup_error_) return std::unexpected(RunError{RunError::Stage::setup, *setup_error_});
    std::lock_guard lock(post_mutex_);
    return exit_status_.value_or(0);
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) {
    auto found = std::ranges::find(windows_, label, &GtkShellWindow::label);
    return found == windows_.end() ? nullptr : *found;
}

Status GtkApp::emit(std::string_view event, std::string_view payload_json) {
    auto script = bridge::event_script(event, payload_json);
    if (!script) return std::unexpected(script.error());
    // Each window's page as it is now: a page loaded afresh before the event arrives is not the
    // one it was sent to.
    std::vector<PageScript> scripts;
    for (auto& window : windows_) scripts.push_back({window, window->page_generation(), *script});
    auto deliver_all = [scripts = std::move(scripts)] {
        for (const PageScript& page_script : scripts) deliver(page_script);
    };
    if (is_main_thread()) {
        deliver_all();
        return {};
    }
    return post(std::move(deliver_all));
}

Status GtkApp::set_activation_policy(ActivationPolicy policy) {
    bool skip = policy == ActivationPolicy::accessory;
    for (auto& window : windows_) {
        if (auto done = window->set_skip_taskbar(skip); !done) return done;
    }
    return {};
}

Status GtkApp::create_tray(TrayConfig config) {
    return run_on_main([this, config = std::move(config)]() mutable -> Status {
        if (tray_) return std::unexpected(std::string("The tray already exists."));
        auto tray = Tray::create(*this, std::move(config));
        if (!tray) return std::unexpected(tray.error());
        tray_ = std::move(*tray);
        return {};
    });
}

void GtkApp::exit(int status) {
    {
        std::lock_guard lock(post_mutex_);
        if (!exit_status_) exit_status_ = status;
    }
    if (is_main_thread()) {
        g_main_loop_quit(loop_);
        return;
    }
    velmora::drop_result(
        post([this] { g_main_loop_quit(loop_); }),
        "a loop that already ends needs no request; the status is kept either way");
}

bool GtkApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Status GtkApp::post(MainTask task) {
    std::lock_guard lock(post_mutex_);
    if (!accepting_posts_) return std::unexpected(std::string("The main loop has ended."));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            run_main_task(*static_cast<MainTask*>(data));
            return G_SOURCE_REMOVE;
        },
        new MainTask(std::move(task)), +[](gpointer data) { delete static_cast<MainTask*>(data); });
    return {};
}

struct GtkApp::DelayedTask {
    GtkApp* app;
    guint source = 0;
    MainTask task;
};

Status GtkApp::post_after(std::chrono::milliseconds delay, MainTask task) {
    std::lock_guard lock(post_mutex_);
    if (!accepting_posts_) return std::unexpected(std::string("The main loop has ended."));
    const auto milliseconds = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(
        delay.count(), 0, std::numeric_limits<guint>::max()));
    auto* delayed = new DelayedTask{this, 0, std::move(task)};
    delayed->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        +[](gpointer data) -> gboolean {
            auto* due = static_cast<DelayedTask*>(data);
            {
                std::lock_guard lock(due->app->post_mutex_);
                due->app->delayed_sources_.erase(due->source);
            }
            run_main_task(due->task);
            return G_SOURCE_REMOVE;
        },
        delayed, +[](gpointer data) { delete static_cast<DelayedTask*>(data); });
    delayed_sources_.insert(delayed->source);
    return {};
}

void GtkApp::receive_message(GtkShellWindow& window, std::string_view text) {
    auto message = bridge::parse_message(text);
    // Answers go to the page that asked, not to one the view loads after it.
    const PageAddress target{window.shared_from_this(), window.page_generation()};
    if (!message) {
        for (const std::int64_t id : message.error().ids) {
            answer(target, id, {false, message.error().message});
        }
        if (message.error().ids.empty()) {
            std::cerr << "Dropped a page message that cannot be answered: "
                      << message.error().message << "\n";
        }
        return;
    }
    message->invocation.arrival = ++arrivals_;
    auto self = std::static_pointer_cast<GtkApp>(shared_from_this());
    const std::int64_t id = message->id;
    Reply reply(message->invocation.name, [self, target, id](CommandOutcome outcome) {
        self->answer(target, id, std::move(outcome));
    });
    if (!commands_) {
        reply.error(unknown_command_message(message->invocation.name));
        return;
    }
    const bool instant = commands_->is_instant(message->invocation.name);
    auto task = [self, commands = commands_, invocation = std::move(message->invocation), reply]() {
        dispatch_to(*commands, *self, invocation, reply);
    };
    if (instant) {
        task();
    } else {
        pool_.submit(std::move(task));
    }
}

void GtkApp::answer(const PageAddress& page, std::int64_t id, CommandOutcome outcome) {
    PageScript script{page.window, page.generation, bridge::reply_script(id, outcome)};
    if (is_main_thread()) {
        deliver(script);
        return;
    }
    // One main-loop task delivers every answer that came in meanwhile.
    if (answers_.push(std::move(script))) {
        velmora::drop_result(post([this] { answers_.deliver_all(); }),
                             "after the loop ended there is no page to answer");
    }
}

// --- run

// WebKitGTK quirk: the page paints without accelerated compositing (see page_settings in
// gtk_window.cpp), yet WebKitGTK still brings up its DMA-BUF renderer for the view: a GBM device
// and an EGL display in both processes (software GL on a machine without a GPU) only to hand
// finished frames across. Without it the frames come through shared memory: about 100 ms less to
// the first paint (bench/startup.mjs) and a few MB less in each process, with the same pixels.
//   Upstream: no WebKitGTK report of it is known to us.
//   Versions: the renderer came with 2.42, and before it the variable means nothing; written
//   against 2.50.6 (Debian 12's updates), the newest checked. Remove this namespace once, on the
//   oldest WebKitGTK the package accepts, the first paint (bench/startup.mjs) is as quick with
//   WEBKIT_DISABLE_DMABUF_RENDERER=0 as without it.
namespace dmabuf_renderer_quirk {

constexpr std::pair<unsigned, unsigned> first_version{2, 42};

// The library loaded, not the headers built against: security updates move it on.
bool concerns_running_webkit() {
    return std::pair{webkit_get_major_version(), webkit_get_minor_version()} >= first_version;
}

void apply() {
    if (!concerns_running_webkit()) return;
    // A value the user set (WEBKIT_DISABLE_DMABUF_RENDERER=0 to have it back) is kept.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace dmabuf_renderer_quirk

void prepare_environment() { dmabuf_renderer_quirk::apply(); }

namespace {

[[nodiscard]] Status check(const AppConfig& config) {
    std::set<std::string, std::less<>> labels;
    for (const WindowConfig& window : config.windows) {
        if (window.label.empty()) return std::unexpected(std::string("A window has no label."));
        if (!labels.insert(window.label).second) {
            return std::unexpected("Two windows are labelled " + window.label + ".");
        }
        if (!config.dev_server_url && !find_asset(config.assets, window.page)) {
            return std::unexpected("The page " + window.page + " of window " + window.label +
                                   " is not among the embedded files.");
        }
    }
    return {};
}

// Global shortcuts, selection reads and simulated keys are X11's. In a Wayland session GDK would
// take its Wayland backend, where none of them work; with an X display at hand (XWayland) the
// shell runs on it instead, and the shortcut and capture then reach the applications that run on
// XWayland too.
namespace x11_only {

void select_backend() {
    // Set in the environment as well, so the web processes make the same choice.
    if (g_getenv("WAYLAND_DISPLAY") != nullptr) g_setenv("GDK_BACKEND", "x11", TRUE);
    gdk_set_allowed_backends("x11");
}

std::string no_display_message() {
    const char* display = g_getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (g_getenv("WAYLAND_DISPLAY") != nullptr) {
            return "Velmora needs an X display, and this Wayland session offers none (DISPLAY is "
                   "not set: is XWayland turned off?).";
        }
        return "Velmora needs an X display, and DISPLAY is not set.";
    }
    return "Could not open the X display " + std::string(display) + ".";
}

}  // namespace x11_only

}  // namespace

std::expected<int, RunError> run(RunSpec spec) {
    auto fail = [](std::string message) {
        return std::unexpected(RunError{RunError::Stage::build, std::move(message)});
    };
    if (auto valid = check(spec.config); !valid) return fail(valid.error());

    // A development build takes the page from the dev server named in the environment.
    if (!spec.config.dev_server_url && std::getenv(dev_server_env) != nullptr) {
#if VELMORA_DEVELOPMENT_BUILD
        auto url = dev_server_url_from_environment();
        if (!url) return fail(url.error());
        spec.config.dev_server_url = *url;
#else
        std::cerr << dev_server_env << " is ignored: this is not a development build.\n";
#endif
    }

    std::string origin = page_origin;
    std::string base = page_origin;
    if (spec.config.dev_server_url) {
        origin = bridge::origin_of(*spec.config.dev_server_url);
        if (origin.empty()) return fail("The development server address has no host.");
        base = *spec.config.dev_server_url;
        while (base.ends_with('/')) base.pop_back();
    }

    if (g_get_prgname() == nullptr && !spec.config.product_name.empty()) {
        g_set_prgname(velmora::to_ascii_lower(spec.config.product_name).c_str());
    }
    static std::once_flag named;  // GLib allows naming the application once per process
    std::call_once(named, [&] {
        if (!spec.config.product_name.empty()) {
            g_set_application_name(spec.config.product_name.c_str());
        }
    });
    prepare_environment();
    x11_only::select_backend();
    if (!gtk_init_check(nullptr, nullptr)) return fail(x11_only::no_display_message());
    if (spec.display_opened) {
        if (auto status = spec.display_opened(spec)) return *status;
    }

    auto app = std::make_shared<GtkApp>(spec, std::move(origin), std::move(base));
    if (auto ready = app->initialize_plugins(); !ready) return fail(ready.error());
    if (auto built = app->build(); !built) return fail(built.error());
    return app->run_loop(std::move(spec.setup));
}

}  // namespace shell::gtk
