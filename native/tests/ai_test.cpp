// The request flow against real loopback servers and a real encrypted store.
#include "ai.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "await_result.h"
#include "db.h"
#include "loopback_server.h"
#include "store_test_env.h"

namespace velmora {
namespace {

using nlohmann::json;
using testing::chunked_filler;
using testing::closed_port;
using testing::filler;
using testing::head_with_length;
using testing::http_response;
using testing::kChunkedHead;
using testing::LoopbackServer;
using testing::RawServer;
using testing::ScopedEnv;
using testing::StreamingServer;
using namespace std::chrono_literals;

TEST(RequestCancellationState, StartsCancelsAndFinishesRequests) {
    RequestCancellationState state;
    EXPECT_FALSE(state.cancel_current());

    auto first = state.begin_request(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->request_id, 1u);
    EXPECT_FALSE(first->cancel.is_signalled());
    auto second = state.begin_request(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request_id, 2u);
    EXPECT_TRUE(first->cancel.is_signalled()) << "a new request signals the one in flight";
    EXPECT_FALSE(second->cancel.is_signalled());

    state.finish_request(1);  // the replaced request never clears its successor
    EXPECT_TRUE(state.cancel_current());
    EXPECT_TRUE(second->cancel.is_signalled());
    EXPECT_FALSE(state.cancel_current());

    auto third = state.begin_request(3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->request_id, 3u);
    state.finish_request(3);
    EXPECT_FALSE(state.cancel_current()) << "finishing the active request makes the state idle";
}

// Calls sent together start their tasks in any order: one asked for earlier than a request
// that has begun is out of date and changes nothing, also once that request has ended.
TEST(RequestCancellationState, ARequestNeverCancelsOneAskedForAfterIt) {
    RequestCancellationState state;
    auto sixth = state.begin_request(6);
    ASSERT_TRUE(sixth);
    EXPECT_FALSE(state.begin_request(5)) << "asked for before the one in flight";
    EXPECT_FALSE(sixth->cancel.is_signalled());

    state.finish_request(sixth->request_id);
    EXPECT_FALSE(state.begin_request(2)) << "asked for before the one that has ended";
    EXPECT_FALSE(state.cancel_current()) << "the out-of-date requests never became active";

    auto seventh = state.begin_request(7);
    ASSERT_TRUE(seventh);
    EXPECT_EQ(seventh->request_id, 2u) << "out-of-date requests take no id";
}

TEST(EnsureProviderReady, FirstBlankValueWins) {
    struct Case {
        SelectedProviderConfig config;
        std::string error;  // empty: ready
    };
    const Case cases[] = {
        {{"openai", "OpenAI", "u", " \n", "m"}, "OpenAI API key is not configured."},
        {{"gemini", "Gemini", "", "", ""}, "Gemini API key is not configured."},
        {{"claude", "Claude", "\t", "k", "m"}, "Claude API URL is not configured."},
        {{"grok", "Grok", "u", "k", "\xE2\x80\x83"}, "No model selected for Grok."},
        {{"lmstudio", "LM Studio", "u", "", "m"}, ""},
        {{"lmstudio", "LM Studio", " ", "", "m"}, "LM Studio API URL is not configured."},
        {{"deepseek", "DeepSeek", " u", " k", " m"}, ""},
    };
    for (const auto& c : cases) {
        const auto ready = ensure_provider_ready(c.config);
        EXPECT_EQ(ready ? "" : ready.error(), c.error) << c.config.provider_id;
    }
}

TEST(ExtractProviderErrorMessage, PrefersTheProvidersOwnMessage) {
    struct Case {
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {" \n\n ", "The AI provider returned an empty error response."},
        {R"({"error":{"message":" Invalid key "}})", "Invalid key"},
        {R"({"message":" ","error":{"message":"from error"}})", "from error"},
        {R"({"message":"top","error":{"message":"inner"}})", "top"},
        {R"( {"error":"plain"} )", R"({"error":"plain"})"},
        {R"(["a"])", R"(["a"])"},
        {R"("quoted")", R"("quoted")"},
        {"<html><body>Bad Gateway</body></html>\n", "<html><body>Bad Gateway</body></html>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_provider_error_message(c.body), c.message) << c.body;
    }
}

class CallAiTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        auto opened = Database::open(db_path());
        ASSERT_TRUE(opened) << opened.error();
        db_.emplace(std::move(*opened));
    }

