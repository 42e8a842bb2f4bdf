// The pasteboard plug-in on the GTK clipboard (the CLIPBOARD and PRIMARY selections), always used
// on the main thread. A read asks the clipboard's owner and waits a bounded time for the answer,
// without holding the main loop: an owner that never answers gives no text, and Quit still ends at
// once. What Velmora leaves on the clipboard may be handed to a clipboard manager when it quits.
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {
namespace {

constexpr auto kReadTimeout = std::chrono::milliseconds(1000);

// The answer to one read, shared by the waiting caller and GTK's callback, which may come
// after the caller has given up.
struct PendingRead {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<std::string> text;
};

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
    auto* pending = static_cast<std::shared_ptr<PendingRead>*>(data);
    {
        std::lock_guard lock((*pending)->mutex);
        (*pending)->done = true;
        if (text != nullptr) (*pending)->text = text;
    }
    (*pending)->answered.notify_all();
    delete pending;
}

class GtkPasteboard final : public Pasteboard {
  public:
    Status initialize(App& app) override {
        app_ = &app;
        return {};
    }

    std::expected<std::optional<std::string>, std::string> read_text() override {
        return read(GDK_SELECTION_CLIPBOARD);
    }

    Status write_text(std::string_view text) override {
        if (app_ == nullptr) return std::unexpected(not_ready());
        return app_->run_on_main([copy = std::string(text)]() -> Status {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
            // A clipboard manager may keep the text after the process has ended.
            gtk_clipboard_set_can_store(clipboard, nullptr, 0);
            return {};
        });
    }

    std::expected<std::optional<std::string>, std::string> read_primary_text() override {
        return read(GDK_SELECTION_PRIMARY);
    }

    Status set_primary_text(std::optional<std::string_view> text) override {
        if (app_ == nullptr) return std::unexpected(not_ready());
        auto copy = text ? std::optional<std::string>(*text) : std::nullopt;
        return app_->run_on_main([copy = std::move(copy)]() -> Status {
            GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
            // Clearing gives the selection up only while Velmora still owns it.
            if (!copy) {
                gtk_clipboard_clear(primary);
            } else {
                gtk_clipboard_set_text(primary, copy->data(), static_cast<gint>(copy->size()));
            }
            return {};
        });
    }

  private:
    std::expected<std::optional<std::string>, std::string> read(GdkAtom selection) {
        if (app_ == nullptr) return std::unexpected(not_ready());
        if (app_->is_main_thread()) return read_on_main(selection);
        auto pending = std::make_shared<PendingRead>();
        auto asked = app_->post([pending, selection] {
            gtk_clipboard_request_text(gtk_clipboard_get(selection), &on_text,
                                       new std::shared_ptr<PendingRead>(pending));
        });
        if (!asked) return std::unexpected(asked.error());
        std::unique_lock lock(pending->mutex);
        if (!pending->answered.wait_for(lock, kReadTimeout, [&] { return pending->done; })) {
            return std::nullopt;
        }
        return pending->text;
    }

    // The main loop cannot wait for its own answer; GTK's blocking read is all there is here.
    static std::optional<std::string> read_on_main(GdkAtom selection) {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
        if (text == nullptr) return std::nullopt;
        std::string copy(text);
        g_free(text);
        return copy;
    }

    static std::string not_ready() { return "The pasteboard is not initialised."; }
    App* app_ = nullptr;
};

}  // namespace

std::shared_ptr<Pasteboard> make_pasteboard() { return std::make_shared<GtkPasteboard>(); }

}  // namespace shell::gtk
