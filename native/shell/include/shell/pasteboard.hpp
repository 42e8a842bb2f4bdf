// The pasteboard plug-in: plain text on the system clipboard (CLIPBOARD on X11) and on the primary
// selection beside it. The platform needs the main thread; a caller on another thread waits for
// the main loop's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"
#include "shell/status.hpp"

namespace shell {

class Pasteboard : public Plugin {
  public:
    // std::nullopt when the pasteboard holds no text.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> read_text() = 0;
    [[nodiscard]] virtual Status write_text(std::string_view text) = 0;

    // The selection that some programs paste from instead (PRIMARY on X11: xterm and rxvt-unicode
    // paste it with Shift+Insert). A desktop without one holds no text there and ignores writes.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string>
    read_primary_text() = 0;
    // std::nullopt leaves nothing selected, as far as the selection is still Velmora's.
    [[nodiscard]] virtual Status set_primary_text(std::optional<std::string_view> text) = 0;

    // The times the application in front has asked for the text of the clipboard or the primary
    // selection while Velmora held them, counted from the start; a paste has taken its text once
    // the count has passed what it was before the paste key. Programs not in front (a clipboard
    // manager keeping its history) are not counted. An error: the desktop does not tell.
    [[nodiscard]] virtual std::expected<std::uint64_t, std::string> takes() = 0;
    // Waits until `takes` has passed `seen` and the application in front has then stopped asking
    // for a moment (one paste may read the text more than once), for `limit` at most: true when
    // the count passed in time.
    [[nodiscard]] virtual std::expected<bool, std::string> wait_for_take(
        std::uint64_t seen, std::chrono::milliseconds limit) = 0;
};

}  // namespace shell
