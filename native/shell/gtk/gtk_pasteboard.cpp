// The pasteboard plug-in on the GTK clipboard (CLIPBOARD selection), always used on the main
// thread.
#include <gtk/gtk.h>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {
namespace {

class GtkPasteboard final : public Pasteboard {
  public:
    Status initialize(App& app) override {
        app_ = &app;
        return {};
    }

    std::expected<std::optional<std::string>, std::string> read_text() override {
        if (app_ == nullptr) return std::unexpected(not_ready());
        return app_->run_on_main([]() -> std::expected<std::optional<std::string>, std::string> {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gchar* text = gtk_clipboard_wait_for_text(clipboard);
            if (text == nullptr) return std::nullopt;
            std::string copy(text);
            g_free(text);
            return copy;
        });
    }

    Status write_text(std::string_view text) override {
        if (app_ == nullptr) return std::unexpected(not_ready());
        return app_->run_on_main([copy = std::string(text)]() -> Status {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
            return {};
        });
    }

  private:
    static std::string not_ready() { return "The pasteboard is not initialised."; }
    App* app_ = nullptr;
};

}  // namespace

std::shared_ptr<Pasteboard> make_pasteboard() { return std::make_shared<GtkPasteboard>(); }

}  // namespace shell::gtk
