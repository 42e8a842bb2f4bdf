// The command bodies through the dispatcher: AI actions with their prompts and cancellation,
// metadata, history, settings and the version check.
#include "commands.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <span>
#include <thread>
#include <vector>

#include "await_result.h"
#include "commands_test_env.h"
#include "config.h"
#include "loopback_server.h"

namespace velmora {
namespace {

using nlohmann::json;
using testing::closed_port;
using testing::CommandTest;
using testing::http_response;
using testing::LoopbackServer;
using testing::RawServer;

// A chat-completions server that echoes nothing and records every prompt it is sent.
class ActionTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        select("openai", server_.url("/v1/chat/completions"));
    }

    // The prompt of the last request.
    std::string last_prompt() const {
        const auto requests = server_.requests();
        if (requests.empty()) return "<no request>";
        return json::parse(requests.back().body)["messages"][0]["content"].get<std::string>();
    }

    LoopbackServer server_{[](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"choices":[{"message":{"content":"Done."}}],)"
            R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})",
            "application/json");
    }};
};

TEST_F(ActionTest, AnActionAnswersWithTheResultInDeclaredOrder) {
    const auto outcome = invoke("improve_text", {{"text", "helo wrld"}});
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value.dump(),
              R"({"text":"Done.","total_tokens":5,"prompt_tokens":3,"response_tokens":2})");
}