    void select(const std::string& provider_id, const std::string& url, const std::string& key,
                const std::string& model) {
        ASSERT_TRUE(db_->update_setting("model_selected", provider_id));
        ASSERT_TRUE(db_->update_setting(
            provider_id, json{{"api_url", url}, {"api_key", key}, {"model", model}}.dump()));
    }

    std::expected<AiResult, std::string> call(std::string_view prompt = "Hello") {
        return testing::await_result<std::expected<AiResult, std::string>>(
            "The AI call",
            [&](auto done) { call_ai(*db_, cancellation_, ++calls_, prompt, std::move(done)); });
    }

    // The call's result, waited for at most `limit`; none when it had not come by then (the call
    // then answers into nothing).
    std::optional<std::expected<AiResult, std::string>> call_within(
        std::chrono::milliseconds limit) {
        using Result = std::expected<AiResult, std::string>;
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        call_ai(*db_, cancellation_, ++calls_, "Hello",
                [promise](Result result) { promise->set_value(std::move(result)); });
        if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
    std::optional<Database> db_;
    RequestCancellationState cancellation_;
    std::atomic<std::uint64_t> calls_{0};  // each call asked for after the one before
};

TEST_F(CallAiTest, ChatCompletionsRoundTrip) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"choices":[{"message":{"content":" Hi! "}}],)"
            R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":6}})",
            "application/json");
    });
    select("openai", server.url("/v1/chat/completions"), "sk-1", "gpt-4.1-mini");

    const auto result = call("Say \"hi\"\n\u00e9");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "Hi!");
    EXPECT_EQ(result->prompt_tokens, 3u);
    EXPECT_EQ(result->response_tokens, 2u);
    EXPECT_EQ(result->total_tokens, 6u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(requests[0].body,
              "{\"messages\":[{\"content\":\"Say \\\"hi\\\"\\n\u00e9\",\"role\":\"user\"}],"
              "\"model\":\"gpt-4.1-mini\"}");
}

TEST_F(CallAiTest, ClaudeRoundTrip) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"content":[{"type":"text","text":"A"},{"type":"text","text":"B"}],)"
            R"("usage":{"input_tokens":5,"output_tokens":7}})",
            "application/json");
    });
    select("claude", server.url("/v1/messages"), "ck", "claude-sonnet-4-20250514");

    const auto result = call("p");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "A\nB");
    EXPECT_EQ(result->total_tokens, 12u);

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "ck");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(request.headers.contains("Authorization"));
    EXPECT_EQ(request.body, R"({"max_tokens":1024,"messages":[{"content":"p","role":"user"}],)"
                            R"("model":"claude-sonnet-4-20250514"})");
}

TEST_F(CallAiTest, GeminiRoundTripCarriesTheKeyOnlyInTheQuery) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"candidates":[{"content":{"parts":[{"text":"G"}]}}],)"
                             R"("usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":1,)"
                             R"("totalTokenCount":2}})",
                             "application/json");
    });
    select("gemini", server.url("/v1beta/"), "KEY", "gemini-2.5-flash");

    const auto result = call("p");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "G");
    EXPECT_EQ(result->total_tokens, 2u);

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/v1beta/models/gemini-2.5-flash:generateContent?key=KEY");
    EXPECT_FALSE(request.headers.contains("Authorization"));
    EXPECT_EQ(request.body, R"({"contents":[{"parts":[{"text":"p"}]}]})");
}

TEST_F(CallAiTest, LmStudioWithoutKeySendsAnEmptyBearerToken) {
    RawServer server([](const std::string&) {
        return http_response(200, "OK", "application/json", R"({"choices":[]})");
    });
    select("lmstudio", server.url("/v1/chat/completions"), "", "local-model");

    const auto result = call();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "No response from AI");
    EXPECT_EQ(result->total_tokens + result->prompt_tokens + result->response_tokens, 0u);
    const std::string raw = server.requests().at(0);
    EXPECT_NE(raw.find("\r\nContent-Type: application/json\r\nAuthorization: Bearer \r\n"),
              std::string::npos)
        << raw;
}

