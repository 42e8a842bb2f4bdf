// The application handle: what the system's modules see of the running desktop shell. It owns the
// windows (by label), the event channel to the pages, the shared state (one value per type), the
// plug-ins, the tray, main-thread posting and the way out. It lives until the process ends; a
// thread that must outlive the current call keeps handle(), a shared reference.
#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "shell/app_icons.hpp"
#include "shell/global_shortcuts.hpp"
#include "shell/launch_at_login.hpp"
#include "shell/pasteboard.hpp"
#include "shell/scripting.hpp"
#include "shell/status.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {

enum class ActivationPolicy { regular, accessory };

// The plug-ins an application is built with. A plug-in left empty answers every call with a
// "not available" error.
struct Plugins {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<LaunchAtLogin> launch_at_login;
    std::shared_ptr<GlobalShortcuts> global_shortcuts;
    std::shared_ptr<ScriptingService> scripting;
    std::shared_ptr<AppIcons> app_icons;
};

using MainTask = std::move_only_function<void()>;

namespace detail {
template <class R>
struct MainResult {
    using type = std::expected<R, std::string>;
};
template <>
struct MainResult<void> {
    using type = Status;
};
template <class T>
struct MainResult<std::expected<T, std::string>> {
    using type = std::expected<T, std::string>;
};
}  // namespace detail

class App : public std::enable_shared_from_this<App> {
  public:
    virtual ~App() = default;

    std::shared_ptr<App> handle() { return shared_from_this(); }

    // --- windows and events
    // nullptr when no window has that label.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    // Delivers the event to the page of every window. The payload is JSON text and is refused
    // when it is not.
    [[nodiscard]] virtual Status emit(std::string_view event, std::string_view payload_json) = 0;

    // --- application
    [[nodiscard]] virtual Status set_activation_policy(ActivationPolicy policy) = 0;
    // Builds the tray item; the shell keeps it for the life of the process.
    [[nodiscard]] virtual Status create_tray(TrayConfig config) = 0;
    // Ends the main loop; the process leaves with this status.
    virtual void exit(int status) = 0;

    // --- main thread
    virtual bool is_main_thread() const = 0;
    // Queues the task on the main loop (tasks run in the order posted). Fails when the loop no
    // longer runs. A task that throws is reported in one line on standard error and the loop goes
    // on with the next one.
    [[nodiscard]] virtual Status post(MainTask task) = 0;
    // Queues the task on the main loop to run once `delay` has passed, so that a later step
    // needs no sleeping thread. Tasks not yet due when the loop ends are dropped unrun. Fails
    // when the loop no longer runs.
    [[nodiscard]] virtual Status post_after(std::chrono::milliseconds delay, MainTask task) = 0;

    // Runs f on the main loop and waits for its result; runs it at once on the main thread.
    // Gives f's own std::expected result, or its value wrapped in one; a loop that stopped
    // before running f gives an error.
    template <class F>
    [[nodiscard]] auto run_on_main(F&& f) ->
        typename detail::MainResult<std::invoke_result_t<std::decay_t<F>&>>::type;

    // --- shared state, one value per type, registered once
    // False (and nothing changes) when a value of this type is already registered.
    template <class T>
    bool manage(std::shared_ptr<T> value);
    // nullptr when no value of this type is registered.
    template <class T>
    std::shared_ptr<T> state() const;

    // --- plug-ins
    Pasteboard& pasteboard();
    LaunchAtLogin& launch_at_login();
    GlobalShortcuts& global_shortcuts();
    ScriptingService& scripting();
    AppIcons& app_icons();

  protected:
    explicit App(Plugins plugins);
    // How a backend runs a posted task: a failure inside it must not end the process.
    static void run_main_task(MainTask& task) noexcept;
    // Initialises the plug-ins in registration order: pasteboard, launch at login, global
    // shortcuts, scripting, application icons. Stops at the first failure.
    [[nodiscard]] Status initialize_plugins();

  private:
    Plugins plugins_;
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

template <class F>
auto App::run_on_main(F&& f) ->
    typename detail::MainResult<std::invoke_result_t<std::decay_t<F>&>>::type {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using Out = typename detail::MainResult<R>::type;
    auto call = [](auto& fn) -> Out {
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return Out(fn());
        }
    };
    if (is_main_thread()) {
        std::decay_t<F> fn(std::forward<F>(f));
        return call(fn);
    }
    std::promise<Out> promise;
    auto answer = promise.get_future();
    // What f throws reaches the caller that waits, as it would on the main thread.
    auto posted = post(
        [promise = std::move(promise), fn = std::decay_t<F>(std::forward<F>(f)), call]() mutable {
            try {
                promise.set_value(call(fn));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
    if (!posted) return std::unexpected(posted.error());
    try {
        return answer.get();
    } catch (const std::future_error& error) {
        if (error.code() != std::future_errc::broken_promise) throw;
        // The loop dropped the task without running it.
        return std::unexpected(std::string("The main loop stopped before the request ran."));
    }
}

template <class T>
bool App::manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
}

template <class T>
std::shared_ptr<T> App::state() const {
    std::lock_guard lock(state_mutex_);
    auto found = state_.find(std::type_index(typeid(T)));
    if (found == state_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
}

}  // namespace shell
