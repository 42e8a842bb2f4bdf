// The toolkit-free shell: the bridge protocol, replies, embedded assets, the development-server
// setting, shared state and main-thread calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/json_nesting.h"
#include "bridge_protocol.hpp"
#include "shell/app_config.hpp"
#include "shell/command.hpp"
#include "shell/fake/fake_app.hpp"
#include "shell_test_assets.hpp"

namespace {

using shell::CommandOutcome;
using shell::Reply;
using namespace shell::bridge;

TEST(BridgeProtocol, ReadsAWellFormedMessage) {
    auto message = parse_message(R"({"id":7,"cmd":"get_setting","args":{"key":"theme"}})");
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_EQ(message->id, 7);
    EXPECT_EQ(message->invocation.name, "get_setting");
    EXPECT_EQ(message->invocation.args, nlohmann::json({{"key", "theme"}}));
}

TEST(BridgeProtocol, MissingOrNullArgumentsAreAnEmptyObject) {
    for (const char* text :
         {R"({"id":1,"cmd":"hide_window"})", R"({"id":1,"cmd":"hide_window","args":null})"}) {
        auto message = parse_message(text);
        ASSERT_TRUE(message) << text;
        EXPECT_EQ(message->invocation.args, nlohmann::json::object()) << text;
    }
}

TEST(BridgeProtocol, RejectsMalformedMessages) {
    struct Case {
        const char* text;
        std::vector<std::int64_t> ids;  // answered under these
        const char* message;
    };
    const Case cases[] = {
        {"not json", {}, "The message is not JSON."},
        {"[1,2]", {}, "The message is not a JSON object."},
        {R"({"cmd":"x"})", {}, "The message has no positive integer \"id\"."},
        {R"({"id":0,"cmd":"x"})", {}, "The message has no positive integer \"id\"."},
        {R"({"id":-3,"cmd":"x"})", {}, "The message has no positive integer \"id\"."},
        {R"({"id":1.5,"cmd":"x"})", {}, "The message has no positive integer \"id\"."},
        {R"({"id":"1","cmd":"x"})", {}, "The message has no positive integer \"id\"."},
        {R"({"id":4})", {4}, "The message has no command name \"cmd\"."},
        {R"({"id":4,"cmd":""})", {4}, "The message has no command name \"cmd\"."},
        {R"({"id":4,"cmd":12})", {4}, "The message has no command name \"cmd\"."},
        {R"({"id":4,"cmd":"x","args":[1]})", {4}, "The arguments of x are not a JSON object."},
        {R"({"id":4,"cmd":"x","args":"a"})", {4}, "The arguments of x are not a JSON object."},
        {R"({"id":5,"cmd":"x","args":{"b":{"m":[],"m":[]}}})",
         {5},
         "The message gives the member \"m\" twice."},
        // Every id given is answered, so the caller's call settles whichever it is.
        {R"({"id":5,"cmd":"x","id":6})", {5, 6}, "The message gives the member \"id\" twice."},
        {R"({"id":5,"cmd":"x","id":5})", {5}, "The message gives the member \"id\" twice."},
        // Readable up to its id, then unusable: still answered.
        {R"({"id":7,"cmd":"x","args":{"n":1e400}})",
         {7},
         "The message holds a number too large to read."},
        {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"t\":\"\x01\"}}", {7}, "The message is not JSON."},
        {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"t\":\"\xff\"}}", {7}, "The message is not JSON."},
        {R"({"id":7,"cmd":"x","args":{"t":"\ud83d\u"}})", {7}, "The message is not JSON."},
        {R"({"id":7,"cmd":"x","args":{)", {7}, "The message is not JSON."},
        {R"({"cmd":"x","args":{"n":1e400},"id":7})",
         {},
         "The message holds a number too large to read."},
        {R"({"id":5,"cmd":"x","cmd":"y"})", {5}, "The message gives the member \"cmd\" twice."},
    };
    for (const auto& c : cases) {
        auto message = parse_message(c.text);
        ASSERT_FALSE(message) << c.text;
        EXPECT_EQ(message.error().ids, c.ids) << c.text;
        EXPECT_EQ(message.error().message, c.message) << c.text;
    }
}

TEST(BridgeProtocol, NestingDeeperThanTheLimitIsAnsweredWithARejection) {
    const auto nested = [](int depth) {
        std::string args;
        for (int i = 0; i < depth; ++i) args += R"({"a":)";
        args += "1";
        for (int i = 0; i < depth; ++i) args += "}";
        return R"({"id":9,"cmd":"x","args":)" + args + "}";
    };
    // The message object is one level, args one more.
    EXPECT_TRUE(parse_message(nested(velmora::max_json_depth - 1)));
    for (int depth : {velmora::max_json_depth, 100'000}) {
        auto refused = parse_message(nested(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_EQ(refused.error().ids, std::vector<std::int64_t>{9});
        EXPECT_EQ(refused.error().message, "The message nests deeper than 512 levels.");
    }
    std::string arrays = R"({"id":3,"cmd":"x","args":{"a":)" + std::string(100'000, '[');
    EXPECT_EQ(parse_message(arrays).error().ids, std::vector<std::int64_t>{3});
    EXPECT_FALSE(event_script("x", std::string(100'000, '[') + std::string(100'000, ']')));
    EXPECT_TRUE(event_script("x", std::string(512, '[') + std::string(512, ']')));
}

TEST(BridgeProtocol, LoneSurrogatesReadAsReplacementCharacters) {
    struct Case {
        const char* text;  // the member "t" of args
        const char* read;
    };
    const Case cases[] = {
        {R"("cut \ud83d")", "cut \xEF\xBF\xBD"},
        {R"("\ud83d\ude00 whole")", "\xF0\x9F\x98\x80 whole"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\ude00 low first")", "\xEF\xBF\xBD low first"},
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
        {R"("\\ud83d")", "\\ud83d"},  // an escaped backslash: no escape
        {R"("\u00e9")", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"id":1,"cmd":"x","args":{"t":)") + c.text + "}}";
        auto message = parse_message(text);
        ASSERT_TRUE(message) << text << ": " << message.error().message;
        EXPECT_EQ(message->invocation.args["t"], c.read) << text;
    }
    auto named = parse_message(R"({"id":1,"cmd":"x","args":{"\udc00":1}})");
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_TRUE(named->invocation.args.contains("\xEF\xBF\xBD"));
}

TEST(BridgeProtocol, SameMemberNameInDifferentObjectsIsNoDuplicate) {
    EXPECT_TRUE(parse_message(R"({"id":2,"cmd":"x","args":{"a":{"id":1},"b":{"id":2}}})"));
}

TEST(BridgeProtocol, ReplyScriptsCarryTheValueAsJsonKeepingMemberOrder) {
    nlohmann::ordered_json record;
    record["text"] = "b";
    record["app_name"] = "a";
    EXPECT_EQ(reply_script(3, {true, record}),
              R"(window.__velmora&&window.__velmora.reply(3,true,{"text":"b","app_name":"a"});)");
    EXPECT_EQ(reply_script(4, {true, nullptr}),
              "window.__velmora&&window.__velmora.reply(4,true,null);");
    EXPECT_EQ(reply_script(5, {false, "Failed: \"x\"\n</script>"}),
              R"(window.__velmora&&window.__velmora.reply(5,false,"Failed: \"x\"\n</script>");)");
}

TEST(BridgeProtocol, ScriptsCarryTextAsUtf8WithBadBytesReplaced) {
    // U+2028 may stand in a string literal since ECMAScript 2019, as in JSON.
    EXPECT_EQ(reply_script(1, {true, "\u00e9\u2028\xff\U0001F600"}),
              "window.__velmora&&window.__velmora.reply(1,true,\"\u00e9\u2028\uFFFD\U0001F600\");");
    EXPECT_EQ(event_script("selected-text", "{\"text\":\"caf\u00e9 \U0001F600\"}").value(),
              "window.__velmora&&window.__velmora.event(\"selected-text\",{\"text\":\"caf\u00e9 "
              "\U0001F600\"});");
    EXPECT_FALSE(event_script("selected-text", "{\"text\":\"\xff\"}"));
}

TEST(BridgeProtocol, EventScriptsRefuseAPayloadThatIsNotJson) {
    EXPECT_EQ(
        event_script("app-shown", R"({"auto_run_last_action":true})").value(),
        R"(window.__velmora&&window.__velmora.event("app-shown",{"auto_run_last_action":true});)");
    EXPECT_EQ(event_script("show-settings", "null").value(),
              R"(window.__velmora&&window.__velmora.event("show-settings",null);)");
    auto refused = event_script("x\");alert(1);(\"", "1);alert(2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(event_script("quote\"d", "1").value(),
              R"(window.__velmora&&window.__velmora.event("quote\"d",1);)");
}

TEST(BridgeProtocol, OriginsCompareSchemeHostAndPort) {
    struct Case {
        const char* uri;
        const char* origin;
    };
    const Case cases[] = {
        {"velmora://localhost/index.html", "velmora://localhost"},
        {"VELMORA://LocalHost/a?b#c", "velmora://localhost"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"http://127.0.0.1:5173", "http://127.0.0.1:5173"},
        {"http://evil@127.0.0.1:5173/x", "http://127.0.0.1:5173"},
        {"http://127.0.0.1:5173@evil.example/", "http://evil.example"},
        {"about:blank", ""},
        {"data:text/html,<p>", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
    EXPECT_TRUE(is_page_origin("velmora://localhost/assets/x.js", "velmora://localhost"));
    EXPECT_FALSE(is_page_origin("velmora://localhost.evil/x", "velmora://localhost"));
    EXPECT_FALSE(is_page_origin("http://127.0.0.1:5174/", "http://127.0.0.1:5173"));
    EXPECT_FALSE(is_page_origin("about:blank", ""));
}

TEST(Reply, AnswersOnceAndTheFirstAnswerWins) {
    std::vector<CommandOutcome> seen;
    {
        Reply reply("get_setting", [&](CommandOutcome outcome) { seen.push_back(outcome); });
        Reply copy = reply;
        copy.ok("auto");
        reply.error("late");
        EXPECT_TRUE(reply.answered());
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].ok);
    EXPECT_EQ(seen[0].value, "auto");
}

TEST(Reply, AnUnansweredCallIsRejectedWhenTheLastCopyGoesAway) {
    std::vector<CommandOutcome> seen;
    {
        Reply reply("clear_logs", [&](CommandOutcome outcome) { seen.push_back(outcome); });
        std::thread([copy = reply] {}).join();
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].ok);
    EXPECT_EQ(seen[0].value, "Command clear_logs ended without an answer.");
}

TEST(Reply, UnknownCommandsAreNamed) {
    EXPECT_EQ(shell::unknown_command_message("Get_logs"), "Command Get_logs not found");
}

TEST(EmbeddedAssets, EveryFileIsKeyedByPathWithItsMimeType) {
    auto table = shell_test_page_assets();
    struct Case {
        const char* path;
        const char* mime;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},         {"/assets/page.js", "text/javascript"},
        {"/assets/style.css", "text/css"},    {"/assets/logo.svg", "image/svg+xml"},
        {"/assets/picture.png", "image/png"}, {"/assets/data.bin", "application/octet-stream"},
    };
    ASSERT_EQ(table.size(), std::size(cases));
    for (const auto& c : cases) {
        auto asset = shell::find_asset(table, c.path);
        ASSERT_TRUE(asset) << c.path;
        EXPECT_EQ(asset->mime_type, c.mime) << c.path;
    }
}

TEST(EmbeddedAssets, ContentIsByteExactIncludingZeroBytes) {
    auto png = shell::find_asset(shell_test_page_assets(), "/assets/picture.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->content, std::string_view("\x89PNG\r\n\x1a\n\x00\x00"
                                             "binary"
                                             "\xff\x00",
                                             18));
    auto css = shell::find_asset(shell_test_page_assets(), "/assets/style.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->content, "#root { color: rgb(1, 2, 3); }\n");
}

TEST(EmbeddedAssets, LookupRules) {
    auto table = shell_test_page_assets();
    EXPECT_EQ(shell::find_asset(table, "/")->path, "/index.html");
    EXPECT_EQ(shell::find_asset(table, "")->path, "/index.html");
    EXPECT_EQ(shell::find_asset(table, "index.html")->path, "/index.html");
    EXPECT_EQ(shell::find_asset(table, "/assets/page.js?v=2#x")->path, "/assets/page.js");
    EXPECT_FALSE(shell::find_asset(table, "/assets/../index.html"));
    EXPECT_FALSE(shell::find_asset(table, "/missing.js"));
    EXPECT_FALSE(shell::find_asset(table, "/ASSETS/page.js"));
}

class DevServerSetting : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv(shell::dev_server_env); }
};

