#include "gtk_window.hpp"

#include <gdk/gdkx.h>
// Xlib defines Status as a macro; below it means the shell's result type.
#undef Status

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "base/drop_result.h"
#include "bridge_protocol.hpp"
#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

const std::string window_gone = "The window no longer exists.";

GdkPixbuf* decode_png(const std::vector<std::uint8_t>& png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GdkPixbuf* picture = nullptr;
    if (loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        picture = gdk_pixbuf_loader_get_pixbuf(loader);
        if (picture != nullptr) g_object_ref(picture);
    }
    if (loader != nullptr) g_object_unref(loader);
    return picture;
}

int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// The resolution at which a page unit (a CSS pixel) is one screen pixel.
constexpr double kPageDpi = 96;

// Screen pixels per page unit: the desktop's text scale (XSETTINGS Xft/DPI, times
// GDK_DPI_SCALE), by which WebKitGTK zooms the page. Sizes given in the page's units are scaled
// by it, so the page keeps the room it was laid out for at any text size.
double text_scale() {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
    return dpi > 0 ? dpi / kPageDpi : 1.0;
}

// Control+Q with no other modifier (the lock keys aside). On a layout without Latin letters
// (Cyrillic, Greek) the key is the one that is Q in the first layout, as GTK's own accelerators
// take it.
bool is_quit_key(const GdkEventKey* event) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return false;
    if (gdk_keyval_to_lower(event->keyval) == GDK_KEY_q) return true;
    guint latin = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    return gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                               static_cast<GdkModifierType>(0), 0, &latin, nullptr,
                                               nullptr, nullptr) &&
           gdk_keyval_to_lower(latin) == GDK_KEY_q;
}

// The time an activation carries. A window manager that prevents focus stealing (mutter,
// metacity) refuses one stamped "now" (0); the X server's current time stands for the user's
// request, which reached us just before.
guint32 activation_time(GtkWidget* window) {
    GdkWindow* native = gtk_widget_get_window(window);
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) return gdk_x11_get_server_time(native);
    return GDK_CURRENT_TIME;
}

// X11 keeps window sizes and positions in 16 bits; anything larger cannot be shown, and would
// overflow the toolkit's integer sizes on the way.
constexpr double kLargestExtent = 32767;

// Refuses a size the window system cannot take; a minimum or maximum may be 0.
[[nodiscard]] Status check_size(Size size, bool allow_zero) {
    auto fits = [&](double extent) {
        return std::isfinite(extent) && extent <= kLargestExtent &&
               (allow_zero ? extent >= 0 : extent > 0);
    };
    if (fits(size.width) && fits(size.height)) return {};
    std::ostringstream text;
    text << "A window size of " << size.width << " x " << size.height
         << " is beyond what the window system can take.";
    return std::unexpected(text.str());
}

// The page is a small form-like interface with nothing for a GPU to speed up. Accelerated
// compositing would add a compositor thread, GPU painting workers and their buffers to the web
// process (on a machine without a GPU, all of it in software GL), which costs more memory and
// start-up time than it saves; painting without it goes straight to the view's backing store.
WebKitSettings* page_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// Runs `script` in the top frame before any of the page's own scripts.
void add_start_script(WebKitUserContentManager* content, const char* script) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

}  // namespace

// WebKitGTK quirk: the Super key (the Command key of this desktop) reaches the page as the code
// "OSLeft"/"OSRight", but the keys pressed while it is held carry metaKey false, so no Command
// binding could be recorded or pressed in the page. This script, run before the page's own, keeps
// metaKey true while a Super key is down; where WebKitGTK sets metaKey itself it changes nothing.
//   Upstream: no WebKitGTK report of it is known to us.
//   Versions: seen up to 2.50.6 (Debian 12's updates), the newest checked; none is known without
//   it, so the script goes into every page, and its own test decides when it may go:
//   e2e/shortcut.test.mjs records Super+J in the page and fails without it. Once that passes
//   without the script on the oldest WebKitGTK the package accepts, remove this namespace.
namespace super_key_quirk {

constexpr const char* script = R"JS((() => {
  const superCodes = new Set(["OSLeft", "OSRight"]);
  const held = new Set();
  window.addEventListener("keydown", (event) => { if (superCodes.has(event.code)) held.add(event.code); }, true);
  window.addEventListener("keyup", (event) => { held.delete(event.code); }, true);
  window.addEventListener("blur", () => held.clear(), true);
  const native = Object.getOwnPropertyDescriptor(KeyboardEvent.prototype, "metaKey");
  Object.defineProperty(KeyboardEvent.prototype, "metaKey", {
    configurable: true,
    get() { return native.get.call(this) || (held.size > 0 && !superCodes.has(this.code)); },
  });
})();)JS";

