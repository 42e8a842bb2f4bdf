// The GTK shell with a real WebKit web view under X (Xvfb in CI): the page bridge, the embedded
// files, the origin rules and main-thread posting. Each test runs the shell with a driver thread
// that talks to the test page (data/shell_page) through events and waits for its reports.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/drop_result.h"
#include "child_process.h"
#include "shell/gtk/gtk_shell.hpp"
#include "shell_test_assets.hpp"

// Asks the top-level window with this title to close, as a window manager does
// (WM_DELETE_WINDOW); false when there is no such window. In shell_gtk_test_x11.cpp, away from
// Xlib's macros.
bool request_close(const std::string& title);
// The client size of the top-level window with this title; false when there is none.
bool window_size(const std::string& title, int& width, int& height);
// The 24-bit colour at the centre of the viewable top-level window with this title; false when
// there is none.
bool window_center_pixel(const std::string& title, unsigned long& rgb);
// The top and height of the window manager's frame around the viewable top-level window with
// this title, and the screen's height; false when there is none.
bool window_frame(const std::string& title, int& y, int& height, int& screen_height);
// A panel-like dock of that height along the bottom of the screen, until close_dock.
void* open_bottom_dock(int height);
void close_dock(void* dock);
// The bottom of the work area the window manager announces, or 0 without one.
int work_area_bottom();
// Activation requests (_NET_ACTIVE_WINDOW) sent to the root window, until end_watch: the time
// the next one carries, or -1 when none came within the limit.
void* watch_activations();
long next_activation_time(void* watch, int limit_ms);
void end_watch(void* watch);

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto answer_limit = 60s;  // generous: CI runs several web views at once

// The test's command table: records what the page reports, answers a few test commands.
class TestCommands : public shell::CommandHandler {
  public:
    bool dispatch(shell::App&, const shell::Invocation& invocation,
                  const shell::Reply& reply) override {
        const std::string& name = invocation.name;
        if (name == "ready" || name == "report" || name == "foreign") {
            record(invocation);
            reply.ok();
        } else if (name == "echo") {
            reply.ok(invocation.args);
        } else if (name == "hold") {
            hold();
            reply.ok();
            answered_hold();
        } else if (name == "quick") {
            reply.ok(holding());
        } else if (name == "fail") {
            reply.error(invocation.args.at("message").get<std::string>());
        } else if (name == "throw") {
            throw std::runtime_error("boom");
        } else if (name == "record") {
            nlohmann::ordered_json ordered;
            ordered["text"] = "t";
            ordered["app_name"] = "a";
            ordered["auto_run_last_action"] = false;
            reply.ok(ordered);
        } else {
            return false;
        }
        return true;
    }

    // The page's reports and "quick" never wait, so they may run where the message arrives.
    bool is_instant(std::string_view name) const override {
        return name == "report" || name == "quick";
    }

