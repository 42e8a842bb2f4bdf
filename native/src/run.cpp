// `run` on this platform: the GTK/WebKitGTK shell with the XDG autostart entry for launch at login.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app_context.h"
#include "db.h"
#include "lib/command_table.h"
#include "lib/single_instance.h"
#include "lib/startup.h"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/x11_app_icons.hpp"
#include "shell/gtk/x11_global_shortcuts.hpp"
#include "shell/gtk/x11_scripting.hpp"
#include "shell/xdg/secret_service.hpp"
#include "shell/xdg/xdg_autostart.hpp"
#include "shortcut.h"
#include "support/http.h"
#include "user_passphrase.h"
#include "velmora_page_assets.hpp"
#include "window.h"

namespace velmora {
namespace {

// The bus name this start takes, or the end of this start when another one already runs on the
// same data directory: that one is asked to show its window, and this one ends with status 0.
// A data directory that cannot be made or locked is left to setup, which reports it.
std::string claim_or_hand_over() {
    if (!ensure_runtime_files()) return {};
    auto dir = runtime_dir();
    if (!dir) return {};
    auto decision = decide_start(
        *dir,
        [](const std::string& bus_id) {
            switch (shell::gtk::hand_over_to_running_instance(bus_id)) {
                case shell::gtk::HandOver::handed_over:
                    return HandOverOutcome::handed_over;
                case shell::gtk::HandOver::no_session_bus:
                    return HandOverOutcome::no_session_bus;
                case shell::gtk::HandOver::not_listening:
                    break;
            }
            return HandOverOutcome::not_listening;
        },
        std::cerr);
    if (!decision.runs) std::exit(0);
    return decision.bus_id;
}

}  // namespace

[[noreturn]] void run() {
    // Before any thread, web process or child exists: none of them may inherit the passphrase.
    retain_passphrase_from_environment();
    shell::gtk::prepare_environment();  // while no other thread can read the environment
    // A later start ends here, before it asks for a passphrase or opens the store the running
    // one writes.
    std::string instance_id = claim_or_hand_over();
    // Then at once, so that the key derivation runs while everything else starts. The key is
    // read here, once, before the opening's thread exists.
    // The user's own passphrase is asked for only when neither the variable nor the build gives
    // one; the Secret Service lookup is bounded, so it cannot hold the start for ever.
    const UserPassphrase own_passphrase = []() -> std::expected<std::string, std::string> {
        auto file = passphrase_file_path();
        if (!file) return std::unexpected(file.error());
        shell::xdg::SecretService secrets{std::string(app_identifier)};
        return user_passphrase(&secrets, *file, std::cerr);
    };
    auto store =
        std::make_shared<StoreOpening>(StoreOpening::start(resolve_store_key(own_passphrase)));

    auto shortcuts = std::make_shared<ShortcutRuntime>();

    shell::gtk::RunSpec spec;
    spec.plugins.pasteboard = shell::gtk::make_pasteboard();
    // No name of its own: the entry carries the product name.
    spec.plugins.launch_at_login =
        std::make_shared<shell::xdg::AutostartLaunchAtLogin>(std::string(product_name));
    spec.plugins.global_shortcuts =
        build_shortcut_plugin(shell::gtk::make_global_shortcuts(), shortcuts);
    spec.plugins.scripting = shell::gtk::make_scripting();
    spec.plugins.app_icons = shell::gtk::make_app_icons();
    spec.commands = std::make_shared<CommandDispatcher>();
    spec.instance_id = std::move(instance_id);
    spec.reopen = [](shell::App& app) { show_window(app); };
    spec.setup = [shortcuts = std::move(shortcuts), store](shell::App& app) mutable {
        // Setup holds the shortcut state only until it has handed it to the shared state.
        return setup(app, std::move(shortcuts), *store, std::cerr);
    };

    auto context = build_context_on_thread(page_assets());
    if (!context) {
        std::cerr << describe(context.error()) << '\n';
        // The opening's thread ends before the process does (the last owner waits for it).
        spec.setup = nullptr;
        store.reset();
        std::exit(startup_failure_status);
    }
    store.reset();  // from here on setup owns the opening; the shell drops it when run returns
    spec.config = std::move(*context);

    auto ran = shell::gtk::run(std::move(spec));
    // Requests still waiting are dropped rather than waited for; their handles are let go
    // before the process's own objects go away.
    abandon_http_exchanges();
    if (!ran) {
        const char* what = ran.error().stage == shell::gtk::RunError::Stage::setup
                               ? "Failed to set up the application"
                               : "Failed to run the application";
        std::cerr << what << ": " << ran.error().message << '\n';
        std::exit(startup_failure_status);
    }
    std::exit(*ran);
}

}  // namespace velmora
