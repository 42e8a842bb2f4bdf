// The commands that wait on the network, together: starting one holds no thread, a cancel and
// an answer get through however many others wait on silent servers, a proxy's reply to CONNECT
// is never taken for the server's answer, and the end of the process abandons what still waits.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "await_result.h"
#include "commands.h"
#include "commands_test_env.h"
#include "loopback_server.h"
#include "support/http.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing::CommandTest;
using testing::http_response;
using testing::LoopbackServer;
using testing::RawServer;
using testing::ScopedEnv;

// The number of threads of this process.
int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

// Calls started without waiting for their answers, which arrive on any thread.
class PendingCalls {
  public:
    shell::Reply reply(std::string command) {
        return shell::Reply(command, [this, command](shell::CommandOutcome outcome) {
            std::lock_guard lock(mutex_);
            answers_.push_back({command, std::move(outcome)});
            changed_.notify_all();
        });
    }
    // Waits (within `limit`) for an answer to a call of `command`, and takes it.
    std::optional<shell::CommandOutcome> take(const std::string& command,
                                              std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<shell::CommandOutcome> found;
        changed_.wait_for(lock, limit, [&] {
            for (auto it = answers_.begin(); it != answers_.end(); ++it) {
                if (it->first == command) {
                    found = std::move(it->second);
                    answers_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t count(const std::string& command) {
        std::lock_guard lock(mutex_);
        return std::ranges::count(answers_, command, &Answer::first);
    }

  private:
    using Answer = std::pair<std::string, shell::CommandOutcome>;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

class NetworkCommandsTest : public CommandTest {
  protected:
    void start(const std::string& command, json args) {
        ASSERT_TRUE(dispatcher_.dispatch(*app_, shell::Invocation{command, std::move(args)},
                                         pending_.reply(command)));
    }

    PendingCalls pending_;
    ScopedEnv no_ioreg_{"PATH", "/nonexistent"};  // device id: "unknown-macos-device"
};

TEST_F(NetworkCommandsTest, ManyWaitingExchangesHoldNoThreadAndLetACancelAndAnAnswerThrough) {
    constexpr int kEvents = 64;
    RawServer silent_analytics([](const std::string&) { return std::string(); });
    RawServer silent_provider([](const std::string&) { return std::string(); });
    ASSERT_TRUE(db_->update_setting("analytic_key", "token"));
    ASSERT_TRUE(db_->update_setting("analytic_url", silent_analytics.url("/track")));
    select("openai", silent_provider.url("/v1/chat/completions"));
    const int threads_before = thread_count();

    ::testing::internal::CaptureStderr();
    const auto started_at = Clock::now();
    for (int i = 0; i < kEvents; ++i) {
        start("track_analytics_event", {{"eventName", "event_" + std::to_string(i)}});
    }
    start("improve_text", {{"text", "waits"}});
    const auto all_started = Clock::now() - started_at;
    ASSERT_TRUE(silent_provider.wait_for_requests(1, 10s));
    ASSERT_TRUE(silent_analytics.wait_for_requests(kEvents, 10s));

    EXPECT_LT(all_started, 2s) << "starting a call never waits for its answer";
    EXPECT_LE(thread_count(), threads_before + 1) << "the waiting exchanges hold no threads";

    // The cancel reaches the waiting request, which ends at once.
    const auto cancel = invoke("cancel_current_request");
    EXPECT_EQ(cancel.value, json(true));
    const auto cancelled = pending_.take("improve_text", 2s);
    ASSERT_TRUE(cancelled) << "the cancelled request never answered";
    EXPECT_EQ(cancelled->value, json("REQUEST_CANCELLED"));

    // An answer that arrives while the events still wait reaches its call. The live server
    // starts only now: its own pool of threads comes up after it reports running, which would
    // blur the count above.
    LoopbackServer live_provider([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"choices":[{"message":{"content":"Live"}}]})", "application/json");
    });
    select("openai", live_provider.url("/v1/chat/completions"));
    start("improve_text", {{"text", "answered"}});
    const auto answered = pending_.take("improve_text", 2s);
    ASSERT_TRUE(answered) << "the answer never reached its call";
    EXPECT_TRUE(answered->ok) << answered->value;
    EXPECT_EQ(answered->value["text"], "Live");
    EXPECT_EQ(pending_.count("track_analytics_event"), 0u) << "no event had an answer to give";

    // The events' own limit of 5 s still ends each of them.
    for (int i = 0; i < kEvents; ++i) {
        const auto ended = pending_.take("track_analytics_event", 30s);
        ASSERT_TRUE(ended) << "event " << i << " never ended";
        EXPECT_TRUE(ended->ok);
    }
    const auto all_ended = Clock::now() - started_at;
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(all_ended, 4500ms);
    std::size_t failures = 0;
    for (std::size_t at = 0;
         (at = written.find("': Failed to send Mixpanel event: ", at)) != std::string::npos; ++at) {
        ++failures;
    }
    EXPECT_EQ(failures, static_cast<std::size_t>(kEvents)) << written;
}

// An HTTPS request through a proxy whose CONNECT reply is all that arrives: the transport
// failure, never that reply taken for the server's answer.
TEST_F(NetworkCommandsTest, AProxysReplyToConnectIsNeverTheAnswer) {
    struct Case {
        const char* what;
        std::string reply;
    };
    const Case cases[] = {
        {"tunnel opened, then closed", "HTTP/1.1 200 Connection established\r\n\r\n"},
        {"proxy authentication required",
         "HTTP/1.1 407 Proxy Authentication Required\r\n"
         "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n"},
    };
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    for (const auto& c : cases) {
        RawServer proxy([&](const std::string&) { return c.reply; });
        ScopedEnv https_proxy("https_proxy", proxy.url(""));

        select("openai", "https://provider.invalid/v1/chat/completions");
        const auto ai = invoke("improve_text", {{"text", "x"}});
        EXPECT_FALSE(ai.ok) << c.what;
        EXPECT_TRUE(ai.value.get<std::string>().starts_with("HTTP request failed: "))
            << c.what << ": " << ai.value;

        const auto version = testing::await_result<std::expected<std::string, std::string>>(
            "The version check",
            [](auto done) { fetch_latest_version("https://version.invalid/", std::move(done)); });
        ASSERT_FALSE(version) << c.what;
        EXPECT_TRUE(version.error().starts_with("Failed to fetch latest version: "))
            << c.what << ": " << version.error();

        ASSERT_TRUE(db_->update_setting("analytic_key", "token"));
        ASSERT_TRUE(db_->update_setting("analytic_url", "https://analytics.invalid/track"));
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(invoke("track_analytics_event", {{"eventName", "app_opened"}}).ok);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(written.starts_with(
            "Failed to track analytics event 'app_opened': Failed to send Mixpanel event: "))
            << c.what << ": " << written;

        EXPECT_EQ(proxy.requests().size(), 3u) << c.what;
        for (const auto& request : proxy.requests()) {
            EXPECT_TRUE(request.starts_with("CONNECT ")) << c.what << ": " << request;
        }
    }
}

// The end of the process: what still waits is dropped at once, its handles let go, and its
// callback never runs; a request started afterwards is dropped too.
TEST(HttpLoopEnd, AbandoningDropsWaitingExchangesWithoutAnsweringThem) {
    ScopedEnv no_proxy("no_proxy", "127.0.0.1");
    RawServer silent([](const std::string&) { return std::string(); });
    auto held = std::make_shared<int>(0);
    std::atomic<int> answered{0};
    for (int i = 0; i < 3; ++i) {
        start_http_exchange({"GET", silent.url("/"), {}, {}, std::nullopt}, std::nullopt,
                            [held, &answered](HttpOutcome) { ++answered; });
    }
    ASSERT_TRUE(silent.wait_for_requests(3));

    const auto abandoning_at = Clock::now();
    abandon_http_exchanges();
    EXPECT_LT(Clock::now() - abandoning_at, 2s);
    EXPECT_EQ(held.use_count(), 1) << "every waiting exchange has been let go";

    start_http_exchange({"GET", silent.url("/"), {}, {}, std::nullopt}, std::nullopt,
                        [held, &answered](HttpOutcome) { ++answered; });
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(answered.load(), 0);
}

}  // namespace
}  // namespace velmora
