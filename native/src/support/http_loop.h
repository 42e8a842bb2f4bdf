// The one event loop on which every HTTP exchange of the process runs: a single thread drives a
// libcurl multi handle through its socket and timer callbacks (epoll), so any number of waiting
// exchanges holds no thread but this one. Each transfer ends through its own callback on the
// loop's thread; a transfer's cancel signal ends it at once.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "support/cancel_signal.h"

struct epoll_event;

namespace velmora {

// One transfer handed to the loop. The loop owns it from start() until it has called finish() or
// fail() (or abandoned it); the easy handle stays the transfer's own and is cleaned up by it.
class HttpTransfer {
  public:
    virtual ~HttpTransfer() = default;
    virtual CURL* easy() const = 0;
    // Null when the transfer cannot be cancelled; each transfer has a signal of its own.
    virtual const CancelReceiver* cancel() const = 0;
    // Runs on the loop's thread once, after the handle has left the multi handle: libcurl's
    // result, or no value when the cancel signal won. Must not wait.
    virtual void finish(std::optional<CURLcode> result) = 0;
    // Runs instead of finish() when the loop cannot go on with the transfer (it could not watch
    // the transfer's socket or cancel signal): what failed. On the loop's thread once, after the
    // handle has left the multi handle; must not wait.
    virtual void fail(std::string description) = 0;
};

class HttpLoop {
  public:
    // The process's loop, made on first use, when its thread starts. When it cannot be made: what
    // failed; nothing of the attempt is kept, and the next call tries again.
    [[nodiscard]] static std::expected<HttpLoop*, std::string> shared();

    // Queues the transfer; it starts on the loop's thread at once. After abandon_all() the
    // transfer is dropped without finishing.
    void start(std::unique_ptr<HttpTransfer> transfer);

    // Ends the loop: every transfer in flight or queued is dropped without finishing, its
    // handles released on the loop's thread, and the thread ends. Waits for nothing on the
    // network, only for the loop to let go of the handles.
    void abandon_all();

    // abandon_all() on the process's loop if it has started. A process that never made a
    // request has no loop to end, and ending it opens no library and starts no thread; a loop
    // asked for afterwards opens nothing either and drops every transfer at once.
    static void end_shared();

    HttpLoop(const HttpLoop&) = delete;
    HttpLoop& operator=(const HttpLoop&) = delete;

  private:
    struct State;
    explicit HttpLoop(State* state) : state_(state) {}
    ~HttpLoop() = delete;  // lives until the process ends

    State* state_;
};

// The system calls the loop makes, in one table so that a test can make one of them fail where
// the system seldom does. Change it only before the process's loop is first made: the loop's
// thread reads it unguarded.
struct HttpLoopSystemCalls {
    int (*epoll_create1)(int flags);
    int (*eventfd)(unsigned int initial_value, int flags);
    int (*epoll_ctl)(int epoll_fd, int operation, int fd, epoll_event* event);
};
HttpLoopSystemCalls& http_loop_system_calls();

}  // namespace velmora
