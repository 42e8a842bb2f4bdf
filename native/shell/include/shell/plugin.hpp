// What every plug-in shares: a one-time initialisation when the application is built, in the
// order the plug-ins were registered.
#pragma once

#include "shell/status.hpp"

namespace shell {

class App;

class Plugin {
  public:
    virtual ~Plugin() = default;
    // Called once on the main thread after the toolkit is up and before any window exists. The
    // App outlives the plug-in's use of it.
    [[nodiscard]] virtual Status initialize(App& app) = 0;
};

}  // namespace shell
