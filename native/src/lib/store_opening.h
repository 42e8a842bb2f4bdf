// The store's opening at start-up: the data directory, its path and `Database::new`, run on a
// thread of its own from the very start of `run`, so that SQLCipher's key derivation (most of the
// opening) runs while the display, the window and the web process start. Until the start knows it
// can run, the thread only reads: it keys and validates an existing encrypted database and
// creates, converts or writes nothing; `proceed` lets it go on with the rest. Setup collects the
// result at its place in the start-up order, so what a user sees (the messages, their order, the
// status) does not depend on when the thread finishes.
//
// Until setup asks for it, the opening runs at idle priority: the key derivation is a few hundred
// milliseconds of pure computation, and at normal priority it takes processor time from the
// window and web processes starting beside it. Collecting raises it to normal priority, so a
// busy machine cannot hold setup behind it.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db.h"

namespace velmora {

// Which step of the opening failed ("Failed to prepare runtime files", "Failed to resolve
// database path", "Failed to initialize database") and its message.
struct StoreOpeningFailure {
    std::string_view what;
    std::string error;
};

inline constexpr std::string_view database_file_name = "velmora.db";

class StoreOpening {
  public:
    using Result = std::expected<Database, StoreOpeningFailure>;

    // Starts the opening. HOME is read here, on the calling thread: the opening's thread reads no
    // environment, which the start-up changes while it runs. `early_key`, the key when it is known
    // before the start can run, lets the thread read ahead (KeyedAhead). When no thread can be
    // started, `collect` does the opening itself.
    static StoreOpening start(std::optional<StoreKey> early_key);

    // From here on the opening may create and write: the data directory, the conversion of a
    // plaintext file, a new database, the tables and the seeded settings. `key` is the start's
    // key (the early key, when there was one). Called once, before `collect`.
    void proceed(std::expected<StoreKey, std::string> key);

    // Waits for the opening, at normal priority from here on, and gives its result; called once.
    [[nodiscard]] Result collect();

    StoreOpening(StoreOpening&&) noexcept = default;
    StoreOpening& operator=(StoreOpening&&) noexcept = default;
    // An opening that was never let proceed is given up: it ends without having made anything.
    // Either way its thread is waited for, at normal priority.
    ~StoreOpening();

  private:
    class Priority;
    class Gate;

    StoreOpening(std::future<Result> result, std::shared_ptr<Priority> priority,
                 std::shared_ptr<Gate> gate);

    std::shared_ptr<Priority> priority_;
    std::shared_ptr<Gate> gate_;
    // A future of std::async: destroying it waits for the thread, so the thread never outlives
    // the opening (nor runs on while the process exits).
    std::future<Result> result_;
};

}  // namespace velmora
