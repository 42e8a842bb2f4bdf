#include "osascript.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_tools.h"
#include "macos.h"
#include "shortcut.h"
#include "store_test_env.h"

namespace velmora {
namespace {

using testing::FakeTools;
using testing::ScopedEnv;
using testing::TempDir;

TEST(ProbeOutputTest, EdgeCases) {
    struct Case {
        std::string_view output;
        FrontmostSelection expected;
    };
    const Case cases[] = {
        {"Notes|||412|||Hello world", {"Notes", "Hello world", 412}},
        {"Notes|||412|||", {"Notes", "", 412}},
        {"Notes||||||", {"Notes", "", std::nullopt}},
        {"|||412|||Hello", {"", "Hello", 412}},  // the name is asked for again
        {"Notes", {"Notes", "", std::nullopt}},
        {"|||", {"|||", "", std::nullopt}},
        {"", {"", "", std::nullopt}},
        {"Notes|||abc|||x", {"Notes", "x", std::nullopt}},
        {"Notes|||+42|||x", {"Notes", "x", 42}},
        {"Notes|||4294967295|||x", {"Notes", "x", 4294967295u}},
        {"Notes|||4294967296|||x", {"Notes", "x", std::nullopt}},
        {"Notes|||412", {"Notes", "", 412}},
        {"  Notes|||412|||  two\nlines|||and bars\n\n", {"Notes", "  two\nlines|||and bars", 412}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output));
        EXPECT_EQ(parse_probe_output(c.output), c.expected);
    }
}

TEST(ProbeOutputTest, ProcessIdIsDigitsWithAnOptionalPlus) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> pid;
    };
    const Case cases[] = {{"412", 412},
                          {"+42", 42},
                          {"0", 0},
                          {"", std::nullopt},
                          {"+", std::nullopt},
                          {"-1", std::nullopt},
                          {" 4", std::nullopt},
                          {"4 ", std::nullopt},
                          {"++4", std::nullopt},
                          {"1e3", std::nullopt},
                          {"4294967296", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_process_id(c.text), c.pid) << c.text;
}

TEST(ScriptTextTest, ProbeScriptIsTheTwentyOneLinesBetweenLineFeeds) {
    const std::array<std::pair<int, std::string_view>, 21> lines = {{
        {0, R"(set appName to "")"},
        {0, R"(set appPid to "")"},
        {0, R"(set selectedText to "")"},
        {0, R"(tell application "System Events")"},
        {4, "set frontApp to first application process whose frontmost is true"},
        {4, "set appName to name of frontApp"},
        {4, "try"},
        {8, "set appPid to (unix id of frontApp) as string"},
        {4, "on error"},
        {8, R"(set appPid to "")"},
        {4, "end try"},
        {4, "try"},
        {8,
         R"(set selectedText to value of attribute "AXSelectedText" of focused UI element of frontApp)"},
        {8, "if selectedText is missing value then"},
        {12, R"(set selectedText to "")"},
        {8, "end if"},
        {4, "on error"},
        {8, R"(set selectedText to "")"},
        {4, "end try"},
        {0, "end tell"},
        {0, R"(return appName & "|||" & appPid & "|||" & selectedText)"},
    }};
    std::string expected = "\n";
    for (const auto& [indent, text] : lines) {
        expected += std::string(static_cast<std::size_t>(indent), ' ') + std::string(text) + "\n";
    }
    EXPECT_EQ(kProbeScript, expected);
    EXPECT_EQ(
        kFrontmostAppNameScript,
        R"(tell application "System Events" to return name of first application process whose frontmost is true)");
    EXPECT_EQ(kCopyScript,
              R"(tell application "System Events" to keystroke "c" using command down)");
    EXPECT_EQ(kPasteScript,
              R"(tell application "System Events" to keystroke "v" using command down)");
    EXPECT_EQ(kSwitchAppScript,
              R"(tell application "System Events" to keystroke tab using command down)");
}

