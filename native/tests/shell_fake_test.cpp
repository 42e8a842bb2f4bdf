// The in-memory shell behaves like the real one where the system's tests rely on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/fake/fake_app.hpp"
#include "wait_until.h"

namespace {

using shell::Hotkey;
using shell::KeyState;
using shell::Modifier;
using shell::fake::FakeApp;
using std::chrono::seconds;
using velmora::testing::wait_until;

std::string outcome_of(const shell::Status& status) {
    return status ? "done" : "failed: " + status.error();
}

TEST(FakeWindow, RecordsRequestsInOrderAndKeepsTheGeometry) {
    auto app = FakeApp::create();
    auto main = app->add_window("main");
    auto window = app->window("main");
    ASSERT_EQ(window, main);
    EXPECT_EQ(app->window("other"), nullptr);

    ASSERT_TRUE(window->set_resizable(false));
    ASSERT_TRUE(window->set_min_size(shell::Size{700, 710}));
    ASSERT_TRUE(window->set_max_size(std::nullopt));
    ASSERT_TRUE(window->set_size({900, 710}));
    ASSERT_TRUE(window->set_position({10, -20}));
    EXPECT_EQ(window->outer_position().value(), (shell::Position{10, -20}));
    EXPECT_EQ(main->calls(),
              (std::vector<std::string>{"set_resizable(false)", "set_min_size(700x710)",
                                        "set_max_size(none)", "set_size(900x710)",
                                        "set_position(10,-20)", "outer_position"}));
    auto geometry = main->geometry();
    EXPECT_FALSE(geometry.resizable);
    EXPECT_EQ(geometry.size, (shell::Size{900, 710}));
    EXPECT_EQ(geometry.max_size, std::nullopt);
}

TEST(FakeWindow, AFailingOperationIsRecordedReportedAndChangesNothing) {
    auto app = FakeApp::create();
    auto main = app->add_window("main");
    main->failures().fail("hide", "window gone");
    EXPECT_EQ(main->hide().error(), "window gone");
    EXPECT_TRUE(main->geometry().visible);
    EXPECT_EQ(main->calls(), std::vector<std::string>{"hide"});
    main->failures().clear("hide");
    EXPECT_TRUE(main->hide());
    EXPECT_FALSE(main->is_visible().value());
}

// From another thread a change is carried out on the main loop, in the order sent, and the caller
// has only the posting's outcome: a refusal there reaches nobody, as on the real shell.
TEST(FakeWindow, AChangeFromAnotherThreadWaitsForTheLoopAndItsRefusalStaysThere) {
    auto app = FakeApp::create();
    auto main = app->add_window("main");
    main->failures().fail("hide", "refused");
    std::vector<std::string> answers;
    std::thread([&] {
        answers.push_back(outcome_of(main->hide()));
        answers.push_back(outcome_of(main->set_size({900, 500})));
    }).join();
    EXPECT_EQ(answers, (std::vector<std::string>{"done", "done"}));
    EXPECT_TRUE(main->calls().empty()) << "carried out before the main loop ran";
    EXPECT_EQ(app->run_pending(), 2u);
    EXPECT_EQ(main->calls(), (std::vector<std::string>{"hide", "set_size(900x500)"}));
    EXPECT_TRUE(main->geometry().visible);
    EXPECT_EQ(main->geometry().size, (shell::Size{900, 500}));

    app->failures().fail("post", "The main loop has ended.");
    std::string shown;
    std::thread([&] { shown = outcome_of(main->show()); }).join();
    EXPECT_EQ(shown, "failed: The main loop has ended.");
    EXPECT_EQ(app->run_pending(), 0u);
}

TEST(FakeWindow, ACloseRequestCanBePrevented) {
    auto app = FakeApp::create();
    auto main = app->add_window("main");
    EXPECT_FALSE(main->fire(shell::WindowEventKind::close_requested).close_prevented);
    EXPECT_FALSE(main->geometry().visible);

    ASSERT_TRUE(main->show());
    main->on_event([&](shell::WindowEvent& event) {
        if (event.kind != shell::WindowEventKind::close_requested) return;
        event.prevent_close();
        EXPECT_TRUE(main->hide());  // handlers may call back into the window
    });
    EXPECT_FALSE(main->fire(shell::WindowEventKind::focused).close_prevented);
    EXPECT_TRUE(main->fire(shell::WindowEventKind::close_requested).close_prevented);
    EXPECT_EQ(main->calls().back(), "hide");
}

TEST(FakeApp, RecordsEventsAndRefusesPayloadsThatAreNotJson) {
    auto app = FakeApp::create();
    ASSERT_TRUE(app->emit("app-shown", R"({"auto_run_last_action":false})"));
    EXPECT_FALSE(app->emit("selected-text", "{oops"));
    app->failures().fail("emit", "no page");
    EXPECT_EQ(app->emit("show-settings", "null").error(), "no page");
    EXPECT_EQ(app->events(), (std::vector<shell::fake::EmittedEvent>{
                                 {"app-shown", R"({"auto_run_last_action":false})"}}));
}

TEST(FakeApp, TrayItemsReachTheMenuHandler) {
    auto app = FakeApp::create();
    EXPECT_FALSE(app->choose_tray_item("quit"));
    std::vector<std::string> chosen;
    shell::TrayConfig tray{
        {1, 2, 3},
        "Velmora",
        {shell::TrayMenuItem::item("show", "Show"), shell::TrayMenuItem::separator_line(),
         shell::TrayMenuItem::item("quit", "Quit")},
        true,
        [&](shell::App& handle, std::string_view id) {
            chosen.emplace_back(id);
            if (id == "quit") handle.exit(0);
        },
        ""};
    ASSERT_TRUE(app->create_tray(tray));
    EXPECT_FALSE(app->create_tray(tray));
    EXPECT_TRUE(app->choose_tray_item("quit"));
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
    EXPECT_EQ(app->exit_status(), 0);
    EXPECT_EQ(app->tray().tooltip, "Velmora");
    EXPECT_TRUE(app->tray().menu[1].separator);
}

TEST(FakeApp, DelayedTasksRunOnlyAsTheTestMovesTheClock) {
    using std::chrono::milliseconds;
    auto app = FakeApp::create();
    std::vector<std::string> ran;
    ASSERT_TRUE(app->post_after(milliseconds(80), [&] { ran.push_back("80"); }));
    ASSERT_TRUE(app->post_after(milliseconds(30), [&] {
        ran.push_back("30");
        // Falls due within the same advance, after the one at 80.
        EXPECT_TRUE(app->post_after(milliseconds(60), [&] { ran.push_back("30+60"); }));
    }));
    ASSERT_TRUE(app->post_after(milliseconds(80), [&] { ran.push_back("80 second"); }));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(app->delayed_tasks(), 3u);

    app->advance_clock(milliseconds(79));
    EXPECT_EQ(ran, (std::vector<std::string>{"30"}));
    app->advance_clock(milliseconds(1));
    EXPECT_EQ(ran, (std::vector<std::string>{"30", "80", "80 second"}));
    app->advance_clock(milliseconds(10));
    EXPECT_EQ(ran, (std::vector<std::string>{"30", "80", "80 second", "30+60"}));
    EXPECT_EQ(app->delayed_tasks(), 0u);

    app->failures().fail("post_after", "loop ended");
    EXPECT_EQ(app->post_after(milliseconds(0), [&] { ran.push_back("never"); }).error(),
              "loop ended");
    app->advance_clock(milliseconds(1000));
    EXPECT_EQ(ran.size(), 4u);
}

// A failing task is reported on standard error and the loop goes on, as on the real shell.
TEST(FakeApp, AThrowingMainLoopTaskIsReportedAndTheNextOneRuns) {
    using std::chrono::milliseconds;
    auto app = FakeApp::create();
    std::vector<std::string> ran;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(app->post([] { throw std::runtime_error("posted boom"); }));
    EXPECT_TRUE(app->post([&] { ran.push_back("posted"); }));
    ASSERT_TRUE(app->post_after(milliseconds(10), [] { throw 7; }));
    ASSERT_TRUE(app->post_after(milliseconds(10), [&] { ran.push_back("delayed"); }));
    app->advance_clock(milliseconds(10));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "delayed"}));
    EXPECT_EQ(written,
              "A main-loop task failed: posted boom\n"
              "A main-loop task failed with an exception of unknown type.\n");
}

