// One native window, reached by its label. Every request may come from any thread: a request from
// another thread is carried out on the main loop in the order sent; a read waits for the answer.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/status.hpp"

namespace shell {

// Logical size (points).
struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Outer position of a window in physical pixels.
struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

enum class WindowEventKind { close_requested, focused, unfocused };

// Handed to the window's event handler on the main loop. Only a close request can be prevented.
struct WindowEvent {
    WindowEventKind kind;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

class Window {
  public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    [[nodiscard]] virtual Status show() = 0;
    [[nodiscard]] virtual Status hide() = 0;
    [[nodiscard]] virtual Status unminimize() = 0;
    [[nodiscard]] virtual Status set_focus() = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> is_visible() = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> is_minimized() = 0;

    [[nodiscard]] virtual Status set_resizable(bool resizable) = 0;
    [[nodiscard]] virtual Status set_size(Size size) = 0;
    // std::nullopt removes the limit.
    [[nodiscard]] virtual Status set_min_size(std::optional<Size> size) = 0;
    [[nodiscard]] virtual Status set_max_size(std::optional<Size> size) = 0;
    // Centres the window on the screen it is on.
    [[nodiscard]] virtual Status center() = 0;
    [[nodiscard]] virtual Status set_position(Position position) = 0;
    [[nodiscard]] virtual std::expected<Position, std::string> outer_position() = 0;

    // Skips the taskbar and the pager (the accessory policy on this platform).
    [[nodiscard]] virtual Status set_skip_taskbar(bool skip) = 0;

    // Adds a handler for this window's events; handlers run on the main loop in the order added.
    virtual void on_event(WindowEventHandler handler) = 0;
};

}  // namespace shell
