#include "page_scripts.hpp"

#include <utility>

namespace shell {
namespace {

bool same_page(const PageScript& a, const PageScript& b) {
    return a.generation == b.generation && !a.target.owner_before(b.target) &&
           !b.target.owner_before(a.target);
}

}  // namespace

void deliver(const PageScript& script) {
    auto target = script.target.lock();
    if (target && target->page_generation() == script.generation) target->evaluate(script.script);
}

bool PageScriptQueue::push(PageScript script) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(script));
    const bool first = !posted_;
    posted_ = true;
    return first;
}

void PageScriptQueue::deliver_all() {
    std::vector<PageScript> scripts;
    {
        std::lock_guard lock(mutex_);
        scripts.swap(queued_);
        posted_ = false;
    }
    for (std::size_t first = 0; first < scripts.size();) {
        PageScript batch{scripts[first].target, scripts[first].generation, {}};
        std::size_t next = first;
        for (; next < scripts.size() && same_page(scripts[next], scripts[first]); ++next) {
            batch.script += "try{" + scripts[next].script + "}catch(e){console.error(e)}\n";
        }
        deliver(batch);
        first = next;
    }
}

}  // namespace shell
