// One application per user and data directory. The first start holds an exclusive lock on a file
// in the data directory for as long as it runs; a later start finds the lock held and hands over
// to the running application (which shows its window) instead of starting a second window, tray
// icon and writer of the same database.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velmora {

// The lock file beside the database; empty, it only carries the lock.
inline constexpr std::string_view instance_lock_file_name = "velmora.lock";

inline constexpr std::string_view already_running_message =
    "Velmora is already running for this user; its tray icon shows it.";

struct InstanceClaim {
    // True for the first start, which now holds the lock until the process ends.
    bool first = false;
    // The running application's name on the session bus: the same for every start on this data
    // directory (it names the directory's device and inode), a valid GApplication id.
    std::string bus_id;
};

// Whether a claim may make the lock file. Before the start knows it can run it makes nothing: an
// earlier start made the file, so a running application is found without it.
enum class LockFile { make_when_missing, existing_only };

// Takes the lock in `data_dir`, which must exist (as the lock file must, with `existing_only`).
// The lock's descriptor is not inherited by child processes, so a program started from the
// application never keeps it.
[[nodiscard]] std::expected<InstanceClaim, std::string> claim_instance(
    const std::filesystem::path& data_dir, LockFile lock_file = LockFile::make_when_missing);

// What asking the running application to show itself came to.
enum class HandOverOutcome {
    handed_over,     // it showed its window
    no_session_bus,  // nobody to ask: the lock alone decides
    not_listening,   // no application answers under that name (yet)
};
using HandOver = std::function<HandOverOutcome(const std::string& bus_id)>;

// Whether this start goes on to be the application.
struct StartDecision {
    bool runs = true;
    std::string bus_id;  // the name to take on the session bus when it runs (may be empty)
};

// Claims the data directory or hands over to the start that holds it. The running one may still
// be starting (it listens only once its window exists), so an application that does not answer
// is asked again until `patience` has passed; one that ends meanwhile leaves the lock to this
// start. A start that cannot hand over writes `already_running_message` to `errors` and ends
// too. A data directory that cannot be locked (or, with `existing_only`, has no lock file yet) is
// left to the start-up: the start runs without a claim, with an empty bus name.
[[nodiscard]] StartDecision decide_start(
    const std::filesystem::path& data_dir, const HandOver& hand_over, std::ostream& errors,
    LockFile lock_file = LockFile::make_when_missing,
    std::chrono::milliseconds patience = std::chrono::seconds(15));

}  // namespace velmora
