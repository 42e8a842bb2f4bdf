// The desktop shell on Linux: GTK 3 windows with one WebKitGTK 4.1 web view each, the page served
// from the embedded files (scheme velmora://localhost) or a loopback development server, the
// page bridge, commands on a thread pool, the tray (libayatana-appindicator3) and the GTK
// pasteboard. Nothing here exposes a toolkit type.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/app_config.hpp"
#include "shell/command.hpp"
#include "shell/pasteboard.hpp"

namespace shell::gtk {

struct RunSpec {
    AppConfig config;
    Plugins plugins;  // initialised in order: pasteboard, launch at login, global shortcuts,
                      // scripting, application icons
    std::shared_ptr<CommandHandler> commands;
    // Called once the display is open, before the plug-ins start and any window exists: from
    // here on the run can go on, so this is where the program may begin to make its files. It may
    // fill in instance_id, when that is known only now; an exit status it gives ends the run
    // there, before any window is shown.
    std::function<std::optional<int>(RunSpec&)> display_opened;
    // Called once on the main loop after every configured window exists.
    std::function<Status(App&)> setup;
    // Worker threads of the command pool; 0 picks one per processor (at least 4).
    unsigned command_threads = 0;
    // The application's name on the session bus (a GApplication id; empty for none), taken once
    // setup has succeeded. A later start that hands over to it (hand_over_to_running_instance)
    // makes this one call `reopen` on its main loop.
    std::string instance_id;
    std::function<void(App&)> reopen;
};

// What asking a running application to show itself came to.
enum class HandOver {
    handed_over,     // it has shown its window
    no_session_bus,  // there is no session bus to ask on
    not_listening,   // nobody answers under that name
};

// Asks the application running as `instance_id` on the session bus to reopen, and waits for it
// to have done so. Needs no display and starts nothing of the toolkit.
[[nodiscard]] HandOver hand_over_to_running_instance(const std::string& instance_id);

struct RunError {
    enum class Stage { build, setup };
    Stage stage;
    std::string message;
};

// Sets the variables the web engine reads when it starts. It changes the environment, so a program
// calls it first, before it starts any thread; run calls it too (keeping what is already set).
void prepare_environment();

// Builds the application on the calling thread (which becomes the main thread), runs setup and
// then the main loop until App::exit; gives the exit status. A failure to build the application
// (no display, a plug-in that cannot start, a bad configuration) or an error from setup ends the
// run with that error; the windows are gone when it returns.
[[nodiscard]] std::expected<int, RunError> run(RunSpec spec);

// The pasteboard plug-in on the GTK clipboard (CLIPBOARD selection).
std::shared_ptr<Pasteboard> make_pasteboard();

// The scheme of the embedded page's origin: velmora://localhost.
inline constexpr const char* page_scheme = "velmora";
inline constexpr const char* page_origin = "velmora://localhost";

}  // namespace shell::gtk