TEST_F(CallAiTest, UnsuccessfulStatusesGiveTheDecodedProviderMessage) {
    struct Case {
        const char* what;
        int status;
        std::string content_type;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"blank", 500, "text/plain", " \n ", "The AI provider returned an empty error response."},
        {"message", 400, "application/json", R"({"message":"Bad model"})", "Bad model"},
        {"error.message", 401, "application/json", R"({"error":{"message":" Invalid key "}})",
         "Invalid key"},
        {"plain error", 403, "application/json", R"({"error":"nope"})", R"({"error":"nope"})"},
        {"html", 502, "text/html", "<html>\n<h1>Bad Gateway</h1>\n</html>\n",
         "<html>\n<h1>Bad Gateway</h1>\n</html>"},
        {"utf-16 with bom", 429, "application/json",
         std::string("\xFF\xFE{\0\"\0m\0e\0s\0s\0a\0g\0e\0\"\0:\0\"\0\xE9\0\"\0}\0", 32),
         "\xC3\xA9"},
        {"latin-1", 400, "text/plain; charset=ISO-8859-1", "Cl\xE9 invalide",
         "Cl\xC3\xA9 invalide"},
        {"redirect", 301, "text/plain", "moved", "moved"},
    };
    for (const auto& c : cases) {
        RawServer server([&](const std::string&) {
            return http_response(c.status, "X", c.content_type, c.body);
        });
        select("openai", server.url("/v1/chat/completions"), "k", "m");
        const auto result = call();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }
}

TEST_F(CallAiTest, SuccessfulStatusWithoutJsonFailsToParse) {
    for (const std::string body : {"", "{\"a\":1} trailing", "not json"}) {
        RawServer server([&](const std::string&) { return http_response(200, "OK", "", body); });
        select("openai", server.url("/v1/chat/completions"), "k", "m");
        const auto result = call();
        ASSERT_FALSE(result) << body;
        EXPECT_TRUE(result.error().starts_with("Failed to parse response: ")) << result.error();
        EXPECT_GT(result.error().size(), std::string("Failed to parse response: ").size());
    }
}

// A byte-order mark is no white space around the one JSON value; a count wider than 64 bits
// keeps its low 32 bits like any other.
TEST_F(CallAiTest, TheBodyIsReadAsWrittenByteOrderMarkAndWideCountsIncluded) {
    const std::string answer = R"({"choices":[{"message":{"content":"ok"}}]})";
    RawServer with_mark([&](const std::string&) {
        return http_response(200, "OK", "application/json", "\xEF\xBB\xBF" + answer);
    });
    select("openai", with_mark.url("/v1/chat/completions"), "k", "m");
    const auto marked = call();
    ASSERT_FALSE(marked);
    EXPECT_TRUE(marked.error().starts_with("Failed to parse response: ")) << marked.error();

    RawServer wide([&](const std::string&) {
        return http_response(200, "OK", "application/json",
                             R"({"choices":[{"message":{"content":"ok"}}],"usage":{)"
                             R"("prompt_tokens":18446744073709551617,)"
                             R"("completion_tokens":36893488147419103234,)"
                             R"("total_tokens":18446744078004518915}})");
    });
    select("openai", wide.url("/v1/chat/completions"), "k", "m");
    const auto counted = call();
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(counted->prompt_tokens, 1u) << "2^64 + 1";
    EXPECT_EQ(counted->response_tokens, 2u) << "2^65 + 2";
    EXPECT_EQ(counted->total_tokens, 3u) << "2^64 + 2^32 + 3";
}

// Waits for a call started through call_within and checks that it ended as cancelled, at once
// after `since`.
void expect_cancelled_at_once(
    std::future<std::optional<std::expected<AiResult, std::string>>>& pending,
    std::chrono::steady_clock::time_point since) {
    const auto result = pending.get();
    const auto ended_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(result) << "never ended";
    ASSERT_FALSE(*result) << "answered";
    EXPECT_EQ(result->error(), "REQUEST_CANCELLED");
    EXPECT_LT(ended_at - since, 250ms);
}