    // Commands "hold" keep their worker until released (or a bound has passed).
    int holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    bool wait_holding(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, answer_limit, [&] { return holding_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // The next recorded invocation of that name, waiting up to the limit.
    std::optional<json> next(const std::string& name) {
        std::unique_lock lock(mutex_);
        std::optional<json> found;
        changed_.wait_for(lock, answer_limit, [&] {
            for (auto it = seen_.begin(); it != seen_.end(); ++it) {
                if (it->name == name) {
                    found = it->args;
                    seen_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Waits until `count` calls of "hold" have been answered (their answers are on their way).
    bool wait_holds_answered(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, answer_limit, [&] { return holds_answered_ >= count; });
    }

    bool saw(const std::string& name) {
        std::lock_guard lock(mutex_);
        return std::ranges::any_of(seen_, [&](const auto& seen) { return seen.name == name; });
    }

  private:
    void hold() {
        std::unique_lock lock(mutex_);
        ++holding_;
        changed_.notify_all();
        changed_.wait_for(lock, 5s, [&] { return released_; });
        --holding_;
    }

    void answered_hold() {
        std::lock_guard lock(mutex_);
        ++holds_answered_;
        changed_.notify_all();
    }

    void record(const shell::Invocation& invocation) {
        std::lock_guard lock(mutex_);
        seen_.push_back(invocation);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<shell::Invocation> seen_;
    int holding_ = 0;
    int holds_answered_ = 0;
    bool released_ = false;
};

// Unique on the display, which several test processes share.
std::string window_title() { return "Shell test " + std::to_string(getpid()); }

shell::AppConfig test_config() {
    shell::AppConfig config;
    config.product_name = "Velmora Shell Test";
    config.identifier = "app.velmora.shelltest";
    config.version = "1.0.0";
    shell::WindowConfig main;
    main.label = "main";
    main.title = window_title();
    main.size = {640, 480};
    config.windows = {main};
    config.assets = shell_test_page_assets();
    return config;
}

// Runs the shell; `drive` runs on its own thread once setup has run and must end by calling
// app.exit().
std::expected<int, shell::gtk::RunError> run_shell(std::shared_ptr<TestCommands> commands,
                                                   std::function<void(shell::App&)> drive,
                                                   shell::AppConfig config = test_config(),
                                                   unsigned command_threads = 0) {
    std::thread driver;
    shell::gtk::RunSpec spec;
    spec.config = std::move(config);
    spec.command_threads = command_threads;
    spec.commands = commands;
    spec.setup = [&](shell::App& app) -> shell::Status {
        driver = std::thread([&drive, handle = app.handle()] { drive(*handle); });
        return {};
    };
    auto result = shell::gtk::run(std::move(spec));
    if (driver.joinable()) driver.join();
    return result;
}

// Asks the page to invoke a command and gives its report: {"ok": bool, "value": ...}.
json page_invokes(shell::App& app, TestCommands& commands, const std::string& cmd, json args) {
    EXPECT_TRUE(app.emit("invoke", json{{"cmd", cmd}, {"args", args}}.dump()));
    auto report = commands.next("report");
    return report ? report->at("value") : json("no report");
}

TEST(GtkShell, ThePageLoadsFromTheEmbeddedFilesAndCommandsRoundTrip) {
    auto commands = std::make_shared<TestCommands>();
    std::optional<json> ready;
    std::vector<json> reports;
    nlohmann::ordered_json record_reply;
    auto status = run_shell(commands, [&](shell::App& app) {
        ready = commands->next("ready");
        if (ready) {
            reports.push_back(page_invokes(app, *commands, "echo",
                                           {{"text", "caf\u00e9 \u2028 \"quoted\""}, {"n", 42}}));
            reports.push_back(page_invokes(app, *commands, "fail", {{"message", "Failed: x"}}));
            reports.push_back(page_invokes(app, *commands, "get_logz", json::object()));
            reports.push_back(page_invokes(app, *commands, "throw", json::object()));
            reports.push_back(page_invokes(app, *commands, "record", json::object()));
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(ready) << "the page never loaded";
    EXPECT_EQ(ready->at("href"), "velmora://localhost/index.html");
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[0], (json{{"ok", true},
                                {"value", {{"text", "caf\u00e9 \u2028 \"quoted\""}, {"n", 42}}}}));
    EXPECT_EQ(reports[1], (json{{"ok", false}, {"value", "Failed: x"}}));
    EXPECT_EQ(reports[2], (json{{"ok", false}, {"value", "Command get_logz not found"}}));
    EXPECT_EQ(reports[3], (json{{"ok", false}, {"value", "Command throw failed: boom"}}));
    EXPECT_EQ(reports[4]["value"].dump(),
              R"({"app_name":"a","auto_run_last_action":false,"text":"t"})")
        << "the page sees the members; their order is checked by the bridge protocol tests";
}

// What the page draws reaches the screen, not only the page's own state.
TEST(GtkShell, WhatThePageDrawsReachesTheScreen) {
    auto commands = std::make_shared<TestCommands>();
    unsigned long seen = 0;
    auto status = run_shell(commands, [&](shell::App& app) {
        if (commands->next("ready")) {
            EXPECT_TRUE(app.window("main")->show());
            EXPECT_TRUE(app.emit("paint", "\"rgb(32, 96, 160)\""));
            EXPECT_TRUE(commands->next("report"));
            const auto deadline = std::chrono::steady_clock::now() + answer_limit;
            while (std::chrono::steady_clock::now() < deadline) {
                if (window_center_pixel(window_title(), seen) && seen == 0x2060A0) break;
                std::this_thread::sleep_for(50ms);
            }
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(seen, 0x2060A0ul) << std::hex << "the window shows 0x" << seen;
}

TEST(GtkShell, MalformedMessagesAreRejectedWhenTheyCanBeAnswered) {
    auto commands = std::make_shared<TestCommands>();
    std::optional<json> stray;
    auto status = run_shell(commands, [&](shell::App& app) {
        if (commands->next("ready")) {
            EXPECT_TRUE(app.emit("post", json(R"({"id":77,"cmd":5})").dump()));
            EXPECT_TRUE(app.emit("post", json("not json").dump()));
            EXPECT_TRUE(app.emit("post", json(R"({"id":78,"cmd":"echo","args":[1]})").dump()));
            // An ordinary call after them: its answer comes after theirs.
            page_invokes(app, *commands, "echo", json::object());
            EXPECT_TRUE(app.emit("stray", "null"));
            stray = commands->next("report");
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->at("value"),
              (json{{77, false, "The message has no command name \"cmd\"."},
                    {78, false, "The arguments of echo are not a JSON object."}}));
}

// A command that never waits is served while every worker of the pool waits and more calls
// queue behind them; the queued ones are still answered once the workers are free.
TEST(GtkShell, InstantCommandsAreServedWhileEveryWorkerWaits) {
    constexpr int kWorkers = 2;
    constexpr int kHeld = 12;
    auto commands = std::make_shared<TestCommands>();
    json quick;
    json stray;
    auto status = run_shell(
        commands,
        [&](shell::App& app) {
            if (commands->next("ready")) {
                for (int i = 0; i < kHeld; ++i) {
                    const json message = {
                        {"id", 1000 + i}, {"cmd", "hold"}, {"args", json::object()}};
                    EXPECT_TRUE(app.emit("post", json(message.dump()).dump()));
                }
                EXPECT_TRUE(commands->wait_holding(kWorkers));
                quick = page_invokes(app, *commands, "quick", json::object());
                commands->release();
                for (int i = 0; i < 100 && stray.size() < kHeld; ++i) {
                    EXPECT_TRUE(app.emit("stray", "null"));
                    if (auto report = commands->next("report")) stray = report->at("value");
                    if (stray.size() < kHeld) std::this_thread::sleep_for(50ms);
                }
            }
            app.exit(0);
        },
        test_config(), kWorkers);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(quick, (json{{"ok", true}, {"value", kWorkers}}))
        << "answered while both workers still held their calls";
    EXPECT_EQ(stray.size(), static_cast<std::size_t>(kHeld)) << stray.dump();
}

TEST(GtkShell, EmbeddedFilesAreServedWithTheirMimeTypes) {
    auto commands = std::make_shared<TestCommands>();
    std::vector<json> fetched;
    std::optional<json> color;
    auto status = run_shell(commands, [&](shell::App& app) {
        if (commands->next("ready")) {
            for (const char* path :
                 {"/assets/style.css", "/assets/picture.png", "/assets/data.bin", "/missing.js"}) {
                EXPECT_TRUE(app.emit("fetch", json(path).dump()));
                if (auto report = commands->next("report")) fetched.push_back(report->at("value"));
            }
            EXPECT_TRUE(app.emit("style", "null"));
            if (auto report = commands->next("report")) color = report->at("value");
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(fetched.size(), 4u);
    EXPECT_EQ(fetched[0], (json{{"status", 200}, {"type", "text/css"}, {"length", 31}}));
    EXPECT_EQ(fetched[1], (json{{"status", 200}, {"type", "image/png"}, {"length", 18}}));
    EXPECT_EQ(fetched[2],
              (json{{"status", 200}, {"type", "application/octet-stream"}, {"length", 17}}));
    EXPECT_EQ(fetched[3]["status"], 404);
    EXPECT_EQ(color, json("rgb(1, 2, 3)")) << "the stylesheet was not applied";
}

// A page elsewhere that would talk to the native side if it ever loaded.
class ForeignServer {
  public:
    ForeignServer() {
        server_.Get("/", [this](const httplib::Request&, httplib::Response& response) {
            ++hits_;
            response.set_content(
                "<script>window.webkit.messageHandlers.velmora.postMessage("
                "JSON.stringify({id:1,cmd:'foreign',args:{}}));</script>",
                "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ForeignServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int hits() const { return hits_; }

  private:
    httplib::Server server_;
    std::atomic<int> hits_{0};
    int port_ = 0;
    std::thread thread_;
};

TEST(GtkShell, NavigationAwayFromThePageIsRefusedInEveryFrame) {
    ForeignServer foreign;
    auto commands = std::make_shared<TestCommands>();
    std::optional<json> where;
    auto status = run_shell(commands, [&](shell::App& app) {
        if (commands->next("ready")) {
            EXPECT_TRUE(app.emit("frame", json(foreign.url()).dump()));
            EXPECT_TRUE(app.emit("navigate", json(foreign.url()).dump()));
            // Both requests were decided before these round trips came back.
            for (int i = 0; i < 3; ++i) page_invokes(app, *commands, "echo", json::object());
            EXPECT_TRUE(app.emit("where", "null"));
            if (auto report = commands->next("report")) where = report->at("value");
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(where, json("velmora://localhost/index.html"));
    EXPECT_EQ(foreign.hits(), 0);
    EXPECT_FALSE(commands->saw("foreign"));
}

// The development server: the page comes from a loopback HTTP server, and that origin (only)
// talks to the native side.
TEST(GtkShell, ADevelopmentServerPageUsesTheBridge) {
    httplib::Server dev;
    for (const shell::Asset& asset : shell_test_page_assets()) {
        dev.Get(std::string(asset.path), [asset](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(asset.content), std::string(asset.mime_type));
        });
    }
    dev.set_keep_alive_max_count(1);  // so stop() need not wait for idle connections
    int port = dev.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { dev.listen_after_bind(); });

    auto config = test_config();
    config.dev_server_url = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto commands = std::make_shared<TestCommands>();
    std::optional<json> ready;
    json echoed;
    auto status = run_shell(
        commands,
        [&](shell::App& app) {
            ready = commands->next("ready");
            if (ready) echoed = page_invokes(app, *commands, "echo", {{"dev", true}});
            app.exit(0);
        },
        config);
    dev.stop();
    serving.join();
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->at("href"), config.dev_server_url.value() + "index.html");
    EXPECT_EQ(echoed, (json{{"ok", true}, {"value", {{"dev", true}}}}));
}

TEST(GtkShell, EventsReachThePageFromAnyThread) {
    auto commands = std::make_shared<TestCommands>();
    shell::Status refused;
    std::optional<json> seen;
    auto status = run_shell(commands, [&](shell::App& app) {
        if (commands->next("ready")) {
            refused = app.emit("selected-text", "{not json");
            EXPECT_TRUE(app.emit(
                "selected-text",
                R"({"text":"t","app_name":"a","app_icon":null,"auto_run_last_action":true})"));
            if (auto report = commands->next("report")) seen = report->at("value");
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_FALSE(refused);
    EXPECT_EQ(seen, (json{{"unknown_event", "selected-text"},
                          {"payload",
                           {{"text", "t"},
                            {"app_name", "a"},
                            {"app_icon", nullptr},
                            {"auto_run_last_action", true}}}}));
}

// The web processes this test process started (children of the application).
std::vector<pid_t> web_processes() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && parent == getpid() && exe.filename() == "WebKitWebProcess" && state != 'Z') {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// The page's web process is killed while one of its calls is still running: the view loads the
// page again, and the answer meant for the page that is gone does not reach the new one (whose
// ids count from 1 again).
TEST(GtkShell, APageWhoseWebProcessEndedComesBackWithoutItsPredecessorsAnswers) {
    auto commands = std::make_shared<TestCommands>();
    std::optional<json> first;
    std::optional<json> again;
    std::optional<json> stray;
    json echoed;
    auto status = run_shell(commands, [&](shell::App& app) {
        first = commands->next("ready");
        if (first) {
            // Id 2 is what the next page's first call after "ready" will use.
            EXPECT_TRUE(app.emit("post", json(R"({"id":2,"cmd":"hold","args":{}})").dump()));
            EXPECT_TRUE(commands->wait_holding(1));
            const auto killed = web_processes();
            EXPECT_EQ(killed.size(), 1u);
            for (pid_t pid : killed) ::kill(pid, SIGKILL);
            again = commands->next("ready");
            commands->release();
            EXPECT_TRUE(commands->wait_holds_answered(1));
            // Posted after the stale answer, so the page reports after it would have arrived.
            EXPECT_TRUE(app.emit("stray", "null"));
            if (auto report = commands->next("report")) stray = report->at("value");
            echoed = page_invokes(app, *commands, "echo", {{"after", "reload"}});
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_TRUE(first) << "the page never loaded";
    ASSERT_TRUE(again) << "the page did not come back";
    EXPECT_EQ(again->at("href"), first->at("href"));
    EXPECT_EQ(stray, json::array())
        << "an answer meant for the page that is gone reached the new one";
    EXPECT_EQ(echoed, (json{{"ok", true}, {"value", {{"after", "reload"}}}}));
}

TEST(GtkShell, ThePasteboardHoldsWhatWasWritten) {
    auto commands = std::make_shared<TestCommands>();
    shell::Status written;
    std::expected<std::optional<std::string>, std::string> from_worker, from_main;
    const std::string text = "pasteboard \u00e9 " + std::to_string(getpid());
    shell::gtk::RunSpec spec;
    spec.config = test_config();
    spec.plugins.pasteboard = shell::gtk::make_pasteboard();
    std::thread driver;
    spec.setup = [&](shell::App& app) -> shell::Status {
        driver = std::thread([&, handle = app.handle()] {
            written = handle->pasteboard().write_text(text);
            from_worker = handle->pasteboard().read_text();
            EXPECT_TRUE(handle->run_on_main([&] { from_main = handle->pasteboard().read_text(); }));
            handle->exit(0);
        });
        return {};
    };
    auto status = shell::gtk::run(std::move(spec));
    if (driver.joinable()) driver.join();
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(from_worker) << from_worker.error();
    EXPECT_EQ(*from_worker, text);
    ASSERT_TRUE(from_main) << from_main.error();
    EXPECT_EQ(*from_main, text);
}

TEST(GtkShell, WindowRequestsFromOtherThreadsRunOnTheMainLoopInOrder) {
    auto commands = std::make_shared<TestCommands>();
    bool on_main_inside = false;
    bool on_main_outside = true;
    std::vector<int> order;
    std::expected<bool, std::string> hidden = std::unexpected(std::string("not asked"));
    std::expected<bool, std::string> shown = std::unexpected(std::string("not asked"));
    std::expected<shell::Position, std::string> position =
        std::unexpected(std::string("not asked"));
    std::shared_ptr<shell::Window> missing;
    auto status = run_shell(commands, [&](shell::App& app) {
        on_main_outside = app.is_main_thread();
        on_main_inside = app.run_on_main([&] { return app.is_main_thread(); }).value_or(false);
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(app.post([&order, i] { order.push_back(i); }));
        auto window = app.window("main");
        missing = app.window("settings");
        if (window) {
            EXPECT_TRUE(window->hide());
            hidden = window->is_visible();  // waits, so the hide before it has run
            EXPECT_TRUE(window->show());
            shown = window->is_visible();
            EXPECT_TRUE(window->set_position({40, 30}));
            position = window->outer_position();
        }
        app.exit(7);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 7);
    EXPECT_FALSE(on_main_outside);
    EXPECT_TRUE(on_main_inside);
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::ranges::is_sorted(order));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(hidden, false);
    EXPECT_EQ(shown, true);
    ASSERT_TRUE(position) << position.error();
}

// A task that throws on the main loop is reported in one line on standard error; the loop and
// the tasks after it go on. What run_on_main runs throws to the caller that waits for it.
TEST(GtkShell, AThrowingMainLoopTaskIsReportedAndTheLoopGoesOn) {
    auto commands = std::make_shared<TestCommands>();
    std::mutex mutex;
    std::condition_variable ran_cv;
    std::vector<std::string> ran;
    std::string rethrown;
    std::expected<std::string, std::string> after = std::unexpected(std::string("not asked"));
    ::testing::internal::CaptureStderr();
    auto status = run_shell(commands, [&](shell::App& app) {
        EXPECT_TRUE(app.post([] { throw std::runtime_error("posted boom"); }));
        EXPECT_TRUE(app.post_after(0ms, [] { throw std::runtime_error("delayed boom"); }));
        EXPECT_TRUE(app.post_after(0ms, [&] {
            std::lock_guard lock(mutex);
            ran.push_back("delayed");
            ran_cv.notify_all();
        }));
        try {
            velmora::drop_result(
                app.run_on_main([]() -> int { throw std::runtime_error("waited boom"); }),
                "it throws on the caller's thread before there is a result");
        } catch (const std::runtime_error& error) {
            rethrown = error.what();
        }
        after = app.run_on_main([] { return std::string("next task"); });
        {
            std::unique_lock lock(mutex);
            ran_cv.wait_for(lock, answer_limit, [&] { return !ran.empty(); });
        }
        app.exit(0);
    });
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(after, "next task");
    EXPECT_EQ(rethrown, "waited boom");
    EXPECT_EQ(ran, (std::vector<std::string>{"delayed"}));
    for (const char* line :
         {"A main-loop task failed: posted boom\n", "A main-loop task failed: delayed boom\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << written;
    }
    EXPECT_EQ(written.find("waited boom"), std::string::npos) << written;
}

TEST(GtkShell, DelayedTasksRunOnTheMainLoopOnceDueAndTheUndueAreDroppedAtTheEnd) {
    auto commands = std::make_shared<TestCommands>();
    std::mutex mutex;
    std::condition_variable ran_cv;
    std::vector<std::string> ran;
    std::chrono::steady_clock::duration waited{};
    bool on_main = false;
    auto held = std::make_shared<int>(0);  // owned by the task that never falls due
    std::shared_ptr<shell::App> app_after_run;
    auto status = run_shell(commands, [&](shell::App& app) {
        app_after_run = app.handle();
        const auto posted = std::chrono::steady_clock::now();
        EXPECT_TRUE(app.post_after(std::chrono::hours(1), [&ran, held] { ran.push_back("hour"); }));
        // Far enough apart that a main loop held up by a loaded machine still finds only the
        // first one due when it next looks.
        EXPECT_TRUE(app.post_after(250ms, [&] {
            std::lock_guard lock(mutex);
            waited = std::chrono::steady_clock::now() - posted;
            on_main = app.is_main_thread();
            ran.push_back("250ms");
            ran_cv.notify_all();
        }));
        EXPECT_TRUE(app.post_after(0ms, [&] {
            std::lock_guard lock(mutex);
            ran.push_back("0ms");
        }));
        {
            std::unique_lock lock(mutex);
            ran_cv.wait_for(lock, answer_limit, [&] { return ran.size() == 2; });
        }
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(ran, (std::vector<std::string>{"0ms", "250ms"}));
    EXPECT_TRUE(on_main);
    EXPECT_GE(waited, 250ms);
    EXPECT_EQ(held.use_count(), 1) << "the task not yet due is still kept";
    ASSERT_NE(app_after_run, nullptr);
    EXPECT_FALSE(app_after_run->post_after(0ms, [] {}));
}

TEST(GtkShell, SetupAndConfigurationFailuresEndTheRun) {
    shell::gtk::RunSpec failing;
    failing.config = test_config();
    failing.setup = [](shell::App&) -> shell::Status {
        return std::unexpected(std::string("tray refused"));
    };
    auto setup = shell::gtk::run(std::move(failing));
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().stage, shell::gtk::RunError::Stage::setup);
    EXPECT_EQ(setup.error().message, "tray refused");

    shell::gtk::RunSpec twice;
    twice.config = test_config();
    twice.config.windows.push_back(twice.config.windows.front());
    auto duplicate = shell::gtk::run(std::move(twice));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().stage, shell::gtk::RunError::Stage::build);
    EXPECT_EQ(duplicate.error().message, "Two windows are labelled main.");

    shell::gtk::RunSpec no_page;
    no_page.config = test_config();
    no_page.config.windows.front().page = "missing.html";
    auto missing = shell::gtk::run(std::move(no_page));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "The page missing.html of window main is not among the embedded files.");
}

// A 1 by 1 RGBA PNG.
const std::vector<std::uint8_t> tiny_png = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(GtkShell, TheTrayIsBuiltOnceFromAPngIcon) {
    auto commands = std::make_shared<TestCommands>();
    shell::Status not_png, built, again, from_worker;
    auto status = run_shell(commands, [&](shell::App& app) {
        auto tray = [](std::vector<std::uint8_t> icon) {
            return shell::TrayConfig{
                std::move(icon),
                "Velmora",
                {shell::TrayMenuItem::item("show", "Show Velmora"),
                 shell::TrayMenuItem::separator_line(), shell::TrayMenuItem::item("quit", "Quit")},
                true,
                [](shell::App& handle, std::string_view id) {
                    if (id == "quit") handle.exit(0);
                },
                ""};
        };
        not_png = app.create_tray(tray({1, 2, 3}));
        built = app.create_tray(tray(tiny_png));
        again = app.create_tray(tray(tiny_png));
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_FALSE(not_png);
    EXPECT_EQ(not_png.error(), "The tray icon is not a PNG picture.");
    EXPECT_TRUE(built) << built.error();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The tray already exists.");
}

TEST(GtkShell, ACloseRequestReachesTheHandlerWhichMayPreventIt) {
    auto commands = std::make_shared<TestCommands>();
    std::mutex mutex;
    std::condition_variable closed;
    int close_requests = 0;
    bool sent_first = false, sent_second = false;
    std::expected<bool, std::string> visible_after_prevented = false;
    std::expected<bool, std::string> visible_after_close = true;
    auto status = run_shell(commands, [&](shell::App& app) {
        auto window = app.window("main");
        bool prevent = true;
        window->on_event([&](shell::WindowEvent& event) {
            if (event.kind != shell::WindowEventKind::close_requested) return;
            if (prevent) event.prevent_close();
            std::lock_guard lock(mutex);
            ++close_requests;
            closed.notify_all();
        });
        auto wait_for = [&](int count) {
            std::unique_lock lock(mutex);
            return closed.wait_for(lock, answer_limit, [&] { return close_requests >= count; });
        };
        commands->next("ready");  // the window is mapped by now
        sent_first = request_close(window_title()) && wait_for(1);
        visible_after_prevented = window->is_visible();
        EXPECT_TRUE(app.run_on_main([&] { prevent = false; }));
        sent_second = request_close(window_title()) && wait_for(2);
        visible_after_close = window->is_visible();
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(sent_first);
    EXPECT_EQ(visible_after_prevented, true);
    EXPECT_TRUE(sent_second);
    EXPECT_EQ(visible_after_close, false) << "an unprevented close hides the window";
}

TEST(GtkShell, AFocusRequestCarriesARealTimeForTheWindowManager) {
    // A window manager that prevents focus stealing refuses an activation stamped 0 ("now").
    auto commands = std::make_shared<TestCommands>();
    long stamped = -1;
    auto status = run_shell(commands, [&](shell::App& app) {
        auto window = app.window("main");
        commands->next("ready");  // mapped, so focusing asks the window manager
        void* watch = watch_activations();
        EXPECT_TRUE(window->set_focus());
        stamped = next_activation_time(watch, 5000);
        end_watch(watch);
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_GT(stamped, 0) << "-1: no activation request; 0: stamped with no time";
}

// Waits (bounded) until the X server reports the window at that size; gives the last size seen.
std::pair<int, int> wait_for_size(int width, int height) {
    int seen_width = 0;
    int seen_height = 0;
    auto deadline = std::chrono::steady_clock::now() + answer_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (window_size(window_title(), seen_width, seen_height) && seen_width == width &&
            seen_height == height) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return {seen_width, seen_height};
}

// The settings mode of the main window: fixed at 900 by 710.
void set_settings_mode(shell::Window& window) {
    EXPECT_TRUE(window.set_resizable(false));
    EXPECT_TRUE(window.set_min_size(shell::Size{700, 710}));
    EXPECT_TRUE(window.set_max_size(shell::Size{900, 710}));
    EXPECT_TRUE(window.set_size({900, 710}));
}

TEST(GtkShell, SizesAndLimitsReachTheWindowAlsoWhenItIsNotResizable) {
    auto commands = std::make_shared<TestCommands>();
    std::pair<int, int> fixed, resizable;
    auto status = run_shell(commands, [&](shell::App& app) {
        auto window = app.window("main");
        commands->next("ready");
        set_settings_mode(*window);
        fixed = wait_for_size(900, 710);
        // The main mode: resizable, 900 by 500, centred.
        EXPECT_TRUE(window->set_resizable(true));
        EXPECT_TRUE(window->set_min_size(shell::Size{700, 500}));
        EXPECT_TRUE(window->set_max_size(shell::Size{900, 1000}));
        EXPECT_TRUE(window->set_size({900, 500}));
        EXPECT_TRUE(window->center());
        resizable = wait_for_size(900, 500);
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(fixed, std::make_pair(900, 710));
    EXPECT_EQ(resizable, std::make_pair(900, 500));
}

TEST(GtkShell, AFixedWindowKeepsToTheWorkAreaAboveAPanel) {
    // The panel leaves a work area lower than the settings mode's 710 px.
    void* dock = open_bottom_dock(500);
    ASSERT_NE(dock, nullptr);
    int area_bottom = 0;
    auto deadline = std::chrono::steady_clock::now() + answer_limit;
    while ((area_bottom = work_area_bottom()) == 0 || area_bottom > 600) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no work area above the dock";
        std::this_thread::sleep_for(20ms);
    }
    auto commands = std::make_shared<TestCommands>();
    int y = -1;
    int height = 0;
    int screen_height = 0;
    auto status = run_shell(commands, [&](shell::App& app) {
        auto window = app.window("main");
        commands->next("ready");
        set_settings_mode(*window);
        EXPECT_TRUE(window->set_position({0, 300}));
        auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (window_frame(window_title(), y, height, screen_height) && y >= 0 &&
                y + height <= area_bottom) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        app.exit(0);
    });
    close_dock(dock);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_GE(y, 0);
    EXPECT_LE(y + height, area_bottom) << "the frame is " << height << " px high at " << y;
}

TEST(GtkShell, ASizeTheWindowSystemCannotTakeIsRefused) {
    auto commands = std::make_shared<TestCommands>();
    std::vector<shell::Status> refused;
    std::pair<int, int> kept;
    auto status = run_shell(commands, [&](shell::App& app) {
        auto window = app.window("main");
        commands->next("ready");
        refused.push_back(window->set_min_size(shell::Size{700, 1e12}));
        refused.push_back(window->set_max_size(shell::Size{900, 1e12}));
        refused.push_back(window->set_size({900, 1e12}));
        refused.push_back(window->set_size({std::numeric_limits<double>::infinity(), 500}));
        kept = wait_for_size(640, 480);
        app.exit(0);
    });
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(refused.size(), 4u);
    for (const auto& outcome : refused) EXPECT_FALSE(outcome);
    EXPECT_EQ(refused[0].error(),
              "A window size of 700 x 1e+12 is beyond what the window system can take.");
    EXPECT_EQ(kept, std::make_pair(640, 480));
}

// What Velmora leaves on the clipboard outlives it when a clipboard manager runs, also when it
// is asked to end by a signal, which ends it in the same order as the tray's Quit.
TEST(GtkShell, ASignalToEndQuitsInOrderAndTheClipboardManagerKeepsTheText) {
    for (int signal : {SIGTERM, SIGINT}) {
        test_support::Child manager({VELMORA_X11_TEST_CLIENT, "--clipboard-manager"});
        ASSERT_EQ(manager.line(), "ready");
        const std::string text = "kept after signal " + std::to_string(signal);
        shell::Status written;
        shell::gtk::RunSpec spec;
        spec.config = test_config();
        spec.plugins.pasteboard = shell::gtk::make_pasteboard();
        std::thread driver;
        spec.setup = [&](shell::App& app) -> shell::Status {
            driver = std::thread([&, handle = app.handle()] {
                written = handle->pasteboard().write_text(text);
                ::kill(::getpid(), signal);
            });
            return {};
        };
        auto status = shell::gtk::run(std::move(spec));
        if (driver.joinable()) driver.join();
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(*status, 0);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(manager.line(), "stored:" + text);
    }
}

}  // namespace
