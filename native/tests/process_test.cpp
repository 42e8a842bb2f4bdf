#include "support/process.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fake_tools.h"
#include "store_test_env.h"
#include "support/utf8.h"
#include "wait_until.h"

namespace velmora {
namespace {

using testing::FakeTools;
using testing::ScopedEnv;
using testing::TempDir;
using testing::wait_until;

TEST(ProcessTest, RunsThroughPathWithArgumentsUntouchedByAnyShell) {
    TempDir dir;
    FakeTools tools(dir.path() / "bin");
    tools.add("echoer", R"(printf '%s|' "$@"; echo oops >&2; exit 3)");
    ScopedEnv path("PATH", tools.bin().string());

    const std::array<std::string, 3> args = {"a b", "$(touch x)", "\"q\\"};
    auto outcome = run_child("echoer", args, ChildStreams::capture_output);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "a b|$(touch x)|\"q\\|");
    EXPECT_EQ(outcome->exit_status, 3);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_EQ(tools.calls("echoer"),
              (std::vector<std::vector<std::string>>{{args.begin(), args.end()}}));
}

TEST(ProcessTest, AProgramThatCannotStartIsAnErrorText) {
    TempDir dir;
    ScopedEnv path("PATH", dir.path().string());
    auto outcome = run_child("no-such-tool", {}, ChildStreams::inherit);
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(outcome.error().empty());
    EXPECT_FALSE(start_child("no-such-tool", {}));
}

TEST(ProcessTest, StartedChildIsNotWaitedFor) {
    TempDir dir;
    FakeTools tools(dir.path() / "bin");
    tools.add("slow", "/bin/sleep 5");
    ScopedEnv path("PATH", tools.bin().string());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_child("slow", {}));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    // It runs on its own; and the directory goes only once the child has read its script.
    EXPECT_TRUE(wait_until([&] { return !tools.calls("slow").empty(); }));
}

TEST(Utf8Test, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
}

}  // namespace
}  // namespace velmora
