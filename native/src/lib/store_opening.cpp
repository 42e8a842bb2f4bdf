#include "lib/store_opening.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace velmora {
namespace {

constexpr std::string_view database_file_name = "velmora.db";

// Setup's steps 1 to 3 (data directory, its path, the database), with the environment already
// read: `dir` is what runtime_dir gave at the start.
[[nodiscard]] StoreOpening::Result open_store(std::expected<std::filesystem::path, std::string> dir,
                                              std::expected<StoreKey, std::string> key) {
    const auto failed = [](std::string_view what, std::string error) {
        return std::unexpected(StoreOpeningFailure{what, std::move(error)});
    };
    // ensure_runtime_files passes runtime_dir's error on unchanged, so the first step reports it.
    if (!dir) return failed("Failed to prepare runtime files", dir.error());
    if (auto made = create_runtime_dir(*dir); !made) {
        return failed("Failed to prepare runtime files", made.error());
    }
    auto opened = Database::open(*dir / database_file_name, std::move(key));
    if (!opened) return failed("Failed to initialize database", std::move(opened.error()));
    return std::move(*opened);
}

}  // namespace

StoreOpening StoreOpening::start(std::expected<StoreKey, std::string> key) {
    auto dir = runtime_dir();
    auto job = [dir = std::move(dir), key = std::move(key)]() mutable {
        return open_store(std::move(dir), std::move(key));
    };
    try {
        // A copy: when the thread cannot start, `job` is still whole for the fallback.
        return StoreOpening(std::async(std::launch::async, [job]() mutable {
            pthread_setname_np(pthread_self(), "open-store");
            return job();
        }));
    } catch (const std::system_error&) {
        // No thread to be had: the opening happens in collect, as it would without one.
        return StoreOpening(std::async(std::launch::deferred, std::move(job)));
    }
}

StoreOpening::Result StoreOpening::collect() { return result_.get(); }

}  // namespace velmora
