// Waits for a state that another thread or process brings about, with a bound: the test goes on
// the moment the state holds, and a state that never comes fails the test instead of hanging it.
// The short pause between looks only paces the polling; it decides nothing.
#pragma once

#include <chrono>
#include <thread>

namespace velmora::testing {

// True once `holds()` is true; false when `limit` passed first (`holds()` is asked a last time
// then, so a state reached at the very end still counts).
template <class Predicate>
bool wait_until(Predicate&& holds, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace velmora::testing
