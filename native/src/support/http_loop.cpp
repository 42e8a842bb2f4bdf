#include "support/http_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <exception>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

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

}  // namespace

HttpLoopSystemCalls& http_loop_system_calls() {
    static HttpLoopSystemCalls calls{::epoll_create1, ::eventfd, ::epoll_ctl};
    return calls;
}

struct HttpLoop::State {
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

    void run();
    void take_queued();
    void begin(std::unique_ptr<HttpTransfer> transfer);
    void end(CURL* easy, std::optional<CURLcode> result);
    void read_finished();
    void release_all();
    void watch(int fd, std::uint32_t events, Watch what);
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

HttpLoop& HttpLoop::shared() {
    SharedLoop& shared = shared_loop();
    std::unique_lock lock(shared.mutex);
    if (shared.loop != nullptr) return *shared.loop;
    HttpLoop* loop = shared.loop = new HttpLoop();
    const bool ended = shared.ended;
    lock.unlock();
    // Asked for after the end: it drops whatever it is given, as an ended loop does.
    if (ended) loop->abandon_all();
    return *loop;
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

HttpLoop::HttpLoop() : state_(new State) {
    State& s = *state_;
    curl().global_init(CURL_GLOBAL_DEFAULT);
    const HttpLoopSystemCalls& calls = http_loop_system_calls();
    s.epoll_fd = calls.epoll_create1(EPOLL_CLOEXEC);
    s.wake_fd = calls.eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.multi = curl().multi_init();
    if (s.epoll_fd < 0 || s.wake_fd < 0 || !s.multi) std::terminate();
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = s.wake_fd;
    calls.epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.wake_fd, &wake);
    curl().multi_setopt(s.multi, CURLMOPT_SOCKETFUNCTION, &State::on_socket);
    curl().multi_setopt(s.multi, CURLMOPT_SOCKETDATA, &s);
    curl().multi_setopt(s.multi, CURLMOPT_TIMERFUNCTION, &State::on_timer);
    curl().multi_setopt(s.multi, CURLMOPT_TIMERDATA, &s);
    // Every request is a connection of its own: nothing is multiplexed onto another's.
    curl().multi_setopt(s.multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    s.thread = std::thread([&s] { s.run(); });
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
        for (int i = 0; i < count; ++i) {
            const auto found = watches.find(events[i].data.fd);
            if (found == watches.end() || found->second.kind != Watch::Kind::cancel) continue;
            HttpTransfer* transfer = found->second.transfer;
            if (transfer->cancel() && transfer->cancel()->is_signalled()) {
                end(transfer->easy(), std::nullopt);
            }
        }

        take_queued();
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
        watch(cancel->wake_descriptor(), EPOLLIN, Watch{Watch::Kind::cancel, raw});
    }
}

void HttpLoop::State::end(CURL* easy, std::optional<CURLcode> result) {
    const auto found = running.find(easy);
    if (found == running.end()) return;
    std::unique_ptr<HttpTransfer> transfer = std::move(found->second);
    running.erase(found);
    if (const CancelReceiver* cancel = transfer->cancel();
        cancel && cancel->wake_descriptor() >= 0) {
        unwatch(cancel->wake_descriptor());
    }
    curl().multi_remove_handle(multi, easy);
    // A finishing transfer answers someone; whatever it throws must not end the loop.
    try {
        transfer->finish(result);
    } catch (...) {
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

void HttpLoop::State::release_all() {
    for (auto& [easy, transfer] : running) curl().multi_remove_handle(multi, easy);
    running.clear();
    watches.clear();
    std::lock_guard lock(mutex);
    queued.clear();
}

void HttpLoop::State::watch(int fd, std::uint32_t events, Watch what) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    const bool known = watches.contains(fd);
    watches.insert_or_assign(fd, what);
    const auto epoll_ctl = http_loop_system_calls().epoll_ctl;
    if (epoll_ctl(epoll_fd, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
        epoll_ctl(epoll_fd, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
}

void HttpLoop::State::unwatch(int fd) {
    if (watches.erase(fd) > 0) {
        http_loop_system_calls().epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    }
}

int HttpLoop::State::on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& s = *static_cast<State*>(self);
    switch (what) {
        case CURL_POLL_REMOVE:
            s.unwatch(socket);
            break;
        case CURL_POLL_IN:
            s.watch(socket, EPOLLIN, Watch{Watch::Kind::socket});
            break;
        case CURL_POLL_OUT:
            s.watch(socket, EPOLLOUT, Watch{Watch::Kind::socket});
            break;
        case CURL_POLL_INOUT:
            s.watch(socket, EPOLLIN | EPOLLOUT, Watch{Watch::Kind::socket});
            break;
        default:
            break;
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
