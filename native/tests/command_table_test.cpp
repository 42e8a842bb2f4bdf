// The dispatcher: which names it recognises, how arguments and shared state reach a command,
// and how results and errors reach the page.
#include "lib/command_table.h"

#include <gtest/gtest.h>

#include <ranges>

#include "commands_test_env.h"
#include "loopback_server.h"

namespace velmora {
namespace {

using nlohmann::json;
using testing::CommandTest;
using testing::RawServer;

TEST(CommandTable, NamesAllTwentyTwoCommands) {
    const std::vector<std::string_view> expected = {"improve_text",
                                                    "translate_text",
                                                    "rephrase_text",
                                                    "fix_spelling_text",
                                                    "cancel_current_request",
                                                    "get_ai_metadata",
                                                    "insert_log",
                                                    "get_logs",
                                                    "delete_log",
                                                    "clear_logs",
                                                    "get_setting",
                                                    "update_setting",
                                                    "set_launch_at_login",
                                                    "hide_window",
                                                    "set_window_mode",
                                                    "paste_to_app",
                                                    "open_external_url",
                                                    "get_latest_version",
                                                    "update_show_app_shortcut",
                                                    "pause_show_app_shortcut",
                                                    "resume_show_app_shortcut",
                                                    "track_analytics_event"};
    std::vector<std::string_view> names;
    for (const auto& entry : command_table()) names.push_back(entry.name);
    EXPECT_EQ(names, expected);
    for (const auto name : expected) EXPECT_NE(find_command(name), nullptr) << name;
}

// Only what reads memory alone may run on the thread that receives the page's message; every
// command that reads the store or the network waits its turn on the command pool.
TEST(CommandTable, OnlyTheCancelIsServedWhereTheMessageArrives) {
    CommandDispatcher dispatcher;
    for (const auto& entry : command_table()) {
        EXPECT_EQ(dispatcher.is_instant(entry.name), entry.name == "cancel_current_request")
            << entry.name;
    }
    EXPECT_FALSE(dispatcher.is_instant("cancel_current_requesT"));
}

TEST_F(CommandTest, UnknownNamesAreRejectedAsNotFound) {
    for (const char* name : {"Get_logs", "get_log", "get_logsx", "abcdefg",
                             "update_show_app_shortcutx", "", "improve_Text"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
        const auto outcome = invoke(name);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, shell::unknown_command_message(name));
    }
}

TEST_F(CommandTest, IllTypedOrMissingArgumentsRejectTheCallBeforeTheBodyRuns) {
    RawServer server([](const std::string&) { return std::string("unused"); });
    select("openai", server.url("/v1/chat/completions"));
    struct Case {
        const char* command;
        json args;
        const char* key;
    };
    const Case cases[] = {
        {"improve_text", json::object(), "text"},
        {"improve_text", {{"text", 5}}, "text"},
        {"improve_text", {{"text", nullptr}}, "text"},
        {"get_logs", json::object(), "limit"},
        {"get_logs", {{"limit", 10.5}}, "limit"},
        {"get_logs", {{"limit", 10.0}}, "limit"},
        {"get_logs", {{"limit", 9223372036854775808ull}}, "limit"},
        {"get_logs", {{"limit", 1}, {"sortField", 3}}, "sortField"},
        {"delete_log", {{"id", "1"}}, "id"},
        {"insert_log",
         {{"request", "r"}, {"response", "a"}, {"tokens", "12"}, {"time", "1s"}, {"accion", "x"}},
         "tokens"},
        {"update_setting", {{"key", "k"}}, "value"},
        {"track_analytics_event", {{"eventName", 1}}, "eventName"},
    };
    for (const auto& c : cases) {
        const auto outcome = invoke(c.command, c.args);
        ASSERT_FALSE(outcome.ok) << c.command << " " << c.args;
        ASSERT_TRUE(outcome.value.is_string());
        const auto message = outcome.value.get<std::string>();
        EXPECT_NE(message.find(c.command), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("`") + c.key + "`"), std::string::npos) << message;
    }
    EXPECT_TRUE(server.requests().empty()) << "no request may be sent for a rejected call";
    EXPECT_EQ(db_->get_logs(-1, LogSortField::created_at, true)->size(), 0u);
}

TEST_F(CommandTest, IntegersAcceptTheWholeSigned64BitRange) {
    for (const json& limit :
         {json(-1), json(0), json(9223372036854775807ll), json(-9223372036854775807ll - 1)}) {
        const auto outcome = invoke("get_logs", {{"limit", limit}});
        EXPECT_TRUE(outcome.ok) << limit << " " << outcome.value;
    }
}

TEST_F(CommandTest, MissingSharedStateIsNamedInTheRejection) {
    const auto bare = shell::fake::FakeApp::create();
    const auto outcome = bare->invoke(dispatcher_, "get_setting", {{"key", "theme"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "state not managed for field `db` on command `get_setting`");
    const auto cancel = bare->invoke(dispatcher_, "cancel_current_request");
    EXPECT_EQ(cancel.value,
              "state not managed for field `cancellationState` on command "
              "`cancel_current_request`");
    const auto insert = bare->invoke(dispatcher_, "insert_log",
                                     {{"request", "r"},
                                      {"response", "a"},
                                      {"tokens", 1},
                                      {"time", "1s"},
                                      {"accion", "improve"}});
    EXPECT_EQ(insert.value, "state not managed for field `db` on command `insert_log`");
}

TEST_F(CommandTest, ErrorsReachThePageAsPlainStrings) {
    ASSERT_TRUE(db_->update_setting("model_selected", "claude"));
    ASSERT_TRUE(db_->update_setting("claude", "{"));
    const auto outcome = invoke("get_ai_metadata");
    ASSERT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.value.is_string());
    EXPECT_TRUE(
        outcome.value.get<std::string>().starts_with("Failed to parse claude provider config: "));
}

}  // namespace
}  // namespace velmora
