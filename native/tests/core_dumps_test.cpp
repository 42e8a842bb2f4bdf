// A process that has turned its dumps off leaves no core when it crashes, even with core dumps
// allowed; a process that has not, under the same limit and in the same directory, does.
#include "lib/core_dumps.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "store_test_env.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct Crash {
    bool aborted = false;
    bool dumped = false;  // the kernel says it wrote a core
    bool core_file = false;
};

// Crashes a child with SIGABRT in `dir`, with its core size limit as high as it may go, after it
// has turned its dumps off when `forbid` says so.
Crash crash_in(const fs::path& dir, bool forbid) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(2);
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_CORE, &limit) != 0) ::_exit(3);
        if (forbid && !forbid_core_dumps()) ::_exit(4);
        std::abort();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Crash crash;
    crash.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    crash.dumped = WIFSIGNALED(status) && WCOREDUMP(status);
    for (const auto& entry : fs::directory_iterator(dir)) {
        crash.core_file = crash.core_file || entry.path().filename().string().starts_with("core");
        fs::remove(entry.path());
    }
    return crash;
}

TEST(CoreDumps, ACrashAfterForbiddingThemLeavesNoCore) {
    testing::TempDir dir;
    const Crash allowed = crash_in(dir.path(), false);
    ASSERT_TRUE(allowed.aborted);
    if (!allowed.dumped) GTEST_SKIP() << "this system writes no core even when a process allows it";

    const Crash forbidden = crash_in(dir.path(), true);
    EXPECT_TRUE(forbidden.aborted);
    EXPECT_FALSE(forbidden.dumped);
    EXPECT_FALSE(forbidden.core_file);
}

}  // namespace
}  // namespace velmora