TEST_F(DevServerSetting, OnlyLoopbackHttpIsAccepted) {
    unsetenv(shell::dev_server_env);
    EXPECT_EQ(shell::dev_server_url_from_environment().value(), std::nullopt);
    setenv(shell::dev_server_env, "", 1);
    EXPECT_EQ(shell::dev_server_url_from_environment().value(), std::nullopt);
    for (const char* good :
         {"http://127.0.0.1:5173", "http://127.0.0.1:5173/", "http://127.0.0.1"}) {
        setenv(shell::dev_server_env, good, 1);
        EXPECT_EQ(shell::dev_server_url_from_environment().value(), good) << good;
    }
    for (const char* bad : {"http://localhost:5173", "https://127.0.0.1:5173",
                            "http://127.0.0.1:5173@evil.example/", "http://127.0.0.1.evil/",
                            "http://127.0.0.1:", "http://127.0.0.1:80x", "velmora://localhost"}) {
        setenv(shell::dev_server_env, bad, 1);
        auto url = shell::dev_server_url_from_environment();
        ASSERT_FALSE(url) << bad;
        EXPECT_NE(url.error().find("127.0.0.1"), std::string::npos);
    }
}

struct Counter {
    int value = 0;
};

TEST(SharedState, OneValuePerTypeRegisteredOnce) {
    auto app = shell::fake::FakeApp::create();
    EXPECT_EQ(app->state<Counter>(), nullptr);
    auto first = std::make_shared<Counter>(Counter{1});
    EXPECT_TRUE(app->manage(first));
    EXPECT_FALSE(app->manage(std::make_shared<Counter>(Counter{2})));
    EXPECT_EQ(app->state<Counter>(), first);
    EXPECT_EQ(app->state<std::string>(), nullptr);
}

