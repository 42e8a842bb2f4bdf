// Start-up: `run` assembles the desktop shell (its plug-ins, the command handler, the setup step
// and the application context, built on a thread of its own) and hands control to the shell's
// main loop; `setup` is the one-time preparation the shell calls once the window "main"
// exists: data directory, database, shared state, launch at login, accessory policy, tray,
// close-to-hide, the show-app shortcut and the first show.
#pragma once

#include <cstddef>
#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "lib/store_opening.h"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/status.hpp"

namespace shell {
class App;
}

namespace velmora {

class ShortcutRuntime;

// The status of every fatal start-up failure.
inline constexpr int startup_failure_status = 101;

// Assembles the shell and runs its main loop; the process ends from inside the loop (the tray's
// quit) or with status 101 on a fatal start-up failure. Defined with the executable, the only
// place that links the toolkit.
[[noreturn]] void run();

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

// Why the context could not be built.
struct ContextThreadError {
    enum class Kind { not_started, no_result };
    Kind kind;
    std::string detail;  // the system's error, or what went wrong inside the thread
};

// The line a context failure writes before the process ends with status 101.
std::string describe(const ContextThreadError& error);

using ContextBuilder = shell::AppConfig (*)(shell::AssetTable assets);

// Builds the application context (with `build_app_context` unless told otherwise) on a thread of
// its own with an 8 MiB stack and waits for it. A builder that throws ends the thread without a
// result.
[[nodiscard]] std::expected<shell::AppConfig, ContextThreadError> build_context_on_thread(
    shell::AssetTable assets, ContextBuilder builder = nullptr);

// Runs the setup steps in order; the data directory and the database come from `store`, the
// opening `run` started before anything else. A failure of the data directory or the database
// writes
// "<what failed>: <error>" to `errors`, asks the shell to end the process with status 101 and
// stops setup there (the result is then success: there is nothing left for the shell to report).
// A tray failure is returned, for the shell to report and end the process with. A failed
// shortcut registration is written to `errors` and setup goes on.
[[nodiscard]] shell::Status setup(shell::App& app, std::shared_ptr<ShortcutRuntime> shortcuts,
                                  StoreOpening& store, std::ostream& errors);

}  // namespace velmora