// As on the real shell, a posted task waits for the main loop whichever thread posted it, and the
// loop runs the tasks in the order posted, on the main thread.
TEST(FakeMainLoop, PostedTasksWaitForTheLoopAndRunInTheOrderPosted) {
    auto app = FakeApp::create();
    std::vector<std::string> ran;  // written by the main loop only
    auto note = [&](std::string what) {
        return [&ran, &app, what = std::move(what)] {
            ran.push_back(what + (app->is_main_thread() ? "" : " off the main thread"));
        };
    };
    ASSERT_TRUE(app->post([&] {
        note("first")();
        EXPECT_TRUE(app->post(note("posted by the first")));
    }));
    std::thread([&] { EXPECT_TRUE(app->post(note("from a worker"))); }).join();
    ASSERT_TRUE(app->post(note("last")));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(app->pending_tasks(), 3u);

    EXPECT_EQ(app->run_pending(), 4u);
    EXPECT_EQ(ran,
              (std::vector<std::string>{"first", "from a worker", "last", "posted by the first"}));
    EXPECT_EQ(app->pending_tasks(), 0u);
}

// Every caller that waits for the main loop on the real shell (run_on_main, a window's read, a
// hot key's registration) waits for the fake's loop too, and gets the outcome the task gave.
TEST(FakeMainLoop, CallersOnAnotherThreadWaitForTheLoopAndGetItsAnswer) {
    const Hotkey cmd_k{Modifier::super, "KeyK"};
    struct Case {
        const char* label;
        std::function<std::string(FakeApp&)> call;  // on a worker thread
        std::string answer;
    };
    const Case cases[] = {
        {"run_on_main",
         [](FakeApp& app) {
             return app.run_on_main([&app] { return app.is_main_thread(); }).value() ? "main"
                                                                                     : "worker";
         },
         "main"},
        {"a window's read",
         [](FakeApp& app) {
             app.fake_window("main")->failures().fail("outer_position", "unmapped");
             return app.window("main")->outer_position().error();
         },
         "unmapped"},
        {"a registration",
         [&](FakeApp& app) { return outcome_of(app.global_shortcuts().register_hotkey(cmd_k)); },
         "done"},
        {"an unregistration",
         [&](FakeApp& app) { return outcome_of(app.global_shortcuts().unregister_hotkey(cmd_k)); },
         "failed: Super+KeyK is not registered."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto app = FakeApp::create();
        app->add_window("main");
        std::string answer;
        std::atomic<bool> answered{false};
        std::thread worker([&] {
            answer = c.call(*app);
            answered = true;
        });
        EXPECT_TRUE(wait_until([&] { return app->pending_tasks() == 1; }, seconds(10)))
            << "the request never reached the main loop";
        EXPECT_FALSE(answered) << "answered before the main loop ran";
        ASSERT_TRUE(app->run_until([&] { return answered.load(); }, seconds(10)))
            << "no answer once the main loop ran";
        worker.join();
        EXPECT_EQ(answer, c.answer);
    }
}

// Between a command thread's post and the task's run, other threads go on: the interleaving the
// real shell allows, which a test of overlapping commands has to be able to produce.
TEST(FakeMainLoop, OtherThreadsWorkComesBetweenAPostAndItsRun) {
    auto app = FakeApp::create();
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard lock(order_mutex);
        order.push_back(std::move(what));
    };
    std::atomic<bool> answered{false};
    std::thread command([&] {
        EXPECT_TRUE(app->run_on_main([&] { note("the command's task"); }));
        note("the command has its answer");
        answered = true;
    });
    EXPECT_TRUE(wait_until([&] { return app->pending_tasks() == 1; }, seconds(10)))
        << "the command's task never reached the main loop";
    std::thread([&] { note("another command"); }).join();
    ASSERT_TRUE(app->run_until([&] { return answered.load(); }, seconds(10)))
        << "the command never had its answer";
    command.join();
    EXPECT_EQ(order, (std::vector<std::string>{"another command", "the command's task",
                                               "the command has its answer"}));
}

