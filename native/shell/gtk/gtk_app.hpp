// The GTK shell's application object and its command pool (internal to the backend).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtk_window.hpp"
#include "page_scripts.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {

class Tray;

// One task per command on a fixed set of worker threads. Workers that are still busy when the
// application ends are left to finish on their own, so a quit never waits for a slow request.
class CommandPool {
  public:
    explicit CommandPool(unsigned threads);
    ~CommandPool();
    void submit(std::move_only_function<void()> task);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

class GtkApp final : public App {
  public:
    GtkApp(RunSpec& spec, std::string page_origin, std::string page_base);
    ~GtkApp() override;

    // Main thread, once: the web context, the page scheme and every configured window.
    [[nodiscard]] Status build();
    // Main thread: runs setup from the loop, then the loop until exit; the exit status or the
    // first failure.
    [[nodiscard]] std::expected<int, RunError> run_loop(std::function<Status(App&)> setup);

    std::shared_ptr<Window> window(std::string_view label) override;
    [[nodiscard]] Status emit(std::string_view event, std::string_view payload_json) override;
    [[nodiscard]] Status set_activation_policy(ActivationPolicy policy) override;
    [[nodiscard]] Status create_tray(TrayConfig config) override;
    void exit(int status) override;
    bool is_main_thread() const override;
    [[nodiscard]] Status post(MainTask task) override;
    [[nodiscard]] Status post_after(std::chrono::milliseconds delay, MainTask task) override;

    // Called by a window's view for each message of its page (main thread).
    void receive_message(GtkShellWindow& window, std::string_view text);
    const std::string& page_origin() const { return page_origin_; }

    using App::initialize_plugins;

  private:
    // The page a message came from: its window and the page generation it had then.
    struct PageAddress {
        std::weak_ptr<GtkShellWindow> window;
        std::uint64_t generation;
    };
    void answer(const PageAddress& page, std::int64_t id, CommandOutcome outcome);
    void register_instance();
    static void on_reopen(GApplication*, gpointer self);
    void start_automation();
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);

    const AppConfig config_;
    std::shared_ptr<CommandHandler> commands_;
    const std::string page_origin_;
    const std::string page_base_;  // the page's URL without the entry document
    const std::thread::id main_thread_ = std::this_thread::get_id();
    const std::string instance_id_;
    const std::function<void(App&)> reopen_;
    GApplication* instance_ = nullptr;  // holds the name on the session bus

    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<std::shared_ptr<GtkShellWindow>> windows_;  // fixed after build()
    std::unique_ptr<Tray> tray_;
    bool skip_taskbar_ = false;
    std::optional<std::string> setup_error_;
    std::optional<int> exit_status_;

    std::mutex post_mutex_;
    bool accepting_posts_ = true;
    struct DelayedTask;
    std::set<guint> delayed_sources_;  // delayed tasks not yet due, removed when the loop ends

    PageScriptQueue answers_;     // from other threads, for one main-loop task
    std::uint64_t arrivals_ = 0;  // the page's calls received so far (main thread only)

    CommandPool pool_;
};

}  // namespace shell::gtk
