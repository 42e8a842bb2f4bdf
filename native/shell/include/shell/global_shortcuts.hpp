// The global-shortcut plug-in: system-wide hot keys. Register and unregister run on the main
// thread; a caller on another thread waits for the outcome. The one handler is called on the main
// loop for every press and release of a shortcut registered through the plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/plugin.hpp"
#include "shell/status.hpp"

namespace shell {

class App;

// Modifier keys as a bit set. `super` is the Command key of the product's own platform.
enum class Modifier : std::uint8_t { shift = 1, control = 2, alt = 4, super = 8 };

struct Modifiers {
    std::uint8_t bits = 0;

    constexpr Modifiers() = default;
    constexpr Modifiers(Modifier m) : bits(static_cast<std::uint8_t>(m)) {}
    constexpr bool has(Modifier m) const { return (bits & static_cast<std::uint8_t>(m)) != 0; }
    constexpr bool empty() const { return bits == 0; }
    constexpr Modifiers& operator|=(Modifiers other) {
        bits |= other.bits;
        return *this;
    }
    friend constexpr Modifiers operator|(Modifiers a, Modifiers b) { return a |= b; }
    friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

constexpr Modifiers operator|(Modifier a, Modifier b) { return Modifiers(a) | Modifiers(b); }

// A system-wide shortcut: the modifier set and a key named by its keyboard-event code ("KeyK").
struct Hotkey {
    Modifiers modifiers;
    std::string code;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// "Super+Shift+KeyK": the modifiers in the order super, control, alt, shift, then the code. The
// text of every message that names a hot key.
std::string describe(const Hotkey& hotkey);

enum class KeyState { pressed, released };

using HotkeyHandler = std::function<void(App& app, const Hotkey& hotkey, KeyState state)>;

class GlobalShortcuts : public Plugin {
  public:
    // The handler is installed before the first registration and kept for the life of the plug-in.
    virtual void set_handler(HotkeyHandler handler) = 0;
    // A refusal (taken by another application, unknown key) is returned as its message text.
    [[nodiscard]] virtual Status register_hotkey(const Hotkey& hotkey) = 0;
    [[nodiscard]] virtual Status unregister_hotkey(const Hotkey& hotkey) = 0;
    virtual bool is_registered(const Hotkey& hotkey) = 0;
};

}  // namespace shell