TEST(FakeGlobalShortcuts, APressReachesTheHandlerOnlyForARegisteredHotKey) {
    auto app = FakeApp::create();
    std::vector<std::pair<std::string, KeyState>> seen;
    app->global_shortcuts().set_handler(
        [&](shell::App& handle, const Hotkey& hotkey, KeyState state) {
            EXPECT_EQ(&handle, app.get());
            seen.emplace_back(hotkey.code, state);
        });
    const Hotkey cmd_k{Modifier::super, "KeyK"};
    EXPECT_FALSE(app->fake_global_shortcuts().press(cmd_k));
    ASSERT_TRUE(app->global_shortcuts().register_hotkey(cmd_k));
    EXPECT_FALSE(app->global_shortcuts().register_hotkey(cmd_k));  // already held
    EXPECT_TRUE(app->fake_global_shortcuts().press(cmd_k));
    EXPECT_TRUE(app->fake_global_shortcuts().release(cmd_k));
    ASSERT_TRUE(app->global_shortcuts().unregister_hotkey(cmd_k));
    EXPECT_FALSE(app->fake_global_shortcuts().press(cmd_k));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, KeyState>>{{"KeyK", KeyState::pressed},
                                                                   {"KeyK", KeyState::released}}));
    EXPECT_EQ(app->fake_global_shortcuts().calls(),
              (std::vector<std::string>{"register(Super+KeyK)", "register(Super+KeyK)",
                                        "unregister(Super+KeyK)"}));
}