void install(WebKitUserContentManager* content) { add_start_script(content, script); }

}  // namespace super_key_quirk

namespace {

// Tells the page, before its own scripts run, which desktop it is on, so that it names the
// keys as this one does (Super+K rather than the Command key's symbol).
constexpr const char* host_platform_script =
    "window.__velmoraHost = Object.freeze({ platform: \"linux\" });";

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, const WindowConfig& config, WebKitWebContext* context,
                               const std::vector<std::uint8_t>& icon_png, bool automation)
    : app_(app),
      label_(config.label),
      size_(config.size),
      min_size_(config.min_size),
      max_size_(config.max_size),
      resizable_(config.resizable) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    scale_ = text_scale();
    const Size shown = screen_size(size_);
    gtk_window_set_default_size(GTK_WINDOW(window_), to_pixels(shown.width),
                                to_pixels(shown.height));
    if (GdkPixbuf* icon = decode_png(icon_png)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
    }
    content_ = webkit_user_content_manager_new();
    super_key_quirk::install(content_);
    add_start_script(content_, host_platform_script);
    WebKitSettings* settings = page_settings();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                         settings, "user-content-manager", content_,
                                         "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    apply_hints();
}

GtkShellWindow::~GtkShellWindow() { destroy(); }

void GtkShellWindow::destroy() {
    if (window_ == nullptr) return;
    if (failure_dialog_ != nullptr) gtk_widget_destroy(failure_dialog_);
    failure_dialog_ = nullptr;
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        g_signal_handlers_disconnect_by_data(screen, this);
    }
    gtk_widget_destroy(window_);
    g_object_unref(view_);
    g_object_unref(window_);
    g_object_unref(content_);
    window_ = nullptr;
    view_ = nullptr;
    content_ = nullptr;
}

void GtkShellWindow::start(const std::string& url) {
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    // After the page: a key the page takes (a shortcut field recording it) never gets here.
    g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        g_signal_connect(screen, "notify::resolution", G_CALLBACK(on_text_scale_changed), this);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(content_, "script-message-received::velmora", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, "velmora");
    gtk_widget_show(GTK_WIDGET(view_));
    url_ = url;
    webkit_web_view_load_uri(view_, url_.c_str());
}

template <class F>
Status GtkShellWindow::request(F change) {
    if (app_.is_main_thread()) {
        if (window_ == nullptr) return std::unexpected(window_gone);
        return change();
    }
    // Keeps the window object alive until the change has run.
    return app_.post([self = shared_from_this(), change = std::move(change)]() mutable {
        if (self->window_ == nullptr) return;
        velmora::drop_result(change(), "the caller had its answer when the change was posted");
    });
}

template <class F>
auto GtkShellWindow::query(F read) {
    return app_.run_on_main([self = shared_from_this(), read = std::move(read)]() mutable {
        using Result = decltype(read());
        if (self->window_ == nullptr) return Result(std::unexpected(window_gone));
        return read();
    });
}

Status GtkShellWindow::show() {
    return request([this]() -> Status {
        gtk_widget_show(window_);
        return {};
    });
}

Status GtkShellWindow::hide() {
    return request([this]() -> Status {
        gtk_widget_hide(window_);
        return {};
    });
}

Status GtkShellWindow::unminimize() {
    return request([this]() -> Status {
        gtk_window_deiconify(GTK_WINDOW(window_));
        return {};
    });
}

Status GtkShellWindow::set_focus() {
    return request([this]() -> Status {
        gtk_window_present_with_time(GTK_WINDOW(window_), activation_time(window_));
        gtk_widget_grab_focus(GTK_WIDGET(view_));
        return {};
    });
}

std::expected<bool, std::string> GtkShellWindow::is_visible() {
    return query([this]() -> std::expected<bool, std::string> {
        return gtk_widget_get_visible(window_) != FALSE;
    });
}

