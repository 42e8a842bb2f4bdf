#include "reload_budget.hpp"

#include <utility>

namespace shell {

ReloadBudget::ReloadBudget(Clock now, std::size_t limit, std::chrono::steady_clock::duration period)
    : now_(std::move(now)), limit_(limit), period_(period) {}

bool ReloadBudget::spend() {
    const auto now = now_();
    while (!spent_.empty() && now - spent_.front() >= period_) spent_.pop_front();
    if (spent_.size() >= limit_) return false;
    spent_.push_back(now);
    return true;
}

}  // namespace shell
