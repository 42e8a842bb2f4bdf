#include "support/cancellable_work.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace velmora {
namespace {

bool coin_flip() {
    thread_local std::minstd_rand engine{std::random_device{}()};
    return (engine() & 1) != 0;
}

// Whether answers may still be given, and how many are being given right now: the end of the
// process waits for those before it lets the objects they reach go.
struct AnswerGate {
    std::mutex mutex;
    std::condition_variable idle;
    bool ended = false;
    int answering = 0;
};

AnswerGate& answer_gate() {
    static AnswerGate* gate = new AnswerGate();  // answers may come while the process ends
    return *gate;
}

// One race: the work's thread and the watcher of the cancel signal share it.
struct Race {
    Race(CancelReceiver cancel, std::move_only_function<void(std::stop_token)> work,
         std::move_only_function<void(bool)> done)
        : cancel(std::move(cancel)), work(std::move(work)), done(std::move(done)) {}
    ~Race() {
        if (work_ended_fd >= 0) close(work_ended_fd);
    }
    Race(const Race&) = delete;
    Race& operator=(const Race&) = delete;

    // Gives the answer unless the other side has given it already.
    void answer(bool work_won) {
        if (answered.exchange(true)) return;
        AnswerGate& gate = answer_gate();
        {
            std::lock_guard lock(gate.mutex);
            if (gate.ended) return;
            ++gate.answering;
        }
        done(work_won);
        std::lock_guard lock(gate.mutex);
        if (--gate.answering == 0) gate.idle.notify_all();
    }

    void run_work() {
        work(stop.get_token());
        // Both sides complete: which one is looked at first is chosen at random.
        answer(!(cancel.is_signalled() && coin_flip()));
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(work_ended_fd, &one, sizeof one);
    }

    // Until the work has ended or the signal has completed; a signal first stops the work.
    void watch() {
        pollfd watched[2] = {{work_ended_fd, POLLIN, 0}, {cancel.wake_descriptor(), POLLIN, 0}};
        while (!answered.load()) {
            if (poll(watched, 2, -1) < 0 && errno != EINTR) return;
            if (watched[0].revents != 0) return;
            if (cancel.is_signalled()) {
                stop.request_stop();
                answer(false);
                return;
            }
        }
    }

    CancelReceiver cancel;
    std::move_only_function<void(std::stop_token)> work;
    std::move_only_function<void(bool)> done;
    std::stop_source stop;
    std::atomic<bool> answered{false};
    int work_ended_fd = -1;
};

}  // namespace

namespace detail {

void race_work_against_cancel(CancelReceiver cancel,
                              std::move_only_function<void(std::stop_token)> work,
                              std::move_only_function<void(bool work_won)> done) {
    auto race = std::make_shared<Race>(std::move(cancel), std::move(work), std::move(done));
    race->work_ended_fd = eventfd(0, EFD_CLOEXEC);
    // Without a watcher the work still answers; only a cancel waits for it then.
    if (race->work_ended_fd >= 0 && race->cancel.wake_descriptor() >= 0) {
        try {
            std::thread([race] { race->watch(); }).detach();
        } catch (const std::system_error&) {
        }
    }
    try {
        std::thread([race] { race->run_work(); }).detach();
    } catch (const std::system_error&) {
        race->run_work();  // no thread to be had: here, then
    }
}

}  // namespace detail

void abandon_cancellable_work() {
    AnswerGate& gate = answer_gate();
    std::unique_lock lock(gate.mutex);
    gate.ended = true;
    gate.idle.wait(lock, [&] { return gate.answering == 0; });
}

}  // namespace velmora
