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
    [[nodiscard]] virtual std::expected<std::string, std::string> run(std::string_view script) = 0;
};

// The system's scripts, for a service of another platform that answers them by their exact
// texts instead of running them.
struct SystemScripts {
    std::string frontmost_app_name;  // prints the frontmost application's name
    std::string probe;               // prints name "|||" process id "|||" selected text
    std::string copy;
    std::string paste;
    std::string switch_app;
    // An activation script is the prefix, the application name as an AppleScript string literal
    // (backslash and double quote escaped), and the suffix.
    std::string activation_prefix;
    std::string activation_suffix;
};

}  // namespace shell