std::expected<bool, std::string> GtkShellWindow::is_minimized() {
    return query([this]() -> std::expected<bool, std::string> {
        GdkWindow* native = gtk_widget_get_window(window_);
        if (native == nullptr) return false;
        return (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

// GTK sizes a window that is not resizable by its content's request, which for a web view is
// tiny; a fixed size is therefore expressed as equal minimum and maximum hints instead.
void GtkShellWindow::apply_hints() {
    GdkGeometry hints{};
    int mask = 0;
    if (!resizable_) {
        const Size fixed = screen_size(size_);
        hints.min_width = hints.max_width = to_pixels(fixed.width);
        hints.min_height = hints.max_height = to_pixels(fixed.height);
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (min_size_) {
            const Size least = screen_size(*min_size_);
            hints.min_width = to_pixels(least.width);
            hints.min_height = to_pixels(least.height);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (max_size_) {
            const Size most = screen_size(*max_size_);
            hints.max_width = std::max(to_pixels(most.width), hints.min_width);
            hints.max_height = std::max(to_pixels(most.height), hints.min_height);
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                  static_cast<GdkWindowHints>(mask));
}

Size GtkShellWindow::screen_size(Size page_size) const {
    return fit_to_work_area({page_size.width * scale_, page_size.height * scale_});
}

// A new text scale while the window is up: the limits follow, and so does the size, which keeps
// what the page had in its own units (the size the user gave it, in main mode).
void GtkShellWindow::on_text_scale_changed(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    const double scale = text_scale();
    if (scale == window->scale_) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window->window_), &width, &height);
    const double ratio = scale / window->scale_;
    window->scale_ = scale;
    const Size kept = window->fit_to_work_area({width * ratio, height * ratio});
    window->apply_hints();
    gtk_window_resize(GTK_WINDOW(window->window_), to_pixels(kept.width), to_pixels(kept.height));
}

Status GtkShellWindow::set_resizable(bool resizable) {
    return request([this, resizable]() -> Status {
        resizable_ = resizable;
        apply_hints();
        return {};
    });
}

Status GtkShellWindow::set_size(Size size) {
    if (!(size.width > 0 && size.height > 0)) {
        return std::unexpected(std::string("A window size must be positive."));
    }
    if (auto valid = check_size(size, false); !valid) return valid;
    return request([this, size]() -> Status {
        // A screen smaller than the mode's size (a 768 px laptop under a 710 px settings window
        // and a panel) gets the window within its work area instead of past its bottom.
        size_ = size;
        apply_hints();
        const Size shown = screen_size(size_);
        gtk_window_resize(GTK_WINDOW(window_), to_pixels(shown.width), to_pixels(shown.height));
        return {};
    });
}

Status GtkShellWindow::set_min_size(std::optional<Size> size) {
    if (size) {
        if (auto valid = check_size(*size, true); !valid) return valid;
    }
    return request([this, size]() -> Status {
        min_size_ = size;
        apply_hints();
        return {};
    });
}

Status GtkShellWindow::set_max_size(std::optional<Size> size) {
    if (size) {
        if (auto valid = check_size(*size, true); !valid) return valid;
    }
    return request([this, size]() -> Status {
        max_size_ = size;
        apply_hints();
        return {};
    });
}

std::optional<GdkRectangle> GtkShellWindow::work_area() const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* native = gtk_widget_get_window(window_);
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                            : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

std::pair<int, int> GtkShellWindow::decoration() const {
    GdkWindow* native = gtk_widget_get_window(window_);
    if (native == nullptr) return {0, 0};
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    int client_width = 0;
    int client_height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &client_width, &client_height);
    return {std::max(0, frame.width - client_width), std::max(0, frame.height - client_height)};
}

Size GtkShellWindow::fit_to_work_area(Size size) const {
    auto area = work_area();
    if (!area) return size;
    auto [extra_width, extra_height] = decoration();
    if (area->width - extra_width > 0) {
        size.width = std::min(size.width, static_cast<double>(area->width - extra_width));
    }
    if (area->height - extra_height > 0) {
        size.height = std::min(size.height, static_cast<double>(area->height - extra_height));
    }
    return size;
}

Status GtkShellWindow::center() {
    return request([this]() -> Status {
        auto area = work_area();
        if (!area) return std::unexpected(std::string("No screen to centre on."));
        auto [extra_width, extra_height] = decoration();
        const Size shown = screen_size(size_);
        int width = to_pixels(shown.width) + extra_width;
        int height = to_pixels(shown.height) + extra_height;
        gtk_window_move(GTK_WINDOW(window_), area->x + (area->width - width) / 2,
                        area->y + (area->height - height) / 2);
        return {};
    });
}

Status GtkShellWindow::set_position(Position position) {
    return request([this, position]() -> Status {
        int scale = std::max(1, gtk_widget_get_scale_factor(window_));
        int x = position.x / scale;
        int y = position.y / scale;
        // Kept where the whole frame is inside the work area, as far as it fits.
        if (auto area = work_area()) {
            auto [extra_width, extra_height] = decoration();
            const Size shown = screen_size(size_);
            int right = area->x + area->width - (to_pixels(shown.width) + extra_width);
            int bottom = area->y + area->height - (to_pixels(shown.height) + extra_height);
            x = std::clamp(x, area->x, std::max(area->x, right));
            y = std::clamp(y, area->y, std::max(area->y, bottom));
        }
        gtk_window_move(GTK_WINDOW(window_), x, y);
        return {};
    });
}

std::expected<Position, std::string> GtkShellWindow::outer_position() {
    return query([this]() -> std::expected<Position, std::string> {
        int scale = std::max(1, gtk_widget_get_scale_factor(window_));
        int x = 0;
        int y = 0;
        if (GdkWindow* native = gtk_widget_get_window(window_);
            native != nullptr && gtk_widget_get_realized(window_)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(native, &frame);
            x = frame.x;
            y = frame.y;
        } else {
            gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        }
        return Position{x * scale, y * scale};
    });
}

Status GtkShellWindow::set_skip_taskbar(bool skip) {
    return request([this, skip]() -> Status {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
        return {};
    });
}

void GtkShellWindow::on_event(WindowEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    handlers_.push_back(std::move(handler));
}

void GtkShellWindow::evaluate(const std::string& script) {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool GtkShellWindow::fire(WindowEventKind kind) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(handlers_mutex_);
        handlers = handlers_;
    }
    WindowEvent event{kind};
    for (auto& handler : handlers) handler(event);
    return event.close_prevented;
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    if (!window->fire(WindowEventKind::close_requested)) {
        // Windows are never destroyed while the application runs: an unprevented close hides.
        gtk_widget_hide(window->window_);
    }
    return TRUE;
}

// The application's Quit: Control+Q, as in every GTK application. WebKitGTK hands back to the
// window only the keys its page left unhandled.
gboolean GtkShellWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    if (!is_quit_key(event)) return FALSE;
    static_cast<GtkShellWindow*>(self)->app_.exit(0);
    return TRUE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->fire(WindowEventKind::focused);
    return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->fire(WindowEventKind::unfocused);
    return FALSE;
}

// Only the page's own origin may load, in the top frame and in every sub-frame; links to
// anything else and new windows are refused.
gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri != nullptr && bridge::is_page_origin(uri, window->app_.page_origin())) return FALSE;
    std::cerr << "Refused to load " << (uri != nullptr ? uri : "(no address)")
              << ": only the page's own origin may load.\n";
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkShellWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    const char* uri = webkit_web_view_get_uri(window->view_);
    if (uri == nullptr || !bridge::is_page_origin(uri, window->app_.page_origin())) {
        std::cerr << "Refused a message from " << (uri != nullptr ? uri : "(no address)")
                  << ": not the page's origin.\n";
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    window->app_.receive_message(*window, text != nullptr ? text : "");
    g_free(text);
}

