#include "lib/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <system_error>
#include <thread>

namespace velmora {
namespace {

std::string system_message(int error) { return std::system_category().message(error); }

}  // namespace

std::expected<InstanceClaim, std::string> claim_instance(const std::filesystem::path& data_dir,
                                                         LockFile lock_file) {
    struct stat info {};
    if (::stat(data_dir.c_str(), &info) != 0) {
        return std::unexpected(
            fmt::format("Failed to look at {}: {}", data_dir.string(), system_message(errno)));
    }
    InstanceClaim claim;
    claim.bus_id =
        fmt::format("app.velmora.Velmora.d{:x}_i{:x}", static_cast<unsigned long>(info.st_dev),
                    static_cast<unsigned long>(info.st_ino));
    // Opened for writing, so that the lock also holds on network file systems, where flock is
    // carried out as a write lock.
    const std::filesystem::path file = data_dir / instance_lock_file_name;
    const int create = lock_file == LockFile::make_when_missing ? O_CREAT : 0;
    const int fd = ::open(file.c_str(), O_RDWR | create | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected(
            fmt::format("Failed to open {}: {}", file.string(), system_message(errno)));
    }
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        // Held for the life of the process: the descriptor is deliberately never closed.
        claim.first = true;
        return claim;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
        return std::unexpected(
            fmt::format("Failed to lock {}: {}", file.string(), system_message(error)));
    }
    return claim;
}

StartDecision decide_start(const std::filesystem::path& data_dir, const HandOver& hand_over,
                           std::ostream& errors, LockFile lock_file,
                           std::chrono::milliseconds patience) {
    constexpr auto retry_interval = std::chrono::milliseconds(100);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto claim = claim_instance(data_dir, lock_file);
        if (!claim) return {};
        if (claim->first) return {true, claim->bus_id};
        const HandOverOutcome outcome = hand_over(claim->bus_id);
        if (outcome == HandOverOutcome::handed_over) return {false, {}};
        if (outcome == HandOverOutcome::no_session_bus ||
            std::chrono::steady_clock::now() >= deadline) {
            errors << already_running_message << '\n';
            return {false, {}};
        }
        std::this_thread::sleep_for(retry_interval);
    }
}

}  // namespace velmora
