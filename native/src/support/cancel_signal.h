// A one-shot cancel signal between two threads: the receiving end completes when the sending
// end sends or is dropped. Sending never blocks and takes no lock, so it may be done while the
// sender's owner holds its own lock.
#pragma once

#include <memory>
#include <utility>

namespace velmora {

namespace detail {
struct CancelSignalState;
}

class CancelSender {
  public:
    CancelSender() = default;
    explicit CancelSender(std::shared_ptr<detail::CancelSignalState> state);
    CancelSender(CancelSender&&) noexcept = default;
    CancelSender& operator=(CancelSender&& other) noexcept;
    ~CancelSender();

    // Completes the receiving end; later calls do nothing.
    void send();

  private:
    std::shared_ptr<detail::CancelSignalState> state_;
};

class CancelReceiver {
  public:
    CancelReceiver() = default;
    explicit CancelReceiver(std::shared_ptr<detail::CancelSignalState> state);

    bool is_signalled() const;
    // A descriptor that becomes readable once the signal completes, for poll-style waits;
    // -1 for a receiver without a sender.
    int wake_descriptor() const;

  private:
    std::shared_ptr<detail::CancelSignalState> state_;
};

std::pair<CancelSender, CancelReceiver> make_cancel_signal();

}  // namespace velmora
