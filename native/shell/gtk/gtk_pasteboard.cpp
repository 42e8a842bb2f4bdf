// The pasteboard plug-in on the GTK clipboard (the CLIPBOARD and PRIMARY selections), always used
// on the main thread. A read asks the clipboard's owner and waits a bounded time for the answer,
// without holding the main loop: an owner that never answers gives no text, and Quit still ends at
// once. What Velmora leaves on the clipboard may be handed to a clipboard manager when it quits.
// The requests for its texts are watched as the X server hands them over, so that a paste-back
// learns when the program in front has taken the answer.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "shell/gtk/gtk_shell.hpp"

// After the shell's headers: Xlib defines Status as a macro; below it means the shell's type.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

#include "x11_windows.hpp"

namespace shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReadTimeout = std::chrono::milliseconds(1000);
// How long the application in front must have asked for nothing before its take counts as over:
// far longer than the gaps between the requests of one paste (a few milliseconds in Chromium).
constexpr auto kQuietAfterTake = std::chrono::milliseconds(200);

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

// Counts the requests for Velmora's CLIPBOARD and PRIMARY texts that come from the application
// in front, seen as the X server delivers them (before GTK answers). Only a request for the text
// itself counts: programs first ask for the targets, or for a form of their own (a GTK text view
// for its rich buffer contents), which Velmora does not hand out. A take is over once that
// application has then asked for nothing for a moment: one paste may ask more than once, and
// Chromium reads the text to check the paste, then again to make it, and drops the paste when the
// clipboard has changed in between.
class TakeWatch {
  public:
    TakeWatch() = default;
    TakeWatch(const TakeWatch&) = delete;
    TakeWatch& operator=(const TakeWatch&) = delete;
    ~TakeWatch() {
        if (!installed_) return;
        gdk_window_remove_filter(nullptr, &TakeWatch::filter, this);
        XCloseDisplay(display_);
    }

    // On the main thread: from then on every request is looked at there.
    void install() {
        if (installed_) return;
        GdkDisplay* gdk = gdk_display_get_default();
        if (gdk == nullptr || !GDK_IS_X11_DISPLAY(gdk)) return;
        display_ = x11::open_service_display();
        if (display_ == nullptr) return;
        windows_.emplace(display_);
        text_selections_ = {XA_PRIMARY, windows_->atom("CLIPBOARD")};
        // The forms of plain text that GTK hands out for a text.
        text_targets_ = {XA_STRING,
                         windows_->atom("UTF8_STRING"),
                         windows_->atom("TEXT"),
                         windows_->atom("COMPOUND_TEXT"),
                         windows_->atom("text/plain"),
                         windows_->atom("text/plain;charset=utf-8")};
        gdk_window_add_filter(nullptr, &TakeWatch::filter, this);
        installed_ = true;
    }
    bool installed() const { return installed_; }

    std::uint64_t takes() {
        std::lock_guard lock(mutex_);
        return takes_;
    }
    // True once a take has come within `limit`; the quiet that ends it is waited for within the
    // same bound.
    bool wait_for_take(std::uint64_t seen, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        std::unique_lock lock(mutex_);
        if (!taken_.wait_until(lock, deadline, [&] { return takes_ > seen; })) return false;
        for (;;) {
            const auto quiet = std::min(last_asked_ + kQuietAfterTake, deadline);
            if (Clock::now() >= quiet) return true;
            taken_.wait_until(lock, quiet);
        }
    }

  private:
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        const auto* event = static_cast<XEvent*>(native);
        if (event->type == SelectionRequest) {
            static_cast<TakeWatch*>(data)->look_at(event->xselectionrequest);
        }
        return GDK_FILTER_CONTINUE;
    }

    void look_at(const XSelectionRequestEvent& request) {
        if (std::ranges::find(text_selections_, request.selection) == text_selections_.end())
            return;
        if (!from_front(request.requestor)) return;
        const bool for_text =
            std::ranges::find(text_targets_, request.target) != text_targets_.end();
        {
            std::lock_guard lock(mutex_);
            last_asked_ = Clock::now();
            if (for_text) ++takes_;
        }
        taken_.notify_all();
    }

    // The requestor's window belongs to the client of the window in front, or to its process.
    bool from_front(::Window requestor) const {
        const auto front = windows_->frontmost();
        if (!front) return false;
        if (x11::same_client(display_, requestor, front->window)) return true;
        const auto pid = windows_->pid_of(front->window);
        return pid && windows_->pid_of(requestor) == pid;
    }

    bool installed_ = false;
    Display* display_ = nullptr;
    std::optional<x11::WindowQueries> windows_;
    std::array<Atom, 2> text_selections_{};
    std::array<Atom, 6> text_targets_{};
    std::mutex mutex_;
    std::condition_variable taken_;
    std::uint64_t takes_ = 0;
    // When the application in front last asked for anything of these selections.
    Clock::time_point last_asked_;
};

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
        return app_->run_on_main([this, copy = std::string(text)]() -> Status {
            watch_->install();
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
        return app_->run_on_main([this, copy = std::move(copy)]() -> Status {
            watch_->install();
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

    std::expected<std::uint64_t, std::string> takes() override {
        if (!watch_->installed()) return std::unexpected(unwatched());
        return watch_->takes();
    }

    std::expected<bool, std::string> wait_for_take(std::uint64_t seen,
                                                   std::chrono::milliseconds limit) override {
        if (!watch_->installed()) return std::unexpected(unwatched());
        return watch_->wait_for_take(seen, limit);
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
    static std::string unwatched() {
        return "The requests for the clipboard's text cannot be watched on this display.";
    }
    App* app_ = nullptr;
    std::unique_ptr<TakeWatch> watch_ = std::make_unique<TakeWatch>();
};

}  // namespace

std::shared_ptr<Pasteboard> make_pasteboard() { return std::make_shared<GtkPasteboard>(); }

}  // namespace shell::gtk
