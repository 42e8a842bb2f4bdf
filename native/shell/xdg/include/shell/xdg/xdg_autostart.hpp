// Launch at login on freedesktop desktops: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<name>.desktop, $HOME/.config by default) that starts the program
// without arguments. Enabled means the entry exists.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/launch_at_login.hpp"

namespace shell::xdg {

class AutostartLaunchAtLogin final : public LaunchAtLogin {
  public:
    // `executable` empty: the running program (/proc/self/exe), resolved at initialisation.
    explicit AutostartLaunchAtLogin(std::string app_name, std::filesystem::path executable = {});

    [[nodiscard]] Status initialize(App& app) override;
    [[nodiscard]] Status enable() override;
    [[nodiscard]] Status disable() override;
    [[nodiscard]] std::expected<bool, std::string> is_enabled() override;

    // Where the entry lives, from the environment at the time of the call.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> entry_path() const;

  private:
    [[nodiscard]] Status resolve_executable();

    std::string app_name_;
    std::filesystem::path executable_;
};

// The autostart directory: $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// $HOME/.config/autostart.
[[nodiscard]] std::expected<std::filesystem::path, std::string> autostart_directory();

// The desktop entry text that starts `executable` without arguments, and that desktops skip
// once that file is gone.
std::string desktop_entry(std::string_view app_name, const std::filesystem::path& executable);

// `program` as the Exec value of a desktop entry: quoted when it holds a reserved character,
// with the escapes of the Exec rules and of string values.
std::string exec_value(std::string_view program);

}  // namespace shell::xdg
