// `run` on this platform: the GTK/WebKitGTK shell with the XDG autostart entry for launch at login.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app_context.h"
#include "db.h"
#include "lib/command_table.h"
#include "lib/core_dumps.h"
#include "lib/single_instance.h"
#include "lib/start_key.h"
#include "lib/startup.h"
#include "lib/store_opening.h"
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

// Whether this start goes on, claiming the data directory or handing over to the start that
// holds it: that one is asked to show its window, and this one ends. A data directory that
// cannot be made or locked is left to setup, which reports it.
StartDecision claim_or_hand_over(const std::expected<std::filesystem::path, std::string>& dir,
                                 LockFile lock_file) {
    if (!dir) return {};
    return decide_start(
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
        std::cerr, lock_file);
}

// Where the user's own passphrase is found and kept: the Secret Service (each call bounded, so
// it cannot hold the start for ever), else the per-user file.
StartKey::UserPassphrases own_passphrases() {
    auto file = passphrase_file_path();
    auto secrets = std::make_shared<shell::xdg::SecretService>(std::string(app_identifier));
    return {
        [file, secrets]() -> std::expected<KeptPassphrases, std::string> {
            if (!file) return std::unexpected(file.error());
            return find_user_passphrases(secrets.get(), *file);
        },
        [secrets](const KeptPassphrases& none_kept) {
            return make_user_passphrase(none_kept, secrets.get(), std::cerr);
        },
    };
}

}  // namespace

[[noreturn]] void run() {
    // First, before a passphrase or an API key is read into memory: a crash must not write them
    // to disk in a core file.
    if (auto forbidden = forbid_core_dumps(); !forbidden) {
        std::cerr << "Core dumps could not be turned off: " << forbidden.error() << '\n';
    }
    // Before any thread, web process or child exists: none of them may inherit the passphrase.
    retain_passphrase_from_environment();
    shell::gtk::prepare_environment();  // while no other thread can read the environment

    // Until the display is open the start cannot know whether it runs, so it makes nothing before
    // then: no data directory, lock file, passphrase or conversion.
    const auto data_dir = runtime_dir();
    // A later start ends here, before it asks for a passphrase or opens the store the running one
    // writes. The running one made the lock file; without one nobody runs here yet.
    auto instance = claim_or_hand_over(data_dir, LockFile::existing_only);
    if (!instance.runs) std::exit(0);
    // Then at once, so that the key derivation runs while everything else starts. The key is read
    // here, once, before the opening's thread exists.
    const std::expected<std::filesystem::path, std::string> database =
        data_dir ? std::expected<std::filesystem::path, std::string>(*data_dir / database_file_name)
                 : std::unexpected(data_dir.error());
    auto key = StartKey::read(configured_store_key(), database, own_passphrases(), std::cerr);
    auto store = std::make_shared<StoreOpening>(StoreOpening::start(key.known()));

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
    spec.instance_id = std::move(instance.bus_id);
    spec.display_opened = [data_dir, key = std::move(key),
                           store](shell::gtk::RunSpec& spec) mutable -> std::optional<int> {
        // The start can run: what it has waited to make is made from here on.
        if (spec.instance_id.empty() && data_dir && create_runtime_dir(*data_dir)) {
            auto decision = claim_or_hand_over(data_dir, LockFile::make_when_missing);
            if (!decision.runs) return 0;
            spec.instance_id = std::move(decision.bus_id);
        }
        store->proceed(key.settle());
        return std::nullopt;
    };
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
        spec.display_opened = nullptr;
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