// A committed load is a new page (whose call ids start at 1 again), whatever loaded it.
void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<GtkShellWindow*>(self)->page_generation_;
}

// The page's web process ended without being asked to (a crash, a kill, the memory limit): the
// page is loaded afresh and reads its state from the store again, while the window, the tray and
// the shortcut never stopped. A page that keeps ending is not reloaded for ever: past the budget
// the window says so and offers to quit.
void GtkShellWindow::on_web_process_terminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || window->view_ == nullptr) return;
    // Nothing still on its way belongs to the page that comes next.
    ++window->page_generation_;
    if (!window->reloads_.spend()) {
        std::cerr << "The page of window " << window->label_
                  << " stopped working again; it is not reloaded.\n";
        window->show_page_failure();
        return;
    }
    std::cerr << "The page of window " << window->label_ << " stopped working; reloading it.\n";
    webkit_web_view_load_uri(window->view_, window->url_.c_str());
}

void GtkShellWindow::show_page_failure() {
    if (failure_dialog_ != nullptr) {
        gtk_window_present(GTK_WINDOW(failure_dialog_));
        return;
    }
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    const std::string name = title != nullptr && *title != '\0' ? title : "The application";
    failure_dialog_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                             "%s stopped working", name.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(failure_dialog_),
        "Its window failed several times within a minute. Quit and start it again.");
    gtk_window_set_title(GTK_WINDOW(failure_dialog_), name.c_str());
    gtk_dialog_add_button(GTK_DIALOG(failure_dialog_), "_Quit", GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(failure_dialog_), GTK_RESPONSE_CLOSE);
    g_signal_connect(failure_dialog_, "response",
                     G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer self) {
                         auto* window = static_cast<GtkShellWindow*>(self);
                         window->failure_dialog_ = nullptr;
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         if (response == GTK_RESPONSE_CLOSE) window->app_.exit(0);
                     }),
                     this);
    gtk_widget_show(window_);
    gtk_widget_show_all(failure_dialog_);
}

}  // namespace shell::gtk
