#include "support/http_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/drop_result.h"
#include "support/curl_library.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// Which descriptor an epoll event is about: a socket libcurl asked us to watch, or the cancel
// signal of one transfer.
struct Watch {
    enum class Kind { socket, cancel } kind;
    HttpTransfer* transfer = nullptr;  // for `cancel`
};

bool coin_flip() {
    thread_local std::minstd_rand engine{std::random_device{}()};
    return (engine() & 1) != 0;
}

// `what` failed, followed by the system's words for `error` (an errno value).
std::string system_failure(std::string_view what, int error) {
    return std::string(what) + ": " + std::system_category().message(error);
}

// A finishing transfer answers someone; whatever it throws must not end the loop.
template <class Answer>
void answer_guarded(Answer&& answer) {
    try {
        std::forward<Answer>(answer)();
    } catch (...) {
    }
}

}  // namespace

HttpLoopSystemCalls& http_loop_system_calls() {
    static HttpLoopSystemCalls calls{::epoll_create1, ::eventfd, ::epoll_ctl};
    return calls;
}

struct HttpLoop::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Only a loop that could not be made is destroyed, before its thread started.
    ~State();

    // Everything the loop needs, its thread started last; what failed when any of it cannot be
    // had, with whatever was made by then let go.
    static std::expected<std::unique_ptr<State>, std::string> open();

    int epoll_fd = -1;
    int wake_fd = -1;
    CURLM* multi = nullptr;

    // Shared with other threads.
    std::mutex mutex;
    std::vector<std::unique_ptr<HttpTransfer>> queued;
    bool abandoning = false;
    std::thread thread;

    // The loop thread's own.
    std::unordered_map<CURL*, std::unique_ptr<HttpTransfer>> running;
    std::unordered_map<int, Watch> watches;
    std::optional<Clock::time_point> deadline;
    // Transfers whose socket could not be watched during a call into libcurl, with what failed:
    // a socket callback must not remove a handle, so they are ended once the call has returned.
    std::vector<std::pair<CURL*, std::string>> unwatchable;

    void run();
    void take_queued();
    void begin(std::unique_ptr<HttpTransfer> transfer);
    std::unique_ptr<HttpTransfer> take_out(CURL* easy);
    void end(CURL* easy, std::optional<CURLcode> result);
    void fail(CURL* easy, std::string description);
    void read_finished();
    void end_unwatchable();
    void release_all();
    [[nodiscard]] std::expected<void, std::string> watch(int fd, std::uint32_t events, Watch what);
    void unwatch(int fd);

    static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int on_timer(CURLM*, long timeout_ms, void* self);
};

namespace {

// The process's loop, made on first use, and whether the process has ended it.
struct SharedLoop {
    std::mutex mutex;
    HttpLoop* loop = nullptr;  // never destroyed: transfers may be in flight while the process ends
    bool ended = false;
};

SharedLoop& shared_loop() {
    static SharedLoop* shared = new SharedLoop();
    return *shared;
}

}  // namespace

std::expected<HttpLoop*, std::string> HttpLoop::shared() {
    SharedLoop& shared = shared_loop();
    std::lock_guard lock(shared.mutex);
    if (shared.loop != nullptr) return shared.loop;
    if (shared.ended) {
        // Asked for after the end: it drops whatever it is given, as an ended loop does.
        auto state = std::make_unique<State>();
        state->abandoning = true;
        return shared.loop = new HttpLoop(state.release());
    }
    auto state = State::open();
    if (!state) return std::unexpected(std::move(state.error()));
    return shared.loop = new HttpLoop(state->release());
}

void HttpLoop::end_shared() {
    SharedLoop& shared = shared_loop();
    HttpLoop* loop = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        shared.ended = true;
        loop = shared.loop;
    }
    if (loop != nullptr) loop->abandon_all();
}

