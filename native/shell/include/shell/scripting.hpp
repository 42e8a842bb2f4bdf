// The scripting service: runs one script text of the product's platform scripting language and
// gives its standard output. An error means the script could not be run at all; what the script
// itself prints or how it ends is the caller's business.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace shell {

class ScriptingService : public Plugin {
  public:
    virtual std::expected<std::string, std::string> run(std::string_view script) = 0;
};

}  // namespace shell
