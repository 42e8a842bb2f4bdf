#include "gtk_tray.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
// Xlib defines Status as a macro; below it means the shell's result type.
#undef Status

#include <cerrno>
#include <iostream>
#include <list>
#include <system_error>
#include <vector>

#include "sni_item_is_menu.hpp"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

bool is_png(const std::vector<std::uint8_t>& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return false;
    bool decoded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                   gdk_pixbuf_loader_close(loader, nullptr) &&
                   gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return decoded;
}

// The per-user directories for the icon file, in the order they are tried: the runtime directory
// (private to the user, gone at logout), then the data directory. Never the temporary directory,
// which may not be writable and would gather one folder per run.
std::vector<fs::path> icon_directories() {
    std::vector<fs::path> directories;
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        fs::path path(runtime);
        std::error_code error;
        if (path.is_absolute() && fs::is_directory(path, error)) {
            directories.push_back(path / "velmora");
        }
    }
    fs::path data(g_get_user_data_dir());  // XDG_DATA_HOME or ~/.local/share
    if (data.is_absolute()) directories.push_back(data / "velmora");
    return directories;
}

[[nodiscard]] std::expected<fs::path, std::string> write_icon_file(
    const fs::path& directory, const std::vector<std::uint8_t>& png) {
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
        return std::unexpected("Could not store the tray icon in " + directory.string() + ": " +
                               g_strerror(errno));
    }
    fs::path icon = directory / "tray-icon.png";
    GError* error = nullptr;
    if (!g_file_set_contents(icon.c_str(), reinterpret_cast<const gchar*>(png.data()),
                             static_cast<gssize>(png.size()), &error)) {
        std::string message = "Could not store the tray icon: " + std::string(error->message);
        g_error_free(error);
        return std::unexpected(message);
    }
    return icon;
}

// The indicator takes its picture from a file. It has one fixed name, replaced whole at every
// start, so that nothing piles up however a run ends. A runtime directory this process cannot
// write in (another user's, after su in that user's session) or that holds something else named
// velmora is passed over for the data directory.
[[nodiscard]] std::expected<fs::path, std::string> store_icon_file(
    const std::vector<std::uint8_t>& png) {
    std::expected<fs::path, std::string> stored =
        std::unexpected(std::string("No directory to keep the tray icon in."));
    for (const fs::path& directory : icon_directories()) {
        stored = write_icon_file(directory, png);
        if (stored) break;
    }
    return stored;
}

// Where no StatusNotifierItem host runs (the XEmbed trays of many panels) the indicator shows
// itself through GtkStatusIcon. The library's own fallback renames that icon right after making
// it; GTK then unrealizes and realizes the icon's window again while the first window's configure
// request is still unanswered, counts one answer too many, and prints "Gdk-CRITICAL ...
// gdk_window_thaw_toplevel_updates: assertion ... failed" at every start. This subclass makes the
// same icon without the rename (its window keeps the application's class), with the tooltip the
// status-notifier path cannot carry, and the menu on the same clicks. GtkStatusIcon is deprecated,
// but it is GTK 3's only way into an XEmbed tray.
namespace xembed_fallback {

struct Indicator {
    AppIndicator parent;
    gboolean menu_on_left_click;
};

struct IndicatorClass {
    AppIndicatorClass parent_class;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void pop_up(AppIndicator* indicator, GtkStatusIcon* icon, guint button, guint32 time) {
    if (GtkMenu* menu = app_indicator_get_menu(indicator)) {
        gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
    }
}

void on_activate(GtkStatusIcon* icon, gpointer indicator) {
    if (!reinterpret_cast<Indicator*>(indicator)->menu_on_left_click) return;
    pop_up(APP_INDICATOR(indicator), icon, 1, gtk_get_current_event_time());
}

void on_popup_menu(GtkStatusIcon* icon, guint button, guint32 time, gpointer indicator) {
    pop_up(APP_INDICATOR(indicator), icon, button, time);
}

// True when an XEmbed system tray (a panel's notification area, trayer, stalonetray) owns the
// screen's tray selection.
bool has_xembed_tray() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) return false;
    Display* display = GDK_SCREEN_XDISPLAY(screen);
    const std::string name =
        "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

// The library falls back here when no status notifier host takes the item; with no XEmbed tray
// either, the item is nowhere to be seen, and the user is told once how to quit without it.
void tell_when_no_tray() {
    static bool told = false;  // main thread only
    if (told || has_xembed_tray()) return;
    told = true;
    const char* name = g_get_application_name();
    const std::string application = name != nullptr ? name : "the application";
    std::cerr << "No tray is running (neither a StatusNotifier host nor an XEmbed system tray), "
                 "so "
              << application << "'s tray item cannot be shown. Control+Q in " << application
              << "'s window quits it.\n";
}

GtkStatusIcon* make_icon(AppIndicator* indicator) {
    tell_when_no_tray();
    const gchar* picture = app_indicator_get_icon(indicator);
    GtkStatusIcon* icon = picture != nullptr && g_path_is_absolute(picture)
                              ? gtk_status_icon_new_from_file(picture)
                              : gtk_status_icon_new_from_icon_name(picture);
    if (const gchar* title = app_indicator_get_title(indicator); title != nullptr) {
        gtk_status_icon_set_title(icon, title);
        gtk_status_icon_set_tooltip_text(icon, title);
    }
    g_signal_connect(icon, "activate", G_CALLBACK(on_activate), indicator);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), indicator);
    return icon;
}