// No model writes 64 MiB: an answer past that is refused where it crosses the limit rather than
// kept whole, whether its length is declared or it never ends. The kernel's socket buffers are
// all that may be sent beyond it.
TEST_F(CallAiTest, AnAnswerPastTheLimitFailsWhereItCrossesIt) {
    constexpr std::size_t kLimit = 64 << 20;
    constexpr std::size_t kSocketBuffers = 16 << 20;
    struct Case {
        const char* what;
        std::string head;
        StreamingServer::NextPiece body;
    };
    const Case cases[] = {
        {"declared", head_with_length(std::size_t{1} << 30, "application/json"),
         filler(' ', 4 * kLimit)},
        {"endless", kChunkedHead, chunked_filler(' ', 4 * kLimit)},
    };
    for (const auto& c : cases) {
        StreamingServer server(c.head, c.body);
        select("openai", server.url("/v1/chat/completions"), "k", "m");
        const auto result = call_within(30s);
        EXPECT_TRUE(result) << c.what << ": still reading";
        if (!result) continue;
        EXPECT_FALSE(*result) << c.what << ": answered";
        if (*result) continue;
        EXPECT_EQ(result->error(), "Failed to parse response: the response is larger than 64 MiB")
            << c.what;
        EXPECT_LT(server.body_bytes_sent(), kLimit + kSocketBuffers) << c.what;
        EXPECT_FALSE(cancellation_.cancel_current()) << c.what << ": the request has ended";
    }
}

TEST_F(CallAiTest, CancelEndsAnEndlessAnswerAtOnce) {
    // A trickle that never ends and never comes near the limit.
    StreamingServer server(kChunkedHead, [](std::size_t) {
        std::this_thread::sleep_for(5ms);
        return "1000\r\n" + std::string(4096, ' ') + "\r\n";
    });
    select("openai", server.url("/v1/chat/completions"), "k", "m");
    auto pending = std::async(std::launch::async, [&] { return call_within(30s); });
    ASSERT_TRUE(server.wait_for_body_bytes(64 * 1024));
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(cancellation_.cancel_current());
    expect_cancelled_at_once(pending, cancelled_at);
    EXPECT_TRUE(server.wait_for_closes(1));
    EXPECT_EQ(server.closes_in_mid_body(), 1u);
}

// A large answer is parsed after it has arrived, which takes a while: a cancel wins there too,
// at once, and so does the next action, which is sent and answered without waiting for that
// parse.
TEST_F(CallAiTest, ACancelAndTheNextActionWinWhileALargeAnswerIsParsed) {
    const std::string large =
        R"({"choices":[{"message":{"content":")" + std::string(32 << 20, 'a') + R"("}}]})";
    StreamingServer server(head_with_length(large.size(), "application/json"),
                           [&](std::size_t sent) { return sent == 0 ? large : std::string(); });
    LoopbackServer next([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"choices":[{"message":{"content":"next"}}]})", "application/json");
    });
    select("openai", server.url("/v1/chat/completions"), "k", "m");
    auto cancelled = std::async(std::launch::async, [&] { return call_within(60s); });
    ASSERT_TRUE(server.wait_for_closes(1, 30s)) << "the answer has arrived";
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(cancellation_.cancel_current());
    expect_cancelled_at_once(cancelled, cancelled_at);

    auto replaced = std::async(std::launch::async, [&] { return call_within(60s); });
    ASSERT_TRUE(server.wait_for_closes(2, 30s)) << "the answer has arrived";
    select("openai", next.url("/v1/chat/completions"), "k", "m");
    const auto replaced_at = std::chrono::steady_clock::now();
    auto following = std::async(std::launch::async, [&] { return call_within(60s); });
    expect_cancelled_at_once(replaced, replaced_at);
    const auto answer = following.get();
    ASSERT_TRUE(answer) << "the next action never ended";
    ASSERT_TRUE(*answer) << answer->error();
    EXPECT_EQ((*answer)->text, "next");
}

TEST_F(CallAiTest, ARefusedConnectionNeverShowsTheUrl) {
    select("gemini", "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1beta", "SECRET-KEY",
           "gemini-2.5-flash");
    const auto result = call();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("HTTP request failed: ")) << result.error();
    EXPECT_EQ(result.error().find("SECRET-KEY"), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find("/v1beta"), std::string::npos) << result.error();
}