TEST_F(ActionTest, EachActionUsesItsBuiltInPromptAndLabel) {
    struct Case {
        const char* command;
        const char* action;
        const char* label;
    };
    const Case cases[] = {{"improve_text", "improve", "Text to improve"},
                          {"translate_text", "translate", "Text to translate"},
                          {"rephrase_text", "rephrase", "Text to rephrase"},
                          {"fix_spelling_text", "fix_spelling", "Text to check"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(invoke(c.command, {{"text", " my text "}}).ok) << c.command;
        EXPECT_EQ(last_prompt(),
                  std::string(*default_prompt(c.action)) + "\n\n" + c.label + ":\n my text ")
            << c.command;
    }
}

TEST_F(ActionTest, TheStoredPromptIsUsedUnlessItIsBlank) {
    struct Case {
        const char* stored;
        const char* text;
        std::string prompt;
    };
    const Case cases[] = {
        {" \n\n ", "t", std::string(*default_prompt("rephrase")) + "\n\nText to rephrase:\nt"},
        {"Mine\n", "t", "Mine\n\n\nText to rephrase:\nt"},
        {"Say {{text}} twice: {{text}}", "{{text}}", "Say {{text}} twice: {{text}}"},
        {"Reword.", "", "Reword.\n\nText to rephrase:\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db_->update_setting("prompt_rephrase", c.stored));
        ASSERT_TRUE(invoke("rephrase_text", {{"text", c.text}}).ok);
        EXPECT_EQ(last_prompt(), c.prompt) << c.stored;
    }
}

TEST_F(ActionTest, ResolvePromptFallsBackWhenTheSettingHasNoRow) {
    EXPECT_EQ(resolve_prompt(*db_, "prompt_that_was_never_seeded", "Built-in.", "L", "x"),
              "Built-in.\n\nL:\nx");
}

TEST_F(ActionTest, AProviderFailureRejectsWithItsText) {
    select("openai", server_.url("/v1/chat/completions"), "", "m");
    const auto outcome = invoke("translate_text", {{"text", "hola"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "OpenAI API key is not configured.");
}

TEST_F(CommandTest, CancelCurrentRequestCancelsTheActionInFlight) {
    RawServer silent([](const std::string&) { return std::string(); });
    select("openai", silent.url("/v1/chat/completions"));
    EXPECT_EQ(invoke("cancel_current_request").value, false);

    auto pending = std::async(std::launch::async, [&] {
        return invoke("improve_text", {{"text", "slow"}});
    });
    ASSERT_TRUE(silent.wait_for_requests(1));
    const auto cancelled_at = std::chrono::steady_clock::now();
    const auto cancel = invoke("cancel_current_request");
    const auto first = testing::value_within(pending, "The cancelled action");
    const auto ended_at = std::chrono::steady_clock::now();

    ASSERT_TRUE(cancel.ok);
    EXPECT_EQ(cancel.value, true);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.value, "REQUEST_CANCELLED");
    EXPECT_LT(ended_at - cancelled_at, std::chrono::milliseconds(250));
    EXPECT_EQ(invoke("cancel_current_request").value, false);
}

TEST_F(CommandTest, ASecondActionCancelsTheFirst) {
    std::atomic<int> seen{0};
    RawServer server([&](const std::string&) {
        if (++seen == 1) return std::string();  // the first request never gets an answer
        return http_response(200, "OK", "application/json",
                             R"({"choices":[{"message":{"content":"second"}}]})");
    });
    select("openai", server.url("/v1/chat/completions"));

    auto first = std::async(std::launch::async, [&] {
        return invoke("improve_text", {{"text", "one"}});
    });
    ASSERT_TRUE(server.wait_for_requests(1));
    const auto second = invoke("translate_text", {{"text", "two"}});
    const auto first_outcome = testing::value_within(first, "The first action");

    EXPECT_FALSE(first_outcome.ok);
    EXPECT_EQ(first_outcome.value, "REQUEST_CANCELLED");
    ASSERT_TRUE(second.ok) << second.value;
    EXPECT_EQ(second.value["text"], "second");
    EXPECT_EQ(invoke("cancel_current_request").value, false) << "the second one finished";
}

// Six calls the shell received one after the other, their tasks started at once on six threads
// as the shell's pool starts them: the one sent last is answered, whichever task comes first.
TEST_F(CommandTest, TheActionSentLastIsAnsweredWhicheverTaskStartsFirst) {
    constexpr int kCalls = 6;
    LoopbackServer server([](const httplib::Request& request, httplib::Response& response) {
        // The answer names its call: the prompt's last line.
        const auto prompt = json::parse(request.body)["messages"][0]["content"].get<std::string>();
        const json message = {{"content", prompt.substr(prompt.rfind('\n') + 1)}};
        response.set_content(json{{"choices", {{{"message", message}}}}}.dump(),
                             "application/json");
    });
    select("openai", server.url("/v1/chat/completions"));
    std::uint64_t arrival = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::promise<shell::CommandOutcome>> answers(kCalls);
        std::latch start_together(kCalls);
        std::vector<std::thread> tasks;
        for (int n = 0; n < kCalls; ++n) {
            shell::Invocation call{
                "improve_text", {{"text", "action " + std::to_string(n)}}, ++arrival};
            tasks.emplace_back([&, n, call = std::move(call)] {
                const shell::Reply reply("improve_text", [&answers, n](shell::CommandOutcome o) {
                    answers[n].set_value(std::move(o));
                });
                start_together.arrive_and_wait();
                EXPECT_TRUE(dispatcher_.dispatch(*app_, call, reply));
            });
        }
        for (auto& task : tasks) task.join();
        std::vector<shell::CommandOutcome> outcomes;
        for (auto& answer : answers) {
            auto outcome = answer.get_future();
            ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            outcomes.push_back(outcome.get());
        }
        ASSERT_TRUE(outcomes.back().ok) << "round " << round << ": " << outcomes.back().value;
        EXPECT_EQ(outcomes.back().value["text"], "action 5") << "round " << round;
        for (const auto& earlier : std::span(outcomes).first(kCalls - 1)) {
            EXPECT_TRUE(earlier.ok || earlier.value == "REQUEST_CANCELLED") << earlier.value;
        }
    }
    EXPECT_EQ(invoke("cancel_current_request").value, false) << "the last one finished";
}

TEST_F(CommandTest, AiMetadataNamesTheActiveProviderOnly) {
    ASSERT_TRUE(db_->update_setting("model_selected", "mistral"));
    ASSERT_TRUE(db_->update_setting(
        "gemini", R"({"api_url":"https://g/v1beta","api_key":"SECRET","model":""})"));
    const auto outcome = invoke("get_ai_metadata");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value.dump(), R"({"provider_id":"gemini","provider":"Gemini","model":""})");

    select("lmstudio", "http://127.0.0.1:1234/v1/chat/completions", "", "local");
    EXPECT_EQ(invoke("get_ai_metadata").value.dump(),
              R"({"provider_id":"lmstudio","provider":"LM Studio","model":"local"})");
}

json log_args(const char* request, std::int64_t tokens, const char* time, const char* accion) {
    return {{"request", request},
            {"response", std::string("answer to ") + request},
            {"tokens", tokens},
            {"time", time},
            {"accion", accion}};
}

TEST_F(CommandTest, InsertLogRecordsTheActiveProviderAndGetLogsSorts) {
    select("claude", "https://c/v1/messages", "k", "claude-x");
    ASSERT_TRUE(invoke("insert_log", log_args("a", 30, "10s", "improve")).ok);
    select("openai", "https://o/v1/chat/completions", "k", "gpt-x");
    ASSERT_TRUE(invoke("insert_log", log_args("b", 10, "9s", "translate")).ok);
    const auto inserted = invoke("insert_log", log_args("c", 20, "<1s", "rephrase"));
    ASSERT_TRUE(inserted.ok);
    EXPECT_TRUE(inserted.value.is_null());

    const auto all = invoke("get_logs", {{"limit", 10}});
    ASSERT_TRUE(all.ok) << all.value;
    ASSERT_EQ(all.value.size(), 3u);
    const auto& newest = all.value[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : newest.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "ai_provider", "model", "request",
                                              "response", "tokens", "time", "accion"}));
    EXPECT_EQ(newest["ai_provider"], "OpenAI");
    EXPECT_EQ(newest["model"], "gpt-x");
    EXPECT_EQ(newest["request"], "c");
    EXPECT_EQ(all.value[2]["ai_provider"], "Claude");

    const auto requests = [&](json args) {
        args["limit"] = 10;
        std::string order;
        for (const auto& row : invoke("get_logs", args).value) order += row["request"];
        return order;
    };
    EXPECT_EQ(requests({{"sortField", "tokens"}, {"sortDirection", "asc"}}), "bca");
    EXPECT_EQ(requests({{"sortField", "tokens"}, {"sortDirection", "ASC"}}), "acb");
    EXPECT_EQ(requests({{"sortField", "tokens"}, {"sortDirection", nullptr}}), "acb");
    EXPECT_EQ(requests({{"sortField", "time"}, {"sortDirection", "asc"}}), "cba");
    // Another letter case sorts by created_at (whose ties fall back to the newest id first).
    const auto by_creation = requests({{"sortField", "created_at"}, {"sortDirection", "asc"}});
    EXPECT_EQ(requests({{"sortField", "Tokens"}, {"sortDirection", "asc"}}), by_creation);
    EXPECT_NE(by_creation, "bca");
    EXPECT_EQ(requests({{"sortField", "ai_provider"}, {"sortDirection", "asc"}}), "acb");
    EXPECT_EQ(requests({{"sortField", nullptr}}), "cba");
}

TEST_F(CommandTest, InsertLogFailsOnABrokenProviderConfigEvenWithHistoryOff) {
    ASSERT_TRUE(db_->update_setting("history_enabled", "false"));
    ASSERT_TRUE(invoke("insert_log", log_args("off", 1, "1s", "improve")).ok);
    ASSERT_TRUE(db_->update_setting("model_selected", "claude"));
    ASSERT_TRUE(db_->update_setting("claude", "not json"));
    const auto outcome = invoke("insert_log", log_args("broken", 1, "1s", "improve"));
    ASSERT_FALSE(outcome.ok);
    EXPECT_TRUE(
        outcome.value.get<std::string>().starts_with("Failed to parse claude provider config: "));
    ASSERT_TRUE(db_->update_setting("history_enabled", "true"));
    EXPECT_EQ(invoke("get_logs", {{"limit", -1}}).value, json::array());
}

TEST_F(CommandTest, DeleteAndClearLogs) {
    select("openai", "https://o/v1/chat/completions");
    ASSERT_TRUE(invoke("insert_log", log_args("a", 1, "1s", "improve")).ok);
    ASSERT_TRUE(invoke("insert_log", log_args("b", 1, "1s", "improve")).ok);
    const auto id = invoke("get_logs", {{"limit", 1}}).value[0]["id"].get<std::int64_t>();

    EXPECT_TRUE(invoke("delete_log", {{"id", 999}}).value.is_null());
    const auto deleted = invoke("delete_log", {{"id", id}});
    ASSERT_TRUE(deleted.ok);
    EXPECT_TRUE(deleted.value.is_null());
    EXPECT_EQ(invoke("get_logs", {{"limit", -1}}).value.size(), 1u);
    ASSERT_TRUE(invoke("clear_logs").ok);
    EXPECT_EQ(invoke("get_logs", {{"limit", -1}}).value, json::array());
}

TEST_F(CommandTest, SettingsAreReadAndWrittenUnchanged) {
    EXPECT_TRUE(invoke("get_setting", {{"key", "never_written"}}).value.is_null());
    ASSERT_TRUE(invoke("update_setting", {{"key", "never_written"}, {"value", "  spaced  "}}).ok);
    EXPECT_EQ(invoke("get_setting", {{"key", "never_written"}}).value, "  spaced  ");
    EXPECT_EQ(invoke("get_setting", {{"key", "theme"}}).value, "auto");
}

std::expected<std::string, std::string> latest_version_from(std::string endpoint) {
    return testing::await_result<std::expected<std::string, std::string>>(
        "The version check", [&](auto done) { fetch_latest_version(endpoint, std::move(done)); });
}

TEST(VersionCheck, GivesTheTrimmedTextOrOneOfItsMessages) {
    testing::ScopedEnv no_proxy("no_proxy", "127.0.0.1");
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::expected<std::string, std::string> result;
    };
    const Case cases[] = {
        {"version", 200, " 1.0.1\n", "1.0.1"},
        {"blank", 200, " \n\t", std::unexpected("Version endpoint returned an empty response")},
        {"not found", 404, "1.0.1",
         std::unexpected("Version endpoint returned status 404 Not Found")},
        {"server error", 500, "",
         std::unexpected("Version endpoint returned status 500 Internal Server Error")},
        {"past its limit", 200, " 1.0.1" + std::string(1 << 20, ' '),
         std::unexpected("Failed to read version response: the response is larger than 4 KiB")},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.body, "text/plain");
        });
        EXPECT_EQ(latest_version_from(server.url("/")), c.result) << c.what;
        const auto request = server.requests().at(0);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/");
        EXPECT_TRUE(request.body.empty());
    }

    const auto refused =
        latest_version_from("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to fetch latest version: ")) << refused.error();

    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("1.0.1", "text/plain");
    });
    const auto schemeless = latest_version_from("127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_FALSE(schemeless);
    EXPECT_TRUE(schemeless.error().starts_with("Failed to fetch latest version: "))
        << schemeless.error();
    EXPECT_TRUE(server.requests().empty()) << "an address without a scheme is never sent";
}

TEST(VersionCheck, TheEndpointIsAFixedHttpsAddressWithPathSlash) {
    const std::string_view endpoint = version_endpoint();
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/")) << endpoint;
    EXPECT_EQ(endpoint.substr(8).find('/'), endpoint.size() - 9) << endpoint;
}

}  // namespace
}  // namespace velmora