// A status notifier host that appears later takes the item over.
void drop_icon(AppIndicator*, GtkStatusIcon* icon) {
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

G_DEFINE_TYPE(Indicator, indicator, APP_INDICATOR_TYPE)

void indicator_class_init(IndicatorClass* type) {
    type->parent_class.fallback = make_icon;
    type->parent_class.unfallback = drop_icon;
}

void indicator_init(Indicator*) {}

AppIndicator* create(const std::string& id, const std::string& icon, bool menu_on_left_click) {
    auto* indicator = static_cast<Indicator*>(g_object_new(indicator_get_type(), "id", id.c_str(),
                                                           "category", "ApplicationStatus",
                                                           "icon-name", icon.c_str(), nullptr));
    if (indicator == nullptr) return nullptr;
    indicator->menu_on_left_click = menu_on_left_click;
    return APP_INDICATOR(indicator);
}

}  // namespace xembed_fallback

}  // namespace

struct Tray::Parts {
    struct Item {
        App* app;
        TrayMenuHandler* handler;
        std::string id;
    };
    TrayConfig config;
    std::unique_ptr<ItemIsMenuAnswer> item_is_menu;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::list<Item> items;  // stable addresses for the signal data

    ~Parts() {
        if (indicator != nullptr) g_object_unref(indicator);
        if (menu != nullptr) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
    }
};

Tray::Tray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Tray::~Tray() = default;

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(App& app, TrayConfig config) {
    if (!is_png(config.icon_png)) {
        return std::unexpected(std::string("The tray icon is not a PNG picture."));
    }
    auto parts = std::make_unique<Parts>();
    parts->config = std::move(config);

    std::string icon = parts->config.icon_name;
    if (icon.empty() || !gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon.c_str())) {
        auto file = store_icon_file(parts->config.icon_png);
        if (!file) return std::unexpected(file.error());
        icon = file->string();
    }

    parts->menu = gtk_menu_new();
    g_object_ref_sink(parts->menu);
    for (const TrayMenuItem& entry : parts->config.menu) {
        GtkWidget* widget = nullptr;
        if (entry.separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_label(entry.label.c_str());
            auto& item = parts->items.emplace_back(&app, &parts->config.on_menu, entry.id);
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 auto* chosen = static_cast<Parts::Item*>(data);
                                 if (*chosen->handler) (*chosen->handler)(*chosen->app, chosen->id);
                             }),
                             &item);
        }
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), widget);
    }

    if (parts->config.menu_on_left_click) parts->item_is_menu = ItemIsMenuAnswer::install();
    parts->indicator =
        xembed_fallback::create("velmora-tray", icon, parts->config.menu_on_left_click);
    if (parts->indicator == nullptr) {
        return std::unexpected(std::string("The tray item could not be created."));
    }
    app_indicator_set_icon_full(parts->indicator, icon.c_str(), parts->config.tooltip.c_str());
    // The library exports no tooltip of its own (the StatusNotifierItem's ToolTip stays empty);
    // the title is what status-notifier hosts show in its place.
    app_indicator_set_title(parts->indicator, parts->config.tooltip.c_str());
    app_indicator_set_menu(parts->indicator, GTK_MENU(parts->menu));
    app_indicator_set_status(parts->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(new Tray(std::move(parts)));
}

}  // namespace shell::gtk