TEST(ScriptTextTest, ActivationEscapesBackslashAndDoubleQuoteOnly) {
    EXPECT_EQ(activation_script(R"(My "Best" \ App ü)"),
              "tell application \"System Events\"\n"
              "    set frontmost of application process \"My \\\"Best\\\" \\\\ App ü\" to true\n"
              "end tell");
    EXPECT_EQ(applescript_string_literal(""), "\"\"");
}

class OsascriptTest : public ::testing::Test {
  protected:
    OsascriptTest() : tools_(dir_.path() / "bin"), path_("PATH", tools_.bin().string()) {}
    TempDir dir_;
    FakeTools tools_;
    ScopedEnv path_;
    OsascriptService service_;
};

TEST_F(OsascriptTest, RunsOsascriptWithDashEAndTheScriptAndReadsItsOutput) {
    tools_.add("osascript", R"(printf 'Notes|||412|||caf\303\251 \377'; echo ignored >&2; exit 1)");
    auto probe = service_.frontmost_app_and_selection();
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe, (FrontmostSelection{"Notes", "caf\xC3\xA9 \xEF\xBF\xBD", 412}));
    EXPECT_EQ(tools_.calls("osascript"),
              (std::vector<std::vector<std::string>>{{"-e", std::string(kProbeScript)}}));
}

TEST_F(OsascriptTest, EachOperationRunsItsScriptAndIgnoresHowItEnds) {
    tools_.add("osascript", R"(echo refused >&2; exit 1)");
    EXPECT_TRUE(service_.copy());
    EXPECT_TRUE(service_.paste());
    EXPECT_TRUE(service_.switch_to_previous_app());
    EXPECT_TRUE(service_.activate_app(R"(My "Best" App)"));
    EXPECT_EQ(service_.frontmost_app_name(), "");
    EXPECT_EQ(tools_.calls("osascript"), (std::vector<std::vector<std::string>>{
                                             {"-e", std::string(kCopyScript)},
                                             {"-e", std::string(kPasteScript)},
                                             {"-e", std::string(kSwitchAppScript)},
                                             {"-e", activation_script(R"(My "Best" App)")},
                                             {"-e", std::string(kFrontmostAppNameScript)},
                                         }));
}

TEST_F(OsascriptTest, TheKeysSentAreCommandCAndCommandVAndAskNothing) {
    // A show-app binding of Command+C is the one the capture lifts here.
    const shell::Hotkey command_c{shell::Modifiers(shell::Modifier::super), "KeyC"};
    EXPECT_EQ(service_.copy_chord(), command_c);
    EXPECT_EQ(service_.paste_chord(),
              (shell::Hotkey{shell::Modifiers(shell::Modifier::super), "KeyV"}));
    EXPECT_TRUE(resolve_binding({{"Cmd"}, "KeyC", std::nullopt})->is_cmd_c);
    EXPECT_EQ(resolve_binding({{"Cmd"}, "KeyC", std::nullopt})->shortcut, command_c);
    EXPECT_TRUE(tools_.calls("osascript").empty());
}

TEST_F(OsascriptTest, MissingToolMakesTheScriptsGiveEmptyValues) {
    EXPECT_FALSE(service_.copy());
    EXPECT_FALSE(service_.activate_app("Notes"));
    EXPECT_EQ(get_frontmost_app_name(service_), "");
    EXPECT_EQ(get_frontmost_app_and_selection(service_),
              (FrontmostSelection{"", "", std::nullopt}));
}

TEST_F(OsascriptTest, EmptyNamePartIsAskedForWithTheNameScript) {
    // The probe prints no name; the name script prints one with blanks around it.
    tools_.add(
        "osascript",
        R"(case "$2" in *AXSelectedText*) printf '|||412|||Hello\n';; *) printf '  Notes \n';; esac)");
    EXPECT_EQ(get_frontmost_app_and_selection(service_),
              (FrontmostSelection{"Notes", "Hello", 412}));
    auto calls = tools_.calls("osascript");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-e", std::string(kFrontmostAppNameScript)}));
}

}  // namespace
}  // namespace velmora
