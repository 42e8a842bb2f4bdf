#include "lib/startup.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "ai.h"
#include "app_context.h"
#include "base/drop_result.h"
#include "config.h"
#include "db.h"
#include "shell/app.hpp"
#include "shortcut.h"
#include "tray.h"
#include "window.h"

namespace velmora {
namespace {

void write_line(std::ostream& errors, std::string_view what, std::string_view error) {
    errors << what << ": " << error << '\n' << std::flush;
}

// Brings the launch-at-login entry in line with the setting; the outcome is not reported.
void sync_launch_at_login(shell::App& app, const Database& db) {
    auto value = db.get_setting("startup_at_login");
    if (value && setting_is_true(*value)) {
        drop_result(app.launch_at_login().enable(),
                    "a start has nobody to tell; the settings' switch reports its own failures");
    } else {
        drop_result(app.launch_at_login().disable(),
                    "a start has nobody to tell; the settings' switch reports its own failures");
    }
}

// Closing "main" only hides it: the tray is the way back, and quitting is the tray's job. The
// handler holds the window weakly, since the window holds the handler.
void hide_on_close(const std::shared_ptr<shell::Window>& main) {
    main->on_event([window = std::weak_ptr<shell::Window>(main)](shell::WindowEvent& event) {
        if (event.kind != shell::WindowEventKind::close_requested) return;
        event.prevent_close();
        if (auto shown = window.lock()) {
            drop_result(shown->hide(), "the close is refused either way; the window stays in view");
        }
    });
}

// What the context thread gets, and hands back to the thread that joins it.
struct ContextJob {
    shell::AssetTable assets;
    ContextBuilder builder;
    std::optional<shell::AppConfig> result;
    std::string failure;
};

void* build_context(void* job_pointer) {
    auto& job = *static_cast<ContextJob*>(job_pointer);
    try {
        job.result = job.builder(job.assets);
    } catch (const std::exception& error) {
        job.failure = error.what();
    } catch (...) {
        job.failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

std::string describe(const ContextThreadError& error) {
    if (error.kind == ContextThreadError::Kind::not_started) {
        return "unable to create thread with 8MiB stack: " + error.detail;
    }
    std::string line = "The generated application context failed during its creation";
    if (!error.detail.empty()) line += ": " + error.detail;
    return line;
}

std::expected<shell::AppConfig, ContextThreadError> build_context_on_thread(
    shell::AssetTable assets, ContextBuilder builder) {
    ContextJob job{assets, builder ? builder : build_app_context, std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int failed = pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread{};
    if (failed == 0) failed = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        return std::unexpected(ContextThreadError{ContextThreadError::Kind::not_started,
                                                  std::system_category().message(failed)});
    }
    pthread_setname_np(thread, "create-context");
    pthread_join(thread, nullptr);

    if (!job.result) {
        return std::unexpected(
            ContextThreadError{ContextThreadError::Kind::no_result, job.failure});
    }
    return std::move(*job.result);
}

shell::Status setup(shell::App& app, std::shared_ptr<ShortcutRuntime> shortcuts,
                    StoreOpening& store, std::ostream& errors) {
    const auto stop = [&](std::string_view what, std::string_view error) {
        write_line(errors, what, error);
        app.exit(startup_failure_status);
        return shell::Status{};
    };

    // Data directory, its path and the database: opened since the start, collected here.
    auto opened = store.collect();
    if (!opened) return stop(opened.error().what, opened.error().error);

    auto db = std::make_shared<Database>(std::move(*opened));
    app.manage(db);
    app.manage(std::make_shared<RequestCancellationState>());
    app.manage(std::move(shortcuts));

    sync_launch_at_login(app, *db);
    drop_result(app.set_activation_policy(shell::ActivationPolicy::accessory),
                "refused, the window is listed in the task bar as well; nothing else changes");

    if (auto tray = setup_tray(app); !tray) return tray;

    if (auto main = app.window(main_window_label)) hide_on_close(main);

    if (auto registered = register_from_database(app); !registered) {
        write_line(errors, "Failed to register global shortcut", registered.error());
    }

    // The first show: no unminimize, no event and no second focus, unlike the tray's shows.
    if (auto main = app.window(main_window_label)) {
        drop_result(main->show(), "a window that stays hidden is still shown by the tray's Show");
        drop_result(main->set_focus(), "the window manager may keep the focus where it is");
    }
    return {};
}

}  // namespace velmora
