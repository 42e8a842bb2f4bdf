// The launch-at-login plug-in: a per-user entry that starts the program, without arguments, when
// the user logs in.
#pragma once

#include <expected>
#include <string>

#include "shell/plugin.hpp"
#include "shell/status.hpp"

namespace shell {

class LaunchAtLogin : public Plugin {
  public:
    [[nodiscard]] virtual Status enable() = 0;
    [[nodiscard]] virtual Status disable() = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> is_enabled() = 0;
};

}  // namespace shell
