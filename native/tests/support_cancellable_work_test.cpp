// Work raced against a cancel signal on threads of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "support/cancellable_work.h"
#include "wait_until.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Starts `work` under `cancel`; the future gets what `done` was given.
std::future<std::optional<int>> start(CancelReceiver cancel,
                                      std::move_only_function<int(std::stop_token)> work) {
    auto promise = std::make_shared<std::promise<std::optional<int>>>();
    auto future = promise->get_future();
    run_unless_cancelled<int>(std::move(cancel), std::move(work),
                              [promise](std::optional<int> result) { promise->set_value(result); });
    return future;
}

TEST(RunUnlessCancelled, WorkThatEndsFirstGivesItsResult) {
    auto [sender, receiver] = make_cancel_signal();
    auto answer = start(receiver, [](std::stop_token) { return 7; });
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 7);
}

// The answer does not wait for the work: it comes at once, and the work is asked to stop.
TEST(RunUnlessCancelled, ACancelWinsAtOnceOverWorkStillRunning) {
    auto [sender, receiver] = make_cancel_signal();
    struct Seen {
        std::atomic<bool> running{false};
        std::atomic<bool> asked_to_stop{false};
    };
    auto seen = std::make_shared<Seen>();
    std::promise<void> release;
    auto released = release.get_future().share();
    auto answer = start(receiver, [seen, released](std::stop_token stop) {
        seen->running = true;
        released.wait();  // held until the test has seen the answer
        seen->asked_to_stop = stop.stop_requested();
        return 7;
    });
    ASSERT_TRUE(testing::wait_until([&] { return seen->running.load(); }));
    const auto cancelled_at = std::chrono::steady_clock::now();
    sender.send();
    const bool answered = answer.wait_for(10s) == std::future_status::ready;
    const auto answered_at = std::chrono::steady_clock::now();
    release.set_value();
    ASSERT_TRUE(answered) << "the answer waited for the work";
    EXPECT_LT(answered_at - cancelled_at, 250ms);
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(testing::wait_until([&] { return seen->asked_to_stop.load(); }));
}

}  // namespace
}  // namespace velmora
