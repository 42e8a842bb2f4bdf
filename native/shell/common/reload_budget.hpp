// How often a page whose web process ended is loaded again: at most `limit` times within any
// `period`, so that a page that keeps ending (a crash at start, memory that runs out at once) is
// not reloaded for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

namespace shell {

class ReloadBudget {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ReloadBudget(Clock now = &std::chrono::steady_clock::now, std::size_t limit = 3,
                          std::chrono::steady_clock::duration period = std::chrono::minutes(1));

    // Counts a reload and gives true while one is left; false once `limit` reloads happened
    // within the last period (a refused one is not counted).
    [[nodiscard]] bool spend();

  private:
    Clock now_;
    std::size_t limit_;
    std::chrono::steady_clock::duration period_;
    std::deque<std::chrono::steady_clock::time_point> spent_;
};

}  // namespace shell
