// What reaches a window's page: scripts kept to the page generation they were meant for (a page
// loaded afresh after its web process ended gets nothing of its predecessor's), batched per page,
// and the budget of reloads within a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "page_scripts.hpp"
#include "reload_budget.hpp"

namespace {

using namespace std::chrono_literals;
using shell::PageScript;
using shell::PageScriptQueue;

class RecordingPage : public shell::PageTarget {
  public:
    std::uint64_t page_generation() const override { return generation; }
    void evaluate(const std::string& script) override { evaluated.push_back(script); }

    std::uint64_t generation = 1;
    std::vector<std::string> evaluated;
};

std::string batch(std::initializer_list<const char*> scripts) {
    std::string text;
    for (const char* script : scripts)
        text += "try{" + std::string(script) + "}catch(e){console.error(e)}\n";
    return text;
}

TEST(PageScripts, AScriptForAPageThatIsGoneIsDropped) {
    auto page = std::make_shared<RecordingPage>();
    shell::deliver({page, 1, "a()"});
    page->generation = 2;  // reloaded
    shell::deliver({page, 1, "stale()"});
    shell::deliver({page, 2, "b()"});
    std::weak_ptr<RecordingPage> gone;
    {
        auto closed = std::make_shared<RecordingPage>();
        gone = closed;
        shell::deliver({closed, 1, "c()"});
    }
    shell::deliver({gone, 1, "d()"});  // a window that no longer exists
    EXPECT_EQ(page->evaluated, (std::vector<std::string>{"a()", "b()"}));
}

TEST(PageScripts, QueuedScriptsGoAsOneEvaluationPerPageAndOnlyToThePageTheyWereFor) {
    auto main = std::make_shared<RecordingPage>();
    auto other = std::make_shared<RecordingPage>();
    PageScriptQueue queue;
    EXPECT_TRUE(queue.push({main, 1, "stale1()"}));
    EXPECT_FALSE(queue.push({main, 1, "stale2()"})) << "one delivery task is enough";
    // The page's web process ended and the view loaded it again before the task ran.
    main->generation = 2;
    EXPECT_FALSE(queue.push({main, 2, "fresh1()"}));
    EXPECT_FALSE(queue.push({main, 2, "fresh2()"}));
    EXPECT_FALSE(queue.push({other, 1, "other()"}));
    EXPECT_FALSE(queue.push({main, 2, "fresh3()"}));
    queue.deliver_all();
    EXPECT_EQ(main->evaluated,
              (std::vector<std::string>{batch({"fresh1()", "fresh2()"}), batch({"fresh3()"})}));
    EXPECT_EQ(other->evaluated, (std::vector<std::string>{batch({"other()"})}));

    // After a delivery the next script asks for a task again.
    EXPECT_TRUE(queue.push({main, 2, "later()"}));
    queue.deliver_all();
    EXPECT_EQ(main->evaluated.back(), batch({"later()"}));
}

TEST(ReloadBudget, ThreeReloadsWithinAnyMinute) {
    auto now = std::chrono::steady_clock::time_point{};
    shell::ReloadBudget budget([&] { return now; });
    struct Step {
        std::chrono::seconds at;
        bool allowed;
    };
    const std::vector<Step> steps = {
        {0s, true},   {10s, true},  {20s, true},  {30s, false},  // a fourth within the minute
        {59s, false},               // not counted, so it does not push the window on
        {60s, true},                // the first has aged out
        {61s, false}, {70s, true},  // the second aged out
        {200s, true}, {201s, true}, {202s, true}, {203s, false},
    };
    for (const Step& step : steps) {
        now = std::chrono::steady_clock::time_point{} + step.at;
        EXPECT_EQ(budget.spend(), step.allowed) << "at " << step.at.count() << " s";
    }
}

}  // namespace