TEST(FakeGlobalShortcuts, ARefusedHotKeyGivesItsMessage) {
    auto app = FakeApp::create();
    const Hotkey taken{Modifier::control | Modifier::shift, "KeyJ"};
    app->fake_global_shortcuts().refuse(taken, "Control+Shift+J is taken by another application.");
    EXPECT_EQ(app->global_shortcuts().register_hotkey(taken).error(),
              "Control+Shift+J is taken by another application.");
    EXPECT_TRUE(app->fake_global_shortcuts().registered().empty());
    app->fake_global_shortcuts().accept(taken);
    EXPECT_TRUE(app->global_shortcuts().register_hotkey(taken));
    EXPECT_EQ(shell::describe(taken), "Control+Shift+KeyJ");
}

TEST(FakePasteboard, HoldsTextSetByTheTestOrWritten) {
    auto app = FakeApp::create();
    EXPECT_EQ(app->pasteboard().read_text().value(), std::nullopt);
    app->fake_pasteboard().set_text("from another app");
    EXPECT_EQ(app->pasteboard().read_text().value(), "from another app");
    ASSERT_TRUE(app->pasteboard().write_text("answer"));
    app->fake_pasteboard().failures().fail("write_text", "clipboard owned elsewhere");
    EXPECT_EQ(app->pasteboard().write_text("lost").error(), "clipboard owned elsewhere");
    EXPECT_EQ(app->fake_pasteboard().text(), "answer");
    EXPECT_EQ(app->fake_pasteboard().writes(), std::vector<std::string>{"answer"});
}

TEST(FakeLaunchAtLogin, SwitchesAndRecords) {
    auto app = FakeApp::create();
    ASSERT_TRUE(app->launch_at_login().enable());
    EXPECT_TRUE(app->launch_at_login().is_enabled().value());
    app->fake_launch_at_login().failures().fail("disable", "read-only");
    EXPECT_EQ(app->launch_at_login().disable().error(), "read-only");
    EXPECT_TRUE(app->fake_launch_at_login().enabled());
    EXPECT_EQ(app->fake_launch_at_login().calls(), (std::vector<std::string>{"enable", "disable"}));
}

