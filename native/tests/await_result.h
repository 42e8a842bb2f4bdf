// Waits for an operation that answers through a callback: the test's thread blocks until the
// callback has run (on whichever thread) and gives the value it was called with.
#pragma once

#include <future>
#include <utility>

namespace velmora::testing {

// `start` is called with the completion to hand to the operation.
template <class T, class Start>
T await_result(Start&& start) {
    std::promise<T> promise;
    auto future = promise.get_future();
    std::forward<Start>(start)([&promise](T value) { promise.set_value(std::move(value)); });
    return future.get();
}

}  // namespace velmora::testing
