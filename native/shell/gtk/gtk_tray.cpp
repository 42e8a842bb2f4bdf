#include "gtk_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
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

}  // namespace

struct Tray::Parts {
    struct Item {
        App* app;
        TrayMenuHandler* handler;
        std::string id;
    };
    TrayConfig config;
    fs::path icon_dir;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::list<Item> items;  // stable addresses for the signal data

    ~Parts() {
        if (indicator != nullptr) g_object_unref(indicator);
        if (menu != nullptr) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        std::error_code ignored;
        if (!icon_dir.empty()) fs::remove_all(icon_dir, ignored);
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

    // The indicator takes its icon from a file; it lives in a private directory of our own.
    gchar* dir = g_dir_make_tmp("velmora-tray-XXXXXX", nullptr);
    if (dir == nullptr) return std::unexpected(std::string("Could not store the tray icon."));
    parts->icon_dir = dir;
    g_free(dir);
    fs::path icon = parts->icon_dir / "tray-icon.png";
    {
        std::ofstream out(icon, std::ios::binary);
        out.write(reinterpret_cast<const char*>(parts->config.icon_png.data()),
                  static_cast<std::streamsize>(parts->config.icon_png.size()));
        if (!out) return std::unexpected("Could not store the tray icon in " + icon.string());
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
    // The indicator's title is what status-notifier hosts show as the item's tooltip.
    app_indicator_set_title(parts->indicator, parts->config.tooltip.c_str());
    app_indicator_set_menu(parts->indicator, GTK_MENU(parts->menu));
    app_indicator_set_status(parts->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(new Tray(std::move(parts)));
}

}  // namespace shell::gtk
