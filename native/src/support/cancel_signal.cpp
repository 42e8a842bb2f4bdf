#include "support/cancel_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace velmora {
namespace detail {

// A pipe whose read end turns readable on the first send; the pipe lives as long as either
// end, so a late send never writes into a closed descriptor.
struct CancelSignalState {
    std::atomic<bool> signalled{false};
    int read_fd = -1;
    int write_fd = -1;

    CancelSignalState() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_fd = fds[0];
            write_fd = fds[1];
        }
    }
    ~CancelSignalState() {
        if (read_fd >= 0) close(read_fd);
        if (write_fd >= 0) close(write_fd);
    }
    CancelSignalState(const CancelSignalState&) = delete;
    CancelSignalState& operator=(const CancelSignalState&) = delete;

    void fire() {
        if (signalled.exchange(true)) return;
        if (write_fd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto written = write(write_fd, &byte, 1);
        }
    }
};

}  // namespace detail

CancelSender::CancelSender(std::shared_ptr<detail::CancelSignalState> state)
    : state_(std::move(state)) {}

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
    if (this != &other) {
        send();
        state_ = std::move(other.state_);
    }
    return *this;
}

CancelSender::~CancelSender() { send(); }

void CancelSender::send() {
    if (state_) state_->fire();
}

CancelReceiver::CancelReceiver(std::shared_ptr<detail::CancelSignalState> state)
    : state_(std::move(state)) {}

bool CancelReceiver::is_signalled() const { return state_ && state_->signalled.load(); }

int CancelReceiver::wake_descriptor() const { return state_ ? state_->read_fd : -1; }

std::pair<CancelSender, CancelReceiver> make_cancel_signal() {
    auto state = std::make_shared<detail::CancelSignalState>();
    return {CancelSender(state), CancelReceiver(state)};
}

}  // namespace velmora