TEST(MainThread, RunOnMainGivesTheResultFromAnyThread) {
    auto app = shell::fake::FakeApp::create();
    EXPECT_EQ(app->run_on_main([] { return 41 + 1; }).value(), 42);
    std::expected<int, std::string> from_worker;
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        from_worker = app->run_on_main([]() -> std::expected<int, std::string> {
            return std::unexpected(std::string("refused"));
        });
        answered = true;
    });
    // The worker's task waits for the main loop, which this thread runs.
    ASSERT_TRUE(app->run_until([&] { return answered.load(); }, std::chrono::seconds(10)))
        << "the worker never had its answer";
    worker.join();
    EXPECT_EQ(from_worker.error(), "refused");
    EXPECT_TRUE(app->run_on_main([] {}));
}

TEST(MainThread, ALoopThatCannotTakeTheTaskIsAnError) {
    auto app = shell::fake::FakeApp::create();
    app->failures().fail("post", "The main loop has ended.");
    std::expected<int, std::string> result;
    std::thread([&] { result = app->run_on_main([] { return 1; }); }).join();
    EXPECT_EQ(result.error(), "The main loop has ended.");
}

TEST(Plugins, AMissingPlugInRefusesClearly) {
    auto app = shell::fake::FakeApp::create_without_plugins();
    EXPECT_EQ(app->global_shortcuts().register_hotkey({shell::Modifier::super, "KeyK"}).error(),
              "The global-shortcut plug-in is not available in this build.");
    EXPECT_EQ(app->pasteboard().write_text("x").error(),
              "The pasteboard plug-in is not available in this build.");
    EXPECT_EQ(app->launch_at_login().enable().error(),
              "The launch-at-login plug-in is not available in this build.");
    EXPECT_EQ(app->scripting().copy().error(),
              "The scripting plug-in is not available in this build.");
}

}  // namespace
