#include "gtk_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <list>
#include <system_error>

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

// The per-user directory for the icon file: the runtime directory (private to the user, gone at
// logout), else the data directory. Never the temporary directory, which may not be writable and
// would gather one folder per run.
std::expected<fs::path, std::string> icon_directory() {
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        fs::path path(runtime);
        std::error_code error;
        if (path.is_absolute() && fs::is_directory(path, error)) return path / "velmora";
    }
    fs::path data(g_get_user_data_dir());  // XDG_DATA_HOME or ~/.local/share
    if (!data.is_absolute()) {
        return std::unexpected(std::string("No directory to keep the tray icon in."));
    }
    return data / "velmora";
}

// The indicator takes its picture from a file. It has one fixed name, replaced whole at every
// start, so that nothing piles up however a run ends.
std::expected<fs::path, std::string> store_icon_file(const std::vector<std::uint8_t>& png) {
    auto directory = icon_directory();
    if (!directory) return std::unexpected(directory.error());
    if (g_mkdir_with_parents(directory->c_str(), 0700) != 0) {
        return std::unexpected("Could not store the tray icon in " + directory->string() + ": " +
                               g_strerror(errno));
    }
    fs::path icon = *directory / "tray-icon.png";
    GError* error = nullptr;
    if (!g_file_set_contents(icon.c_str(), reinterpret_cast<const gchar*>(png.data()),
                             static_cast<gssize>(png.size()), &error)) {
        std::string message = "Could not store the tray icon: " + std::string(error->message);
        g_error_free(error);
        return std::unexpected(message);
    }
    return icon;
}

}  // namespace

struct Tray::Parts {
    struct Item {
        App* app;
        TrayMenuHandler* handler;
        std::string id;
    };
    TrayConfig config;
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

    parts->indicator =
        app_indicator_new("velmora-tray", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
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
