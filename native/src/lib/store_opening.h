// The store's opening at start-up: the data directory, its path and `Database::new`, run on a
// thread of its own from the very start of `run`, so that SQLCipher's key derivation (most of the
// opening) runs while the window and the web process start. Setup collects the result at its
// place in the start-up order, so what a user sees (the messages, their order, the status) does
// not depend on when the thread finishes.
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

class StoreOpening {
  public:
    using Result = std::expected<Database, StoreOpeningFailure>;

    // Starts the opening with the key read beforehand (resolve_store_key). HOME is read here,
    // on the calling thread: the opening's thread reads no environment, which the start-up
    // changes while it runs. When no thread can be started, `collect` does the opening itself.
    static StoreOpening start(std::expected<StoreKey, std::string> key);

    // Waits for the opening, at normal priority from here on, and gives its result; called once.
    [[nodiscard]] Result collect();

  private:
    class Priority;

    StoreOpening(std::future<Result> result, std::shared_ptr<Priority> priority);

    std::shared_ptr<Priority> priority_;
    // A future of std::async: destroying it waits for the thread, so the thread never outlives
    // the opening (nor runs on while the process exits).
    std::future<Result> result_;
};

}  // namespace velmora
