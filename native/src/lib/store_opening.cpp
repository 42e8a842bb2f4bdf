#include "lib/store_opening.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "base/drop_result.h"

namespace velmora {
namespace {

// Setup's steps 1 to 3 (data directory, its path, the database), with the environment already
// read: `dir` is what runtime_dir gave at the start.
[[nodiscard]] StoreOpening::Result open_store(std::expected<std::filesystem::path, std::string> dir,
                                              std::expected<StoreKey, std::string> key,
                                              KeyedAhead ahead) {
    const auto failed = [](std::string_view what, std::string error) {
        return std::unexpected(StoreOpeningFailure{what, std::move(error)});
    };
    // ensure_runtime_files passes runtime_dir's error on unchanged, so the first step reports it.
    if (!dir) return failed("Failed to prepare runtime files", dir.error());
    if (auto made = create_runtime_dir(*dir); !made) {
        return failed("Failed to prepare runtime files", made.error());
    }
    auto opened = Database::open(*dir / database_file_name, std::move(key), std::move(ahead));
    if (!opened) return failed("Failed to initialize database", std::move(opened.error()));
    return std::move(*opened);
}

// Sets a thread's scheduling class. Idle where the system has such a class (Linux); elsewhere
// the opening keeps the priority it started with.
void set_policy(pthread_t thread, bool idle) {
#ifdef SCHED_IDLE
    const sched_param none{};
    drop_result(pthread_setschedparam(thread, idle ? SCHED_IDLE : SCHED_OTHER, &none),
                "a refusal leaves the thread as it was: the opening is only slower or faster, "
                "never wrong");
#else
    (void)thread;
    (void)idle;
#endif
}

}  // namespace

// The opening's thread while it runs, so that collecting can raise its priority. The thread
// registers itself before its work and leaves before it ends, both under the mutex, so a
// registered handle always names a live thread.
class StoreOpening::Priority {
  public:
    // On the opening's thread, first: idle priority, unless setup is already waiting.
    void enter() {
        std::lock_guard lock(mutex_);
        if (wanted_) return;
        thread_ = pthread_self();
        set_policy(*thread_, true);
    }

    // On the opening's thread, last.
    void leave() {
        std::lock_guard lock(mutex_);
        thread_.reset();
    }

    // On the collecting thread: the opening is wanted now.
    void raise() {
        std::lock_guard lock(mutex_);
        wanted_ = true;
        if (thread_) set_policy(*thread_, false);
    }

  private:
    std::mutex mutex_;
    bool wanted_ = false;
    std::optional<pthread_t> thread_;
};

// Where the opening waits until the start may make things: let through with the key, or given up.
class StoreOpening::Gate {
  public:
    void open(std::expected<StoreKey, std::string> key) {
        {
            std::lock_guard lock(mutex_);
            if (decided_) return;
            decided_ = true;
            key_ = std::move(key);
        }
        changed_.notify_all();
    }

    void give_up() {
        {
            std::lock_guard lock(mutex_);
            if (decided_) return;
            decided_ = true;
        }
        changed_.notify_all();
    }

    // The key once let through; none when given up.
    std::optional<std::expected<StoreKey, std::string>> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return decided_; });
        return std::move(key_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool decided_ = false;
    std::optional<std::expected<StoreKey, std::string>> key_;
};

StoreOpening::StoreOpening(std::future<Result> result, std::shared_ptr<Priority> priority,
                           std::shared_ptr<Gate> gate)
    : priority_(std::move(priority)), gate_(std::move(gate)), result_(std::move(result)) {}

StoreOpening::~StoreOpening() {
    if (!gate_) return;
    gate_->give_up();
    // The read ahead still has to end before the thread does; at idle priority a busy machine
    // could hold the exit behind it.
    priority_->raise();
}

StoreOpening StoreOpening::start(std::optional<StoreKey> early_key) {
    auto gate = std::make_shared<Gate>();
    auto job = [dir = runtime_dir(), early_key = std::move(early_key), gate]() mutable -> Result {
        KeyedAhead ahead;
        if (dir && early_key) ahead = KeyedAhead::read(*dir / database_file_name, *early_key);
        auto key = gate->wait();
        if (!key) return std::unexpected(StoreOpeningFailure{"Store opening", "given up"});
        return open_store(std::move(dir), std::move(*key), std::move(ahead));
    };
    auto priority = std::make_shared<Priority>();
    try {
        // A copy: when the thread cannot start, `job` is still whole for the fallback.
        return StoreOpening(std::async(std::launch::async,
                                       [job, priority]() mutable {
                                           pthread_setname_np(pthread_self(), "open-store");
                                           priority->enter();
                                           auto result = job();
                                           priority->leave();
                                           return result;
                                       }),
                            priority, gate);
    } catch (const std::system_error&) {
        // No thread to be had: the opening happens in collect, as it would without one.
        return StoreOpening(std::async(std::launch::deferred, std::move(job)), priority, gate);
    }
}

void StoreOpening::proceed(std::expected<StoreKey, std::string> key) {
    gate_->open(std::move(key));
}

StoreOpening::Result StoreOpening::collect() {
    priority_->raise();
    return result_.get();
}

}  // namespace velmora
