// Waits for an operation that answers through a callback: the test's thread blocks until the
// callback has run (on whichever thread) and gives the value it was called with. Every wait is
// bounded: an answer that never comes fails the test at the line that waited, naming what it
// waited for, instead of hanging the test until something outside ends it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::testing {

// Long enough for a loopback exchange on a loaded two-core machine under the sanitizers.
inline constexpr std::chrono::milliseconds answer_limit = std::chrono::seconds(10);

// Ends the test body once a wait has failed it: there is no value to go on with.
struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value of `future` once it is ready. When `limit` passes first, the test fails at the
// caller's line with "<what> gave no answer within N ms" (recorded at once, so it is in the output
// even if what is left behind keeps the test from ending) and the wait throws NoAnswer.
template <class T>
T value_within(std::future<T>& future, std::string_view what,
               std::chrono::milliseconds limit = answer_limit,
               std::source_location where = std::source_location::current()) {
    if (future.wait_for(limit) != std::future_status::ready) {
        const std::string message =
            std::string(what) + " gave no answer within " + std::to_string(limit.count()) + " ms";
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
        throw NoAnswer(message);
    }
    return future.get();
}

// `start` is called with the completion to hand to the operation. The completion may still be
// called after a wait that gave up: it holds nothing of the waiting frame.
template <class T, class Start>
T await_result(std::string_view what, Start&& start, std::chrono::milliseconds limit = answer_limit,
               std::source_location where = std::source_location::current()) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    std::forward<Start>(start)([promise](T value) { promise->set_value(std::move(value)); });
    return value_within(future, what, limit, where);
}

}  // namespace velmora::testing
