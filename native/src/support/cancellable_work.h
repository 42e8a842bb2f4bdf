// Work too long for the thread that hands it over (the HTTP loop's, whose every exchange would
// wait behind it), done on a thread of its own and raced against a cancel signal: a signal that
// completes first answers at once, whatever the work is doing then, and the work is asked to
// stop through its stop token; its result, if it still comes, is dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "support/cancel_signal.h"

namespace velmora {

namespace detail {
// `work` runs on a thread of its own; `done` runs once, with whether the work won the race.
void race_work_against_cancel(CancelReceiver cancel,
                              std::move_only_function<void(std::stop_token)> work,
                              std::move_only_function<void(bool work_won)> done);
}  // namespace detail

// `done` gets the work's result, or no value when the cancel signal won. `work` must not throw. It
// runs on the work's thread or, for a cancel, on the thread that watches the signal, and must not
// wait. When the work has ended and the signal has completed, which one is looked at first is
// chosen at random with equal odds. After abandon_cancellable_work, `done` never runs.
template <class T>
void run_unless_cancelled(CancelReceiver cancel, std::move_only_function<T(std::stop_token)> work,
                          std::move_only_function<void(std::optional<T>)> done) {
    auto result = std::make_shared<std::optional<T>>();
    detail::race_work_against_cancel(
        std::move(cancel),
        [result, work = std::move(work)](std::stop_token stop) mutable {
            result->emplace(work(std::move(stop)));
        },
        [result, done = std::move(done)](bool work_won) mutable {
            done(work_won ? std::move(*result) : std::optional<T>());
        });
}

// At the end of the process: no `done` runs any more, and the ones running have returned.
void abandon_cancellable_work();

}  // namespace velmora
