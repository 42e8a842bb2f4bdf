// Scripts for a window's page (answers to its calls, events) and the rule that keeps them to the
// page they were meant for: a view that loads its page afresh (after its web process ended) holds
// a new page generation, and a script addressed to an earlier one is dropped. The new page counts
// its call ids from 1 again, so an answer meant for the page that is gone would otherwise settle
// one of its successor's calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace shell {

// A view that runs scripts in its page (main thread).
class PageTarget {
  public:
    virtual ~PageTarget() = default;
    // Changes whenever the view holds a new page; readable from any thread.
    virtual std::uint64_t page_generation() const = 0;
    virtual void evaluate(const std::string& script) = 0;
};

struct PageScript {
    std::weak_ptr<PageTarget> target;
    std::uint64_t generation = 0;  // of the page it is meant for
    std::string script;
};

// Main thread: runs the script when its target still holds the page it was meant for.
void deliver(const PageScript& script);

// Scripts from other threads waiting for one main-loop task to deliver them.
class PageScriptQueue {
  public:
    // Any thread. True for the first script since the last delivery: the caller then posts one
    // main-loop task that calls deliver_all.
    [[nodiscard]] bool push(PageScript script);
    // Main thread: delivers every queued script. Consecutive ones for the same page go as one
    // evaluation (one instead of one per answer keeps the main loop and the page free for what
    // comes next), each in a try of its own so that one that throws does not keep the others
    // back.
    void deliver_all();

  private:
    std::mutex mutex_;
    std::vector<PageScript> queued_;
    bool posted_ = false;
};

}  // namespace shell