std::expected<std::unique_ptr<HttpLoop::State>, std::string> HttpLoop::State::open() {
    auto state = std::make_unique<State>();
    State& s = *state;
    if (const CURLcode code = curl().global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        return std::unexpected(std::string("could not set up libcurl for the HTTP loop: ") +
                               curl().easy_strerror(code));
    }
    const HttpLoopSystemCalls& calls = http_loop_system_calls();
    s.epoll_fd = calls.epoll_create1(EPOLL_CLOEXEC);
    if (s.epoll_fd < 0) {
        return std::unexpected(
            system_failure("could not create the HTTP loop's epoll instance", errno));
    }
    s.wake_fd = calls.eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake_fd < 0) {
        return std::unexpected(
            system_failure("could not create the HTTP loop's wake-up descriptor", errno));
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = s.wake_fd;
    if (calls.epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.wake_fd, &wake) != 0) {
        return std::unexpected(
            system_failure("could not watch the HTTP loop's wake-up descriptor", errno));
    }
    s.multi = curl().multi_init();
    if (!s.multi) return std::unexpected("could not create the HTTP loop's multi handle");
    CURLMcode refused = CURLM_OK;
    const auto set = [&](CURLMoption option, auto value) {
        if (refused == CURLM_OK) refused = curl().multi_setopt(s.multi, option, value);
    };
    set(CURLMOPT_SOCKETFUNCTION, &State::on_socket);
    set(CURLMOPT_SOCKETDATA, &s);
    set(CURLMOPT_TIMERFUNCTION, &State::on_timer);
    set(CURLMOPT_TIMERDATA, &s);
    // Every request is a connection of its own: nothing is multiplexed onto another's.
    set(CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    if (refused != CURLM_OK) {
        return std::unexpected(std::string("could not set up the HTTP loop's multi handle: ") +
                               curl().multi_strerror(refused));
    }
    try {
        s.thread = std::thread([&s] { s.run(); });
    } catch (const std::system_error& error) {
        return std::unexpected("could not start the HTTP loop's thread: " + error.code().message());
    }
    return state;
}

HttpLoop::State::~State() {
    constexpr char kUnused[] = "nothing was ever added to it or waited on";
    if (multi) drop_result(curl().multi_cleanup(multi), kUnused);
    if (wake_fd >= 0) drop_result(close(wake_fd), kUnused);
    if (epoll_fd >= 0) drop_result(close(epoll_fd), kUnused);
}

void HttpLoop::start(std::unique_ptr<HttpTransfer> transfer) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->abandoning) return;
        state_->queued.push_back(std::move(transfer));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(state_->wake_fd, &one, sizeof one);
}

void HttpLoop::abandon_all() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->abandoning) return;
        state_->abandoning = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(state_->wake_fd, &one, sizeof one);
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // a finishing transfer ends the process: the loop stops after it
    } else {
        state_->thread.join();
    }
}

void HttpLoop::State::run() {
    std::array<epoll_event, 64> events{};
    while (true) {
        int wait_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        const int count = epoll_wait(epoll_fd, events.data(), events.size(), wait_ms);
        int still_running = 0;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_fd) {
                std::uint64_t drained = 0;
                [[maybe_unused]] const auto read_bytes = read(wake_fd, &drained, sizeof drained);
                continue;
            }
            const auto found = watches.find(fd);
            if (found == watches.end()) continue;  // already let go earlier in this round
            if (found->second.kind == Watch::Kind::socket) {
                int flags = 0;
                if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
                if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
                if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
                curl().multi_socket_action(multi, fd, flags, &still_running);
            }
        }
        if (deadline && Clock::now() >= *deadline) {
            deadline.reset();
            curl().multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &still_running);
        }
        // Answers that arrived decide before the cancels looked at below, except where both
        // are there: then the race is decided by a coin (see read_finished).
        read_finished();
        end_unwatchable();
        for (int i = 0; i < count; ++i) {
            const auto found = watches.find(events[i].data.fd);
            if (found == watches.end() || found->second.kind != Watch::Kind::cancel) continue;
            HttpTransfer* transfer = found->second.transfer;
            if (transfer->cancel() && transfer->cancel()->is_signalled()) {
                end(transfer->easy(), std::nullopt);
            }
        }

        take_queued();
        end_unwatchable();  // in case adding a handle had libcurl watch a socket at once
        std::lock_guard lock(mutex);
        if (abandoning) break;
    }
    release_all();
}

void HttpLoop::State::take_queued() {
    std::vector<std::unique_ptr<HttpTransfer>> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(queued);
    }
    for (auto& transfer : taken) begin(std::move(transfer));
}

void HttpLoop::State::begin(std::unique_ptr<HttpTransfer> transfer) {
    HttpTransfer* raw = transfer.get();
    const CancelReceiver* cancel = raw->cancel();
    if (cancel && cancel->is_signalled()) {
        raw->finish(std::nullopt);  // cancelled before anything was sent
        return;
    }
    if (curl().multi_add_handle(multi, raw->easy()) != CURLM_OK) {
        raw->finish(CURLE_FAILED_INIT);
        return;
    }
    running.emplace(raw->easy(), std::move(transfer));
    if (cancel && cancel->wake_descriptor() >= 0) {
        // Unwatched, the signal would be seen by nobody: the transfer could not be cancelled.
        if (auto watched =
                watch(cancel->wake_descriptor(), EPOLLIN, Watch{Watch::Kind::cancel, raw});
            !watched) {
            fail(raw->easy(), "could not watch the cancel signal: " + watched.error());
        }
    }
}

