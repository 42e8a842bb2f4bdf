// The tray item: the built-in icon, the tooltip, the menu in the user's language (chosen once at
// start-up) and the handler of its three commands.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray.hpp"

namespace shell {
class App;
}

namespace velmora {

struct TrayLabels {
    std::string_view show;
    std::string_view settings;
    std::string_view quit;
};

// The labels for a stored `language` value. Only the exact two-byte codes "es", "pt", "fr", "de",
// "hi" and "it" select a language (no trimming, no case folding); every other value is English.
TrayLabels tray_labels(std::string_view language);

// The four rows top to bottom: `show`, `settings`, a separator, `quit`.
std::vector<shell::TrayMenuItem> tray_menu(const TrayLabels& labels);

// Builds the tray from the setting `language` (English when it cannot be read) and hands it to the
// shell, which keeps it for the life of the process. Fails when the tray cannot be created.
[[nodiscard]] std::expected<void, std::string> setup_tray(shell::App& app);

// The menu handler: `show`, `settings` and `quit` act; every other id (the shell's own menus
// report theirs here too) is ignored.
void handle_tray_menu(shell::App& app, std::string_view item_id);

}  // namespace velmora
