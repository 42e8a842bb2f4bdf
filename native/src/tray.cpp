#include "tray.h"

#include <array>
#include <utility>

#include "app_context.h"
#include "builtin_icon.h"
#include "db.h"
#include "shell/app.hpp"
#include "window.h"

namespace velmora {
namespace {

struct LanguageLabels {
    std::string_view code;
    TrayLabels labels;
};

constexpr TrayLabels english{"Show Velmora", "Settings", "Quit"};

constexpr std::array<LanguageLabels, 6> translated{{
    {"es", {"Mostrar Velmora", "Configuración", "Salir"}},
    {"pt", {"Mostrar Velmora", "Configurações", "Sair"}},
    {"fr", {"Afficher Velmora", "Paramètres", "Quitter"}},
    {"de", {"Velmora anzeigen", "Einstellungen", "Beenden"}},
    {"hi", {"Velmora दिखाएँ", "सेटिंग्स", "बंद करें"}},
    {"it", {"Mostra Velmora", "Impostazioni", "Esci"}},
}};

}  // namespace

TrayLabels tray_labels(std::string_view language) {
    for (const auto& entry : translated) {
        if (language == entry.code) return entry.labels;
    }
    return english;
}

std::vector<shell::TrayMenuItem> tray_menu(const TrayLabels& labels) {
    return {
        shell::TrayMenuItem::item("show", std::string(labels.show)),
        shell::TrayMenuItem::item("settings", std::string(labels.settings)),
        shell::TrayMenuItem::separator_line(),
        shell::TrayMenuItem::item("quit", std::string(labels.quit)),
    };
}

namespace {

std::string stored_language(shell::App& app) {
    if (auto db = app.state<Database>()) {
        if (auto value = db->get_setting("language"); value && *value) return **value;
    }
    return "en";
}

}  // namespace

std::expected<void, std::string> setup_tray(shell::App& app) {
    const auto icon = builtin_icon_png();
    shell::TrayConfig config{
        .icon_png = {icon.begin(), icon.end()},
        .tooltip = "Velmora",
        .menu = tray_menu(tray_labels(stored_language(app))),
        .menu_on_left_click = true,
        .on_menu = handle_tray_menu,
        // Installed, the application's icon is in the desktop's icon theme under its identifier.
        .icon_name = std::string(app_identifier),
    };
    return app.create_tray(std::move(config));
}

void handle_tray_menu(shell::App& app, std::string_view item_id) {
    if (item_id == "show") {
        show_window(app);
    } else if (item_id == "settings") {
        show_settings_window(app);
    } else if (item_id == "quit") {
        app.exit(0);
    }
}

}  // namespace velmora