// An address the user typed without "https://" would otherwise go out as plain HTTP, the key
// with it: only an explicit http or https scheme is sent, in every wire format.
TEST_F(CallAiTest, OnlyAnExplicitHttpOrHttpsAddressIsSent) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"choices":[{"message":{"content":"sent"}}]})", "application/json");
    });
    const std::string port = std::to_string(server.port());
    const std::string refused_addresses[] = {
        "127.0.0.1:" + port + "/v1",       "localhost:" + port + "/v1",
        "//127.0.0.1:" + port + "/v1",     "ftp://127.0.0.1:" + port + "/v1",
        "htt://127.0.0.1:" + port + "/v1",
    };
    for (const char* provider : {"openai", "claude", "gemini"}) {
        for (const auto& address : refused_addresses) {
            select(provider, address, "SECRET-KEY", "m");
            const auto result = call();
            ASSERT_FALSE(result) << provider << " " << address;
            EXPECT_TRUE(result.error().starts_with("HTTP request failed: "))
                << provider << " " << address << ": " << result.error();
            EXPECT_GT(result.error().size(), std::string_view("HTTP request failed: ").size());
            EXPECT_EQ(result.error().find("SECRET-KEY"), std::string::npos) << result.error();
            EXPECT_EQ(result.error().find(port), std::string::npos) << result.error();
        }
    }
    EXPECT_TRUE(server.requests().empty()) << server.requests().at(0).target;

    // The scheme's letter case is no part of it.
    for (const std::string scheme : {"http://", "HTTP://"}) {
        select("openai", scheme + "127.0.0.1:" + port + "/v1", "k", "m");
        const auto sent = call();
        ASSERT_TRUE(sent) << scheme << ": " << sent.error();
        EXPECT_EQ(sent->text, "sent");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(CallAiTest, StoreAndReadinessFailuresComeFirst) {
    ASSERT_TRUE(db_->update_setting("model_selected", "claude"));
    ASSERT_TRUE(db_->update_setting("claude", "{not json"));
    auto result = call();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to parse claude provider config: "))
        << result.error();

    select("openai", "http://127.0.0.1:1/", " ", "m");
    result = call();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "OpenAI API key is not configured.");
}

TEST_F(CallAiTest, CancelCurrentEndsAWaitingRequestAtOnce) {
    RawServer silent([](const std::string&) { return std::string(); });
    select("openai", silent.url("/v1/chat/completions"), "k", "m");

    auto pending = std::async(std::launch::async, [&] { return call(); });
    ASSERT_TRUE(silent.wait_for_requests(1));
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(cancellation_.cancel_current());
    const auto result = testing::value_within(pending, "The cancelled call");
    const auto ended_at = std::chrono::steady_clock::now();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "REQUEST_CANCELLED");
    EXPECT_LT(ended_at - cancelled_at, std::chrono::milliseconds(250));
    EXPECT_FALSE(cancellation_.cancel_current()) << "the cancelled request is no longer active";
}

TEST_F(CallAiTest, AReadinessFailureLeavesTheEarlierRequestRunning) {
    RawServer silent([](const std::string&) { return std::string(); });
    select("openai", silent.url("/v1/chat/completions"), "k", "m");
    auto pending = std::async(std::launch::async, [&] { return call(); });
    ASSERT_TRUE(silent.wait_for_requests(1));

    select("openai", silent.url("/v1/chat/completions"), "k", "");
    const auto refused = call();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No model selected for OpenAI.");

    EXPECT_TRUE(cancellation_.cancel_current()) << "the first request was still in flight";
    EXPECT_EQ(testing::value_within(pending, "The cancelled call").error(), "REQUEST_CANCELLED");
}

TEST_F(CallAiTest, TheProxyVariablesAreHonoured) {
    LoopbackServer proxy([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"choices":[{"message":{"content":"via proxy"}}]})",
                             "application/json");
    });
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv http_proxy("http_proxy", proxy.url(""));
    select("openai", "http://provider.invalid/v1/chat/completions", "k", "m");

    const auto result = call();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "via proxy");
    EXPECT_EQ(proxy.requests().at(0).target, "http://provider.invalid/v1/chat/completions");
}

}  // namespace
}  // namespace velmora