TEST(FakeScripting, AnswersWithTheFrontmostApplicationAndRecordsEveryRequest) {
    auto app = FakeApp::create();
    auto& desktop = app->scripting();
    EXPECT_EQ(desktop.frontmost_app_and_selection().value(), shell::FrontmostSelection{});
    app->fake_scripting().set_frontmost({"TextEdit", "picked", 42});
    EXPECT_EQ(desktop.frontmost_app_name().value(), "TextEdit");
    EXPECT_EQ(desktop.frontmost_app_and_selection().value(),
              (shell::FrontmostSelection{"TextEdit", "picked", 42}));

    std::vector<std::string> observed;
    app->fake_scripting().set_observer([&](std::string_view call) { observed.emplace_back(call); });
    app->fake_scripting().failures().fail("paste", "cannot start");
    EXPECT_TRUE(desktop.copy());
    EXPECT_EQ(desktop.paste().error(), "cannot start");
    EXPECT_TRUE(desktop.switch_to_previous_app());
    EXPECT_TRUE(desktop.activate_app("Notes"));
    const std::vector<std::string> requests{"copy", "paste", "switch_to_previous_app",
                                            "activate_app(Notes)"};
    EXPECT_EQ(observed, requests);
    EXPECT_EQ(app->fake_scripting().calls(),
              (std::vector<std::string>{"frontmost_app_and_selection", "frontmost_app_name",
                                        "frontmost_app_and_selection", "copy", "paste",
                                        "switch_to_previous_app", "activate_app(Notes)"}));
}

class EchoCommands : public shell::CommandHandler {
  public:
    bool dispatch(shell::App&, const shell::Invocation& invocation,
                  const shell::Reply& reply) override {
        if (invocation.name == "echo") {
            std::thread([reply, args = invocation.args] { reply.ok(args); }).detach();
            return true;
        }
        if (invocation.name == "silent") return true;  // never answers
        return false;
    }
};

// Where the shell runs a command (a worker thread; an instant one where the message arrives, the
// main thread) and how it answers: through the main loop, after what the command posted.
class ThreadCommands : public shell::CommandHandler {
  public:
    bool dispatch(shell::App& app, const shell::Invocation& invocation,
                  const shell::Reply& reply) override {
        if (invocation.name != "where" && invocation.name != "instant") return false;
        const bool on_main = app.is_main_thread();
        if (auto posted = app.post([this] { ++posted_tasks_run; }); !posted) {
            reply.error(posted.error());
            return true;
        }
        reply.ok(on_main ? "main thread" : "worker thread");
        return true;
    }
    bool is_instant(std::string_view name) const override { return name == "instant"; }

    int posted_tasks_run = 0;  // main loop only
};

TEST(FakeApp, InvokeRunsACommandWhereTheShellWouldAndAnswersThroughTheLoop) {
    auto app = FakeApp::create();
    ThreadCommands commands;
    const auto worker = app->invoke(commands, "where");
    EXPECT_TRUE(worker.ok);
    EXPECT_EQ(worker.value, "worker thread");
    EXPECT_EQ(commands.posted_tasks_run, 1) << "answered before the task it posted had run";
    const auto instant = app->invoke(commands, "instant");
    EXPECT_EQ(instant.value, "main thread");
    // Answered at once on the main thread; the task it posted waits for the loop.
    EXPECT_EQ(commands.posted_tasks_run, 1);
    EXPECT_EQ(app->run_pending(), 1u);
    EXPECT_EQ(commands.posted_tasks_run, 2);
}

TEST(FakeApp, InvokeRunsACommandAndWaitsForItsAnswer) {
    auto app = FakeApp::create();
    EchoCommands commands;
    auto echoed = app->invoke(commands, "echo", {{"key", "theme"}});
    EXPECT_TRUE(echoed.ok);
    EXPECT_EQ(echoed.value, nlohmann::ordered_json({{"key", "theme"}}));
    auto unknown = app->invoke(commands, "get_logz");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "Command get_logz not found");
    auto silent = app->invoke(commands, "silent");
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.value, "Command silent ended without an answer.");
}

}  // namespace