// The running transfer of `easy` out of the loop, its handle off the multi handle; null when it
// is not running.
std::unique_ptr<HttpTransfer> HttpLoop::State::take_out(CURL* easy) {
    const auto found = running.find(easy);
    if (found == running.end()) return nullptr;
    std::unique_ptr<HttpTransfer> transfer = std::move(found->second);
    running.erase(found);
    if (const CancelReceiver* cancel = transfer->cancel();
        cancel && cancel->wake_descriptor() >= 0) {
        unwatch(cancel->wake_descriptor());
    }
    curl().multi_remove_handle(multi, easy);
    return transfer;
}

void HttpLoop::State::end(CURL* easy, std::optional<CURLcode> result) {
    if (auto transfer = take_out(easy)) answer_guarded([&] { transfer->finish(result); });
}

void HttpLoop::State::fail(CURL* easy, std::string description) {
    if (auto transfer = take_out(easy)) {
        answer_guarded([&] { transfer->fail(std::move(description)); });
    }
}

void HttpLoop::State::read_finished() {
    int queued_messages = 0;
    while (CURLMsg* message = curl().multi_info_read(multi, &queued_messages)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto found = running.find(easy);
        if (found == running.end()) continue;
        const CancelReceiver* cancel = found->second->cancel();
        // Both sides are complete: which one is looked at first is chosen at random.
        const bool cancelled = cancel && cancel->is_signalled() && coin_flip();
        end(easy, cancelled ? std::nullopt : std::optional<CURLcode>(result));
    }
}

// Right after the calls into libcurl that noted the failures, before any new transfer joins: a
// transfer that libcurl finished meanwhile has had its answer and is no longer running, and no
// new one can have been given its handle's address yet.
void HttpLoop::State::end_unwatchable() {
    for (auto& [easy, description] : std::exchange(unwatchable, {})) {
        fail(easy, std::move(description));
    }
}

void HttpLoop::State::release_all() {
    for (auto& [easy, transfer] : running) curl().multi_remove_handle(multi, easy);
    running.clear();
    watches.clear();
    unwatchable.clear();
    std::lock_guard lock(mutex);
    queued.clear();
}

// Watches `fd` for `events`; the system's words for the failure when epoll will not.
std::expected<void, std::string> HttpLoop::State::watch(int fd, std::uint32_t events, Watch what) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    const bool known = watches.contains(fd);
    const auto epoll_ctl = http_loop_system_calls().epoll_ctl;
    int result = epoll_ctl(epoll_fd, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
    // A descriptor closed and opened again under the same number can be known here and gone from
    // epoll, or the other way round: the other operation then does it.
    if (result != 0 && errno == (known ? ENOENT : EEXIST)) {
        result = epoll_ctl(epoll_fd, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
    if (result != 0) {
        const int error = errno;
        watches.erase(fd);
        return std::unexpected(std::system_category().message(error));
    }
    watches.insert_or_assign(fd, what);
    return {};
}

void HttpLoop::State::unwatch(int fd) {
    if (watches.erase(fd) > 0) {
        drop_result(http_loop_system_calls().epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr),
                    "a descriptor already closed has left epoll by itself");
    }
}

int HttpLoop::State::on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void*) {
    auto& s = *static_cast<State*>(self);
    std::uint32_t events = 0;
    switch (what) {
        case CURL_POLL_REMOVE:
            s.unwatch(socket);
            return 0;
        case CURL_POLL_IN:
            events = EPOLLIN;
            break;
        case CURL_POLL_OUT:
            events = EPOLLOUT;
            break;
        case CURL_POLL_INOUT:
            events = EPOLLIN | EPOLLOUT;
            break;
        default:
            return 0;
    }
    // Not -1 for a failure: libcurl takes that as a reason to stop every transfer it has.
    if (auto watched = s.watch(socket, events, Watch{Watch::Kind::socket}); !watched) {
        s.unwatchable.emplace_back(easy,
                                   "could not watch the transfer's socket: " + watched.error());
    }
    return 0;
}

int HttpLoop::State::on_timer(CURLM*, long timeout_ms, void* self) {
    auto& s = *static_cast<State*>(self);
    if (timeout_ms < 0) {
        s.deadline.reset();
    } else {
        s.deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
}

}  // namespace velmora
