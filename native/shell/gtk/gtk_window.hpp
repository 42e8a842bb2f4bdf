// A GTK window holding one WebKit web view (internal to the backend). Every request is carried
// out on the main loop; requests from other threads are posted, reads wait for the answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_scripts.hpp"
#include "reload_budget.hpp"
#include "shell/app.hpp"
#include "shell/app_config.hpp"
#include "shell/window.hpp"

namespace shell::gtk {

class GtkApp;

class GtkShellWindow final : public Window,
                             public PageTarget,
                             public std::enable_shared_from_this<GtkShellWindow> {
  public:
    // Main thread. `automation` marks the view as driven by WebKitWebDriver.
    GtkShellWindow(GtkApp& app, const WindowConfig& config, WebKitWebContext* context,
                   const std::vector<std::uint8_t>& icon_png, bool automation);
    ~GtkShellWindow() override;
    // Main thread: connects the signals and loads the page.
    void start(const std::string& url);
    // Main thread: destroys the widgets; later requests fail.
    void destroy();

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

    // Main thread: runs a script in the page; dropped when the window is gone.
    void evaluate(const std::string& script) override;
    std::uint64_t page_generation() const override { return page_generation_.load(); }
    WebKitWebView* view() const { return view_; }

  private:
    // Runs the change on the main loop: at once on the main thread (its own outcome), posted
    // from any other thread (the outcome of the posting).
    template <class F>
    [[nodiscard]] Status request(F change);
    template <class F>
    auto query(F read);

    bool fire(WindowEventKind kind);  // true when a close was prevented
    void apply_hints();
    // The work area (the screen less panels and docks) of the window's monitor, if any.
    std::optional<GdkRectangle> work_area() const;
    // What the window manager's frame adds to the client area, in width and height.
    std::pair<int, int> decoration() const;
    // `size` made small enough for the window and its frame to fit the work area.
    Size fit_to_work_area(Size size) const;
    // A size in the page's units as screen pixels at the text scale, within the work area.
    Size screen_size(Size page_size) const;
    static void on_text_scale_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    void show_page_failure();

    GtkApp& app_;
    const std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::string url_;  // the page's address, loaded again after its web process ended
    std::atomic<std::uint64_t> page_generation_{0};
    ReloadBudget reloads_;                 // main thread
    GtkWidget* failure_dialog_ = nullptr;  // the message once the budget is spent

    // Main-thread state. Sizes are in the page's units; `scale_` is the text scale they were
    // last shown at.
    double scale_ = 1;
    Size size_;
    std::optional<Size> min_size_;
    std::optional<Size> max_size_;
    bool resizable_ = true;

    std::mutex handlers_mutex_;
    std::vector<WindowEventHandler> handlers_;
};

}  // namespace shell::gtk
