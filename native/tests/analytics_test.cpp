// Usage analytics through the command, against a loopback tracking endpoint and a recording
// fake `ioreg` first on PATH.
#include "analytics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands_test_env.h"
#include "loopback_server.h"

namespace velmora {
namespace {

using nlohmann::json;
using testing::CommandTest;
using testing::LoopbackServer;
using testing::RawConnection;
using testing::ScopedEnv;

std::string base64_decode(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        buffer = buffer << 6 | static_cast<unsigned>(kAlphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    return out;
}

class AnalyticsTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_TRUE(db_->update_setting("analytic_key", " project-token "));
        ASSERT_TRUE(db_->update_setting("analytic_url", server_.url("/track")));
        std::filesystem::create_directories(tools_);
        set_ioreg_output("    \"IOPlatformUUID\" = \"12ab-cd34\"\n");
    }

    // A fake ioreg that records its arguments and prints `output`.
    void set_ioreg_output(const std::string& output) {
        std::ofstream(tools_ / "ioreg.out") << output;
        const auto script = tools_ / "ioreg";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << (tools_ / "ioreg.args").string()
                              << "'\ncat '" << (tools_ / "ioreg.out").string() << "'\n";
        ::chmod(script.c_str(), 0755);
    }

    // Runs the command and gives what it wrote to standard error.
    std::string track(const json& args) {
        ::testing::internal::CaptureStderr();
        const auto outcome = invoke("track_analytics_event", args);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.value.is_null());
        return written;
    }

    // The payloads the endpoint received, decoded.
    std::vector<json> payloads() const {
        std::vector<json> decoded;
        for (const auto& request : server_.requests()) {
            EXPECT_TRUE(request.body.starts_with("data=")) << request.body;
            decoded.push_back(json::parse(
                base64_decode(httplib::detail::decode_url(request.body.substr(5), true))));
        }
        return decoded;
    }

    void delete_setting(const std::string& key) {
        RawConnection raw(db_path());
        ASSERT_EQ(raw.exec("PRAGMA key = 'correct horse battery staple';"
                           "DELETE FROM settings WHERE key = '" +
                           key + "';"),
                  "");
    }

    std::string reply_ = "1";
    int status_ = 200;
    LoopbackServer server_{[this](const httplib::Request&, httplib::Response& response) {
        response.status = status_;
        response.set_content(reply_, "application/json");
    }};
    std::filesystem::path tools_ = dir_.path() / "tools";
    ScopedEnv path_{"PATH", tools_.string() + ":" + std::getenv("PATH")};
};

TEST_F(AnalyticsTest, SendsOneFormEncodedBase64EventWithTheNativeProperties) {
    EXPECT_EQ(
        track({{"eventName", "app_opened"},
               {"properties", {{"token", "from page"}, {"distinct_id", "page-id"}, {"n", 1.5}}}}),
        "");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/track?ip=1&verbose=1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body.find_first_of("+/="), 4u) << "only the field's own = is literal";

    const std::string text =
        base64_decode(httplib::detail::decode_url(requests[0].body.substr(5), true));
    const json payload = json::parse(text);
    EXPECT_EQ(text, payload.dump()) << "compact, members in byte order";
    EXPECT_EQ(payload["event"], "app_opened");
    const auto& properties = payload["properties"];
    EXPECT_EQ(properties["token"], "project-token");
    EXPECT_EQ(properties["distinct_id"], "page-id");
    EXPECT_EQ(properties["device_id"], "12AB-CD34");
    EXPECT_EQ(properties["app_version"], "1.0.0");
    EXPECT_EQ(properties["$os"], "macos");
    EXPECT_EQ(properties["language"], "en");
    EXPECT_EQ(properties["theme"], "auto");
    EXPECT_EQ(properties["n"], 1.5);
    EXPECT_TRUE(properties["time"].is_number_unsigned());
    EXPECT_GT(properties["time"].get<std::int64_t>(), 1'600'000'000);
    EXPECT_FALSE(properties.contains("ai_provider"));

    std::ifstream args(tools_ / "ioreg.args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "-rd1 -c IOPlatformExpertDevice");
}

TEST_F(AnalyticsTest, AiActionEventsCarryTheActiveProvider) {
    select("openai", "https://o/v1/chat/completions", "k", "gpt-x");
    ASSERT_TRUE(db_->update_setting("theme", " dark "));
    EXPECT_EQ(track({{"eventName", "  ai_action_requested "}, {"properties", {{"time", "3s"}}}}),
              "");
    EXPECT_EQ(track({{"eventName", "button_clicked"}, {"properties", json::array({1})}}), "");

    const auto sent = payloads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["event"], "ai_action_requested");
    EXPECT_EQ(sent[0]["properties"]["ai_provider"], "openai");
    EXPECT_EQ(sent[0]["properties"]["ai_model"], "gpt-x");
    EXPECT_EQ(sent[0]["properties"]["theme"], "dark");
    EXPECT_EQ(sent[0]["properties"]["time"], "3s") << "the page's own time is kept";
    EXPECT_FALSE(sent[1]["properties"].contains("ai_provider"));
    EXPECT_TRUE(sent[1]["properties"].contains("token")) << "an array gives only native properties";
}

