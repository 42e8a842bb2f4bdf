#include "shell/app.hpp"

#include <exception>
#include <iostream>
#include <string>

namespace shell {
namespace {

// Stands in for a plug-in the application was built without, so a caller gets a clear refusal.
class Unavailable final : public Pasteboard,
                          public LaunchAtLogin,
                          public GlobalShortcuts,
                          public ScriptingService,
                          public AppIcons {
  public:
    Status initialize(App&) override { return {}; }

    std::expected<std::optional<std::string>, std::string> read_text() override {
        return std::unexpected(refusal("pasteboard"));
    }
    Status write_text(std::string_view) override { return std::unexpected(refusal("pasteboard")); }
    std::expected<std::optional<std::string>, std::string> read_primary_text() override {
        return std::unexpected(refusal("pasteboard"));
    }
    Status set_primary_text(std::optional<std::string_view>) override {
        return std::unexpected(refusal("pasteboard"));
    }
    std::expected<std::uint64_t, std::string> takes() override {
        return std::unexpected(refusal("pasteboard"));
    }
    std::expected<bool, std::string> wait_for_take(std::uint64_t,
                                                   std::chrono::milliseconds) override {
        return std::unexpected(refusal("pasteboard"));
    }

    Status enable() override { return std::unexpected(refusal("launch-at-login")); }
    Status disable() override { return std::unexpected(refusal("launch-at-login")); }
    std::expected<bool, std::string> is_enabled() override {
        return std::unexpected(refusal("launch-at-login"));
    }

    void set_handler(HotkeyHandler) override {}
    Status register_hotkey(const Hotkey&) override {
        return std::unexpected(refusal("global-shortcut"));
    }
    Status unregister_hotkey(const Hotkey&) override {
        return std::unexpected(refusal("global-shortcut"));
    }
    bool is_registered(const Hotkey&) override { return false; }

    std::expected<std::string, std::string> frontmost_app_name() override {
        return std::unexpected(refusal("scripting"));
    }
    std::expected<FrontmostSelection, std::string> frontmost_app_and_selection() override {
        return std::unexpected(refusal("scripting"));
    }
    Status copy() override { return std::unexpected(refusal("scripting")); }
    Status paste() override { return std::unexpected(refusal("scripting")); }
    std::expected<std::optional<Hotkey>, std::string> copy_chord() override {
        return std::unexpected(refusal("scripting"));
    }
    std::expected<std::optional<Hotkey>, std::string> paste_chord() override {
        return std::unexpected(refusal("scripting"));
    }
    std::expected<bool, std::string> paste_reads_primary() override {
        return std::unexpected(refusal("scripting"));
    }
    std::expected<bool, std::string> has_app(std::string_view) override {
        return std::unexpected(refusal("scripting"));
    }
    Status switch_to_previous_app() override { return std::unexpected(refusal("scripting")); }
    Status activate_app(std::string_view) override { return std::unexpected(refusal("scripting")); }

    // No icon is no error on the capture path.
    std::optional<std::string> icon_data_url(std::string_view,
                                             std::optional<std::uint32_t>) override {
        return std::nullopt;
    }

  private:
    static std::string refusal(std::string_view plugin) {
        return "The " + std::string(plugin) + " plug-in is not available in this build.";
    }
};

Unavailable& unavailable() {
    static Unavailable instance;
    return instance;
}

}  // namespace

App::App(Plugins plugins) : plugins_(std::move(plugins)) {}

Status App::initialize_plugins() {
    Plugin* in_order[] = {plugins_.pasteboard.get(), plugins_.launch_at_login.get(),
                          plugins_.global_shortcuts.get(), plugins_.scripting.get(),
                          plugins_.app_icons.get()};
    for (Plugin* plugin : in_order) {
        if (plugin == nullptr) continue;
        if (auto ready = plugin->initialize(*this); !ready) return ready;
    }
    return {};
}

void App::run_main_task(MainTask& task) noexcept {
    try {
        task();
    } catch (const std::exception& failure) {
        std::cerr << "A main-loop task failed: " << failure.what() << '\n';
    } catch (...) {
        std::cerr << "A main-loop task failed with an exception of unknown type.\n";
    }
}

Pasteboard& App::pasteboard() { return plugins_.pasteboard ? *plugins_.pasteboard : unavailable(); }

LaunchAtLogin& App::launch_at_login() {
    return plugins_.launch_at_login ? *plugins_.launch_at_login : unavailable();
}

GlobalShortcuts& App::global_shortcuts() {
    return plugins_.global_shortcuts ? *plugins_.global_shortcuts : unavailable();
}

ScriptingService& App::scripting() {
    return plugins_.scripting ? *plugins_.scripting : unavailable();
}

AppIcons& App::app_icons() { return plugins_.app_icons ? *plugins_.app_icons : unavailable(); }

}  // namespace shell
