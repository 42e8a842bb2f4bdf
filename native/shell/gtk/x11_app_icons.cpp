#include "shell/gtk/x11_app_icons.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
// Xlib defines Status as a macro; below it means the shell's result type.
#undef Status

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <ranges>
#include <vector>

#include "shell/app.hpp"
#include "x11_desktop_entries.hpp"
#include "x11_windows.hpp"

namespace shell::gtk {
namespace {

constexpr int kIconSize = 64;
// _NET_WM_ICON holds every size an application offers; 1024 x 1024 and a few more fit.
constexpr long kLargestIconProperty = 4 * 1024 * 1024;

struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

std::optional<std::string> png_data_url(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
        return std::nullopt;
    }
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(buffer), size);
    std::string url = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    g_free(buffer);
    return url;
}

// Scales down so that the longer side is at most 64 pixels; smaller pictures stay as they are.
Pixbuf fit_icon_size(Pixbuf pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    const int longer = std::max(width, height);
    if (longer <= kIconSize) return pixbuf;
    const double scale = static_cast<double>(kIconSize) / longer;
    const int scaled_width = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int scaled_height = std::max(1, static_cast<int>(std::lround(height * scale)));
    return Pixbuf(
        gdk_pixbuf_scale_simple(pixbuf.get(), scaled_width, scaled_height, GDK_INTERP_BILINEAR));
}

// The pictures of _NET_WM_ICON follow one another as width, height and width x height pixels
// of non-premultiplied ARGB, one per 32-bit item. The one whose longer side is nearest 64 wins,
// the larger of two equally near.
Pixbuf nearest_icon(const std::vector<unsigned long>& data) {
    std::size_t best = data.size();
    long best_distance = 0;
    long best_side = 0;
    for (std::size_t at = 0; at + 2 <= data.size();) {
        const unsigned long width = data[at];
        const unsigned long height = data[at + 1];
        if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
            width * height > data.size() - at - 2) {
            break;
        }
        const long side = static_cast<long>(std::max(width, height));
        const long distance = std::labs(side - kIconSize);
        if (best == data.size() || distance < best_distance ||
            (distance == best_distance && side > best_side)) {
            best = at;
            best_distance = distance;
            best_side = side;
        }
        at += 2 + width * height;
    }
    if (best == data.size()) return nullptr;
    const int width = static_cast<int>(data[best]);
    const int height = static_cast<int>(data[best + 1]);
    Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (!pixbuf) return nullptr;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const unsigned long* argb = data.data() + best + 2;
    for (int y = 0; y < height; ++y) {
        guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = argb[static_cast<std::size_t>(y) * width + x];
            row[4 * x + 0] = static_cast<guchar>(pixel >> 16);
            row[4 * x + 1] = static_cast<guchar>(pixel >> 8);
            row[4 * x + 2] = static_cast<guchar>(pixel);
            row[4 * x + 3] = static_cast<guchar>(pixel >> 24);
        }
    }
    return pixbuf;
}

class X11AppIcons final : public AppIcons {
  public:
    ~X11AppIcons() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Status initialize(App& app) override {
        app_ = &app;
        return {};
    }

    std::optional<std::string> icon_data_url(std::string_view app_name,
                                             std::optional<std::uint32_t> pid) override {
        if (app_ == nullptr || app_name.empty()) return std::nullopt;
        x11::ClassHint hint{"", std::string(app_name)};
        {
            std::lock_guard lock(mutex_);
            if (!open()) return std::nullopt;
            if (auto window = window_of(app_name, pid)) {
                if (Pixbuf icon = window_icon(window->window)) {
                    Pixbuf fitted = fit_icon_size(std::move(icon));
                    return fitted ? png_data_url(fitted.get()) : std::nullopt;
                }
                hint = window->hint;
            }
        }
        // The icon theme belongs to the main loop.
        auto url = app_->run_on_main([this, hint] { return desktop_entry_icon(hint); });
        return url ? *url : std::nullopt;
    }

  private:
    bool open() {
        if (display_ != nullptr) return true;
        display_ = x11::open_service_display();
        if (display_ == nullptr) return false;
        windows_.emplace(display_);
        return true;
    }

    bool is_the_application(const x11::AppWindow& window, std::string_view app_name,
                            std::optional<std::uint32_t> pid) const {
        if (window.hint.name != app_name) return false;
        return !pid || windows_->pid_of(window.window) == *pid;
    }

    std::optional<x11::AppWindow> window_of(std::string_view app_name,
                                            std::optional<std::uint32_t> pid) const {
        if (auto front = windows_->frontmost(); front && is_the_application(*front, app_name, pid))
            return front;
        for (auto& window : windows_->stacked_applications() | std::views::reverse) {
            if (is_the_application(window, app_name, pid)) return window;
        }
        return std::nullopt;
    }

    Pixbuf window_icon(::Window window) const {
        return nearest_icon(
            windows_->items(window, "_NET_WM_ICON", XA_CARDINAL, kLargestIconProperty));
    }

    // Main loop.
    std::optional<std::string> desktop_entry_icon(const x11::ClassHint& hint) {
        const x11::DesktopEntry entry = x11::desktop_entry_of(hint);
        if (!entry) return std::nullopt;
        std::optional<std::string> url;
        if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(entry.get()))) {
            GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(
                gtk_icon_theme_get_default(), icon, kIconSize, GTK_ICON_LOOKUP_FORCE_SIZE);
            if (found != nullptr) {
                if (Pixbuf pixbuf{gtk_icon_info_load_icon(found, nullptr)}) {
                    Pixbuf fitted = fit_icon_size(std::move(pixbuf));
                    if (fitted) url = png_data_url(fitted.get());
                }
                g_object_unref(found);
            }
        }
        return url;
    }

    App* app_ = nullptr;
    std::mutex mutex_;  // the X connection
    Display* display_ = nullptr;
    std::optional<x11::WindowQueries> windows_;
};

}  // namespace

std::shared_ptr<AppIcons> make_app_icons() { return std::make_shared<X11AppIcons>(); }

}  // namespace shell::gtk
