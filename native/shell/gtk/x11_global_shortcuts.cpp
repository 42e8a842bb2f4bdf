#include "shell/gtk/x11_global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; below it means the shell's result type.
#undef Status

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "x11_keys.hpp"

namespace shell::gtk {
namespace {

struct Grab {
    Hotkey hotkey;
    KeyCode keycode = 0;
    unsigned int mask = 0;  // the X modifier mask of the hot key's modifiers
    bool down = false;      // pressed and not yet released: later presses are key repeats
};

// The X modifier bits of the hot key modifiers and of the lock keys, read from the server's
// modifier mapping (Super and NumLock are not bound to fixed bits).
struct ModifierMasks {
    unsigned int super = Mod4Mask;
    unsigned int num_lock = Mod2Mask;

    unsigned int of(Modifiers modifiers) const {
        unsigned int mask = 0;
        if (modifiers.has(Modifier::shift)) mask |= ShiftMask;
        if (modifiers.has(Modifier::control)) mask |= ControlMask;
        if (modifiers.has(Modifier::alt)) mask |= Mod1Mask;
        if (modifiers.has(Modifier::super)) mask |= super;
        return mask;
    }
    unsigned int relevant() const { return ShiftMask | ControlMask | Mod1Mask | super; }
    std::array<unsigned int, 4> lock_variants() const {
        return {0u, LockMask, num_lock, LockMask | num_lock};
    }
};

unsigned int modifier_bit_of(Display* display, KeySym keysym, unsigned int fallback) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr || keycode == 0) {
        if (map != nullptr) XFreeModifiermap(map);
        return fallback;
    }
    unsigned int bit = fallback;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == keycode) {
                bit = 1u << modifier;
                modifier = 8;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return bit;
}

class X11GlobalShortcuts final : public GlobalShortcuts {
  public:
    Status initialize(App& app) override {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
            return std::unexpected(std::string("Global shortcuts need an X11 display."));
        }
        app_ = &app;
        display_ = display;
        xdisplay_ = gdk_x11_display_get_xdisplay(display);
        root_ = DefaultRootWindow(xdisplay_);
        masks_.super = modifier_bit_of(xdisplay_, XK_Super_L, Mod4Mask);
        masks_.num_lock = modifier_bit_of(xdisplay_, XK_Num_Lock, Mod2Mask);
        gdk_window_add_filter(nullptr, &X11GlobalShortcuts::filter, this);
        return {};
    }

    void set_handler(HotkeyHandler handler) override {
        std::lock_guard lock(table_mutex_);
        handler_ = std::move(handler);
    }

    Status register_hotkey(const Hotkey& hotkey) override {
        if (app_ == nullptr) return not_ready();
        return app_->run_on_main([this, hotkey] { return grab(hotkey); });
    }

    Status unregister_hotkey(const Hotkey& hotkey) override {
        if (app_ == nullptr) return not_ready();
        return app_->run_on_main([this, hotkey] { return ungrab(hotkey); });
    }

    bool is_registered(const Hotkey& hotkey) override {
        std::lock_guard lock(table_mutex_);
        return find(hotkey) != grabs_.end();
    }

  private:
    [[nodiscard]] static Status not_ready() {
        return std::unexpected(std::string("Global shortcuts are not initialised."));
    }

    std::vector<Grab>::iterator find(const Hotkey& hotkey) {
        return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.hotkey == hotkey; });
    }

    // Runs on the main thread.
    [[nodiscard]] Status grab(const Hotkey& hotkey) {
        std::lock_guard lock(table_mutex_);
        if (find(hotkey) != grabs_.end()) {
            return std::unexpected(describe(hotkey) + " is already registered.");
        }
        const auto keycode_found = keycode_for_code(xdisplay_, hotkey.code);
        if (!keycode_found && !keysym_for_code(hotkey.code)) {
            return std::unexpected("The key " + hotkey.code + " has no X11 key symbol.");
        }
        if (!keycode_found) {
            return std::unexpected("The key " + hotkey.code + " is not on this keyboard.");
        }
        const KeyCode keycode = *keycode_found;
        const unsigned int mask = masks_.of(hotkey.modifiers);
        gdk_x11_display_error_trap_push(display_);
        for (unsigned int variant : masks_.lock_variants()) {
            XGrabKey(xdisplay_, keycode, mask | variant, root_, False, GrabModeAsync,
                     GrabModeAsync);
        }
        XSync(xdisplay_, False);
        const int error = gdk_x11_display_error_trap_pop(display_);
        if (error != 0) {
            release_grabs(keycode, mask);
            if (error == BadAccess) {
                return std::unexpected(describe(hotkey) +
                                       " is already taken by another application.");
            }
            return std::unexpected("X11 refused to grab " + describe(hotkey) + " (error " +
                                   std::to_string(error) + ").");
        }
        grabs_.push_back({hotkey, keycode, mask, false});
        return {};
    }

    // Runs on the main thread.
    [[nodiscard]] Status ungrab(const Hotkey& hotkey) {
        std::lock_guard lock(table_mutex_);
        auto found = find(hotkey);
        if (found == grabs_.end()) {
            return std::unexpected(describe(hotkey) + " is not registered.");
        }
        release_grabs(found->keycode, found->mask);
        grabs_.erase(found);
        return {};
    }

    void release_grabs(KeyCode keycode, unsigned int mask) {
        gdk_x11_display_error_trap_push(display_);
        for (unsigned int variant : masks_.lock_variants()) {
            XUngrabKey(xdisplay_, keycode, mask | variant, root_);
        }
        XSync(xdisplay_, False);
        gdk_x11_display_error_trap_pop_ignored(display_);
    }

    // Runs on the main thread for every X event GDK reads.
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11GlobalShortcuts*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        if (event->xkey.window != self->root_) return GDK_FILTER_CONTINUE;
        return self->deliver(event->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }

    // The handler is called with the table unlocked: it may well ask the table something, or
    // register and unregister hot keys itself.
    bool deliver(const XKeyEvent& key) {
        const bool pressed = key.type == KeyPress;
        auto matched = match(key, pressed);
        if (!matched) return false;
        auto& [handler, hotkey] = *matched;
        if (handler) handler(*app_, hotkey, pressed ? KeyState::pressed : KeyState::released);
        return true;
    }

    // The handler and the hot key a key event belongs to, with the grab's state brought up to
    // date; a key repeat matches with no handler.
    std::optional<std::pair<HotkeyHandler, Hotkey>> match(const XKeyEvent& key, bool pressed) {
        std::lock_guard lock(table_mutex_);
        const unsigned int state = key.state & masks_.relevant();
        for (auto& grab : grabs_) {
            if (grab.keycode != key.keycode) continue;
            if (pressed) {
                if (state != grab.mask) continue;
                if (grab.down) return std::pair{HotkeyHandler(), grab.hotkey};  // a key repeat
                grab.down = true;
            } else {
                // The modifiers may be let go first; the release belongs to the pressed grab.
                if (!grab.down) continue;
                grab.down = false;
            }
            return std::pair{handler_, grab.hotkey};
        }
        return std::nullopt;
    }

    App* app_ = nullptr;
    GdkDisplay* display_ = nullptr;
    Display* xdisplay_ = nullptr;
    ::Window root_ = 0;
    ModifierMasks masks_;
    std::mutex table_mutex_;
    HotkeyHandler handler_;
    std::vector<Grab> grabs_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_global_shortcuts() {
    return std::make_shared<X11GlobalShortcuts>();
}

}  // namespace shell::gtk