TEST_F(AnalyticsTest, AnUnreadableProviderFailsOnlyAiActionEvents) {
    ASSERT_TRUE(db_->update_setting("model_selected", "claude"));
    ASSERT_TRUE(db_->update_setting("claude", "{"));
    const auto written = track({{"eventName", "ai_action_failed"}});
    EXPECT_TRUE(
        written.starts_with("Failed to track analytics event 'ai_action_failed': Failed to parse "
                            "claude provider config: "))
        << written;
    EXPECT_TRUE(written.ends_with("\n"));
    EXPECT_EQ(track({{"eventName", "app_opened"}}), "");
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(AnalyticsTest, NothingIsSentWithoutConsentOrConfiguration) {
    EXPECT_EQ(track({{"eventName", " \t "}}), "");
    for (const char* off : {"false", "no", "1", ""}) {
        ASSERT_TRUE(db_->update_setting("share_usage_statistics", off));
        EXPECT_EQ(track({{"eventName", "app_opened"}}), "") << off;
    }
    EXPECT_TRUE(server_.requests().empty());

    ASSERT_TRUE(db_->update_setting("share_usage_statistics", " TRUE "));
    EXPECT_EQ(track({{"eventName", "app_opened"}}), "");
    delete_setting("share_usage_statistics");
    EXPECT_EQ(track({{"eventName", "app_opened"}}), "");
    EXPECT_EQ(server_.requests().size(), 2u) << "on in any letter case, and when missing";

    ASSERT_TRUE(db_->update_setting("analytic_key", " "));
    ASSERT_TRUE(db_->update_setting("analytic_url", "ftp://elsewhere/track"));
    EXPECT_EQ(track({{"eventName", "app_opened"}}), "") << "a blank key sends nothing, silently";
    ASSERT_TRUE(db_->update_setting("analytic_key", "token"));
    ASSERT_TRUE(db_->update_setting("analytic_url", ""));
    EXPECT_EQ(track({{"eventName", "app_opened"}}), "");
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(AnalyticsTest, AnotherSchemeIsReportedAtEveryEvent) {
    ASSERT_TRUE(db_->update_setting("analytic_url", "ftp://elsewhere/track"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(track({{"eventName", "app_opened"}}),
                  "Failed to track analytics event 'app_opened': Invalid analytic_url setting: "
                  "only http(s) URLs are allowed.\n");
    }
}

TEST_F(AnalyticsTest, OnlyAnAcceptingReplyCountsAsSent) {
    struct Case {
        int status;
        std::string reply;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {200, " 1\n", ""},
        {200, R"({"status":1,"error":null})", ""},
        {200, "0", "Mixpanel rejected event payload: 0"},
        {200, R"({"status":0})", R"(Mixpanel rejected event payload: {"status":0})"},
        {200, R"({"status":"1"})", R"(Mixpanel rejected event payload: {"status":"1"})"},
        {200, R"({"status":1.0})", R"(Mixpanel rejected event payload: {"status":1.0})"},
        {200, " nope ", "Mixpanel rejected event payload: nope"},
        {500, "1", "Mixpanel returned status 500 Internal Server Error"},
        {200, "1" + std::string(1 << 20, ' '),
         "Failed to read Mixpanel response: the response is larger than 64 KiB"},
    };
    for (const auto& c : cases) {
        status_ = c.status;
        reply_ = c.reply;
        const auto written = track({{"eventName", "app_opened"}});
        EXPECT_EQ(written, c.error.empty()
                               ? ""
                               : "Failed to track analytics event 'app_opened': " + c.error + "\n")
            << c.reply.substr(0, 40);
    }
}

TEST_F(AnalyticsTest, AnUnreachableEndpointIsAFailureToSend) {
    ASSERT_TRUE(db_->update_setting(
        "analytic_url", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/track"));
    const auto written = track({{"eventName", "app_opened"}});
    EXPECT_TRUE(written.starts_with(
        "Failed to track analytics event 'app_opened': Failed to send Mixpanel event: "))
        << written;
}

TEST_F(AnalyticsTest, TheDeviceIdFallsBackWhenIoregGivesNoUuid) {
    set_ioreg_output("+-o Root  <class IORegistryEntry>\n  \"IOPlatformSerialNumber\" = \"X\"\n");
    EXPECT_EQ(analytics_device_id(), "unknown-macos-device");
    set_ioreg_output("\"IOPlatformUUID\" = \"  \"\n  \"IOPlatformUUID\" = \"ab-9\"\n");
    EXPECT_EQ(analytics_device_id(), "AB-9");
    {
        ScopedEnv no_tools("PATH", (dir_.path() / "nothing-here").string());
        EXPECT_EQ(analytics_device_id(), "unknown-macos-device");
    }
    ASSERT_EQ(get_macos_device_id(), "AB-9");

    set_ioreg_output("");
    EXPECT_EQ(track({{"eventName", "app_opened"}}), "");
    const auto sent = payloads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["properties"]["distinct_id"], "unknown-macos-device");
    EXPECT_EQ(sent[0]["properties"]["device_id"], "unknown-macos-device");
}

}  // namespace
}  // namespace velmora
