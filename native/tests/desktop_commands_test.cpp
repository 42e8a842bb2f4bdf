#include "desktop_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "await_result.h"
#include "db.h"
#include "fake_tools.h"
#include "shell/fake/fake_app.hpp"
#include "shortcut.h"
#include "store_test_env.h"
#include "wait_until.h"

namespace velmora {
namespace {

using shell::fake::FakeApp;
using Calls = std::vector<std::string>;

// What the page would see of a command that resolves with nothing.
std::string answer_of(const std::expected<void, std::string>& result) {
    return result ? "resolved" : "rejected: " + result.error();
}

template <class T>
bool is_ready(const std::future<T>& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Runs `body` as the shell runs a command: on a worker thread, while this thread (the fake's main
// thread) runs the main loop for what the command asks of the windows.
template <class Body>
auto on_command_thread(FakeApp& app, Body body) {
    auto answer = std::async(std::launch::async, std::move(body));
    EXPECT_TRUE(app.run_until([&] { return is_ready(answer); }, testing::answer_limit))
        << "the command never returned";
    return testing::value_within(answer, "The command");
}

class WindowModeTest : public ::testing::Test {
  protected:
    WindowModeTest() {
        auto geometry = window_->geometry();
        geometry.position = {120, -40};
        window_->set_geometry(geometry);
    }
    std::shared_ptr<FakeApp> app_ = FakeApp::create();
    std::shared_ptr<shell::fake::FakeWindow> window_ = app_->add_window("main");
};

TEST_F(WindowModeTest, MainModeWithoutHeightsIsResizableAndCentred) {
    ASSERT_TRUE(set_window_mode(*app_, "main", std::nullopt, std::nullopt));
    EXPECT_EQ(window_->calls(),
              (Calls{"outer_position", "set_resizable(true)", "set_min_size(700x400)",
                     "set_max_size(900x1000)", "set_size(900x400)", "center"}));
}

TEST_F(WindowModeTest, SettingsModeIgnoresTheMainHeightAndKeepsTheCorner) {
    ASSERT_TRUE(set_window_mode(*app_, "settings", std::nullopt, 500));
    EXPECT_EQ(window_->calls(),
              (Calls{"outer_position", "set_resizable(false)", "set_min_size(700x710)",
                     "set_max_size(900x710)", "set_size(900x710)", "set_position(120,-40)",
                     "set_resizable(false)"}));
    ASSERT_TRUE(set_window_mode(*app_, "settings", 570, std::nullopt));
    EXPECT_EQ(window_->geometry().size, (shell::Size{900, 570}));
}

TEST_F(WindowModeTest, SettingsToMainLowersTheMinimumBeforeTheSize) {
    ASSERT_TRUE(set_window_mode(*app_, "settings", std::nullopt, std::nullopt));
    window_->clear_calls();
    ASSERT_TRUE(set_window_mode(*app_, "main", 710, 500));
    EXPECT_EQ(window_->calls(),
              (Calls{"outer_position", "set_resizable(true)", "set_min_size(700x500)",
                     "set_max_size(900x1000)", "set_size(900x500)", "center"}));
}

// The shell runs the command on a worker thread. There the position read waits for the main loop
// and gets the read's own outcome, while each change is only posted: the loop carries it out after
// the command has gone on, so a refusal there reaches nobody and the command resolves. What the
// command can report is a loop that no longer takes the changes.
TEST_F(WindowModeTest, Failures) {
    for (const char* mode : {"Main", "settings ", ""}) {
        window_->clear_calls();
        auto result = on_command_thread(
            *app_, [&] { return set_window_mode(*app_, mode, std::nullopt, std::nullopt); });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::string("Unsupported window mode: ") + mode);
        EXPECT_EQ(window_->calls(), Calls{"outer_position"});
    }
    const Calls main_steps{"outer_position",         "set_resizable(true)", "set_min_size(700x400)",
                           "set_max_size(900x1000)", "set_size(900x400)",   "center"};
    const Calls settings_steps{"outer_position",        "set_resizable(false)",
                               "set_min_size(700x710)", "set_max_size(900x710)",
                               "set_size(900x710)",     "set_position(120,-40)",
                               "set_resizable(false)"};
    struct Case {
        const char* operation;
        const char* mode;
        std::string answer;
        Calls calls;
    };
    const Case cases[] = {
        {"outer_position",
         "main",
         "rejected: Failed to read window position: boom",
         {"outer_position"}},
        {"set_resizable", "main", "resolved", main_steps},
        {"set_min_size", "settings", "resolved", settings_steps},
        {"set_size", "main", "resolved", main_steps},
        {"center", "main", "resolved", main_steps},
        {"set_position", "settings", "resolved", settings_steps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        window_->clear_calls();
        window_->failures().fail(c.operation, "boom");
        auto result = on_command_thread(
            *app_, [&] { return set_window_mode(*app_, c.mode, std::nullopt, std::nullopt); });
        window_->failures().clear(c.operation);
        EXPECT_EQ(answer_of(result), c.answer);
        EXPECT_EQ(window_->calls(), c.calls);
    }

    // The loop ends while the command waits for the position: the first change finds it gone.
    window_->clear_calls();
    auto ended = std::async(std::launch::async, [&] {
        return set_window_mode(*app_, "main", std::nullopt, std::nullopt);
    });
    EXPECT_TRUE(testing::wait_until([&] { return app_->pending_tasks() == 1; }))
        << "the position read never reached the main loop";
    app_->failures().fail("post", "The main loop has ended.");
    ASSERT_TRUE(app_->run_until([&] { return is_ready(ended); }, testing::answer_limit))
        << "set_window_mode never returned";
    EXPECT_EQ(answer_of(ended.get()),
              "rejected: Failed to configure window: The main loop has ended.");
    EXPECT_EQ(window_->calls(), Calls{"outer_position"});
    app_->failures().clear("post");

    app_->remove_window("main");
    auto missing = set_window_mode(*app_, "main", std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Main window not found.");
}

// On the command's worker thread the hide is only posted: a refusal on the main loop reaches
// nobody, and only a loop that takes no more tasks fails the command.
TEST(HideWindowTest, HidesAndAMissingWindowIsNoError) {
    auto app = FakeApp::create();
    EXPECT_TRUE(hide_window(*app));
    auto window = app->add_window("main");
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(hide_window(*app));
    EXPECT_FALSE(window->geometry().visible);

    ASSERT_TRUE(window->show());
    window->failures().fail("hide", "refused");
    EXPECT_TRUE(on_command_thread(*app, [&] { return hide_window(*app); }));
    EXPECT_TRUE(window->geometry().visible);
    app->failures().fail("post", "The main loop has ended.");
    auto failed = on_command_thread(*app, [&] { return hide_window(*app); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to hide window: The main loop has ended.");
}

class PasteToAppTest : public ::testing::Test {
  protected:
    PasteToAppTest() {
        app_->fake_pasteboard().set_text("earlier");
        app_->fake_scripting().set_observer([this](std::string_view) {
            // What the pasteboard holds when each request reaches the desktop.
            seen_.push_back(app_->fake_pasteboard().text().value_or("<none>"));
        });
    }
    std::shared_ptr<FakeApp> app_ = FakeApp::create();
    std::shared_ptr<shell::fake::FakeWindow> window_ = app_->add_window("main");
    std::vector<std::string> seen_;
};

TEST_F(PasteToAppTest, ActivatesTheNamedApplicationPastesAndRestoresThePasteboard) {
    ASSERT_TRUE(window_->show());
    const std::string name = R"(Quote"and\slash)";
    ASSERT_TRUE(paste_to_app(*app_, "answer", name));
    EXPECT_EQ(app_->fake_scripting().calls(), (Calls{R"(activate_app(Quote"and\slash))", "paste"}));
    EXPECT_EQ(seen_, (Calls{"answer", "answer"}));
    EXPECT_EQ(app_->fake_scripting().pasted(), Calls{"answer"});
    EXPECT_EQ(app_->fake_pasteboard().writes(), (Calls{"answer", "earlier"}));
    EXPECT_FALSE(window_->geometry().visible);
}

// A GTK text view drops its selection when it loses PRIMARY, so that the paste would go beside
// it: the primary selection carries the answer only to programs that paste from it.
TEST_F(PasteToAppTest, OnlyAProgramThatPastesThePrimarySelectionFindsTheAnswerThere) {
    for (const bool reads_primary : {false, true}) {
        SCOPED_TRACE(reads_primary ? "pastes PRIMARY" : "pastes the clipboard");
        app_->fake_scripting().set_pastes_primary(reads_primary);
        app_->fake_pasteboard().set_primary("selected");
        std::vector<std::optional<std::string>> primary_seen;
        app_->fake_scripting().set_observer(
            [&](std::string_view) { primary_seen.push_back(app_->fake_pasteboard().primary()); });
        ASSERT_TRUE(paste_to_app(*app_, "answer", "Editor"));
        const std::optional<std::string> expected = reads_primary ? "answer" : "selected";
        EXPECT_EQ(primary_seen, (std::vector<std::optional<std::string>>{"selected", expected}));
        EXPECT_EQ(app_->fake_scripting().pasted().back(), "answer");
        EXPECT_EQ(app_->fake_pasteboard().primary(), "selected");
    }
}

// A primary selection that held no text when the answer went there is saved all the same: it
// goes back to nothing selected instead of keeping the answer.
TEST_F(PasteToAppTest, APrimarySelectionThatHeldNothingGoesBackToNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        bool unreadable;
    };
    const Case cases[] = {
        {"nothing selected", std::nullopt, false},
        {"not readable", "selected", true},
    };
    app_->fake_scripting().set_pastes_primary(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app_->fake_pasteboard().set_primary(c.before);
        if (c.unreadable) app_->fake_pasteboard().failures().fail("read_primary_text", "no owner");
        std::optional<std::string> primary_at_paste;
        app_->fake_scripting().set_observer([&](std::string_view call) {
            if (call == "paste") primary_at_paste = app_->fake_pasteboard().primary();
        });
        ASSERT_TRUE(paste_to_app(*app_, "answer", "Terminal"));
        app_->fake_pasteboard().failures().clear("read_primary_text");
        EXPECT_EQ(primary_at_paste, "answer");
        EXPECT_EQ(app_->fake_pasteboard().primary(), std::nullopt);
    }
}

// The user's texts go back once the program in front has taken the answer, however long it
// takes, up to a bound for one that never asks.
TEST_F(PasteToAppTest, ASlowProgramStillGetsTheAnswerAndOneThatNeverAsksGetsTheBound) {
    app_->fake_scripting().set_paste_delay(std::chrono::milliseconds(900));
    ASSERT_TRUE(paste_to_app(*app_, "answer", "Busy"));
    EXPECT_EQ(app_->fake_scripting().pasted(), Calls{"answer"});
    EXPECT_EQ(app_->fake_pasteboard().text(), "earlier");

    app_->fake_scripting().set_paste_delay(std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(paste_to_app(*app_, "answer", "Hung"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(app_->fake_pasteboard().text(), "earlier");
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(8));
}

TEST_F(PasteToAppTest, AGoneSourceOrOneWithoutAPasteKeyGetsNothingAndTheAnswerStays) {
    ASSERT_TRUE(window_->show());
    app_->fake_scripting().end_app("Mousepad");
    auto gone = paste_to_app(*app_, "answer", "Mousepad");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Failed to activate app: Mousepad is no longer running.");
    EXPECT_EQ(app_->fake_scripting().calls(), Calls{});
    EXPECT_EQ(app_->fake_pasteboard().text(), "answer");
    // The window stays up with its answer, for the failure to be seen.
    EXPECT_TRUE(window_->geometry().visible);

    app_->fake_scripting().set_chords(std::nullopt, std::nullopt);
    app_->fake_pasteboard().set_text("earlier");
    auto keyless = paste_to_app(*app_, "answer", "Gvim");
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error(),
              "Failed to paste: Gvim takes no paste key; the answer is on the clipboard.");
    EXPECT_EQ(app_->fake_scripting().calls(), Calls{"activate_app(Gvim)"});
    EXPECT_EQ(app_->fake_pasteboard().text(), "answer");
}

TEST_F(PasteToAppTest, WithoutANameSwitchesApplicationsAndEmptyPasteboardStaysEmpty) {
    app_->fake_pasteboard().set_text(std::nullopt);
    ASSERT_TRUE(paste_to_app(*app_, "answer", ""));
    EXPECT_EQ(app_->fake_scripting().calls(), (Calls{"switch_to_previous_app", "paste"}));
    EXPECT_EQ(app_->fake_pasteboard().text(), "");
    // Nothing was selected before, and nothing is afterwards.
    EXPECT_EQ(app_->fake_pasteboard().primary(), std::nullopt);
}

TEST_F(PasteToAppTest, AShowAppShortcutOnThePasteKeysIsLiftedAroundThePaste) {
    const shell::Hotkey control_v{shell::Modifiers(shell::Modifier::control), "KeyV"};
    auto runtime = std::make_shared<ShortcutRuntime>();
    runtime->set_current(ActiveBinding{control_v, false});
    app_->manage(runtime);
    auto& shortcuts = app_->fake_global_shortcuts();
    ASSERT_TRUE(shortcuts.register_hotkey(control_v));
    app_->fake_scripting().set_chords(std::nullopt, control_v);
    std::optional<bool> registered_at_paste;
    app_->fake_scripting().set_observer([&](std::string_view call) {
        if (call == "paste") registered_at_paste = shortcuts.is_registered(control_v);
    });
    ASSERT_TRUE(paste_to_app(*app_, "answer", "Notes"));
    EXPECT_EQ(registered_at_paste, false);
    EXPECT_TRUE(shortcuts.is_registered(control_v));
}

TEST_F(PasteToAppTest, FailuresPutTheUsersTextsBack) {
    struct Case {
        std::string app_name;
        std::string failing_operation;
        const char* message;
    };
    const Case cases[] = {
        {"Notes", "activate_app", "Failed to activate app: cannot start"},
        {"", "switch_to_previous_app", "Failed to switch app: cannot start"},
        {"Notes", "paste", "Failed to paste: cannot start"},
    };
    auto& failures = app_->fake_scripting().failures();
    for (const auto& c : cases) {
        failures.fail(c.failing_operation, "cannot start");
        app_->fake_pasteboard().set_text("earlier");
        app_->fake_pasteboard().set_primary("selected");
        auto result = paste_to_app(*app_, "answer", c.app_name);
        failures.clear(c.failing_operation);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(app_->fake_pasteboard().text(), "earlier");
        EXPECT_EQ(app_->fake_pasteboard().primary(), "selected");
    }
    app_->fake_pasteboard().failures().fail("write_text", "locked");
    auto unwritable = paste_to_app(*app_, "answer", "Notes");
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), "Failed to write to clipboard: locked");
}

TEST(OpenExternalUrlTest, OnlyHttpLinksReachTheOpener) {
    testing::TempDir dir;
    testing::FakeTools tools(dir.path() / "bin");
    tools.add("xdg-open", "exit 0");
    testing::ScopedEnv path("PATH", tools.bin().string());
    // A NUL would end the opener's argument early, so it would open another address.
    const std::string with_nul("http://x\0y", 10);
    const std::vector<std::string> refused_urls = {"HTTPS://example.com",
                                                   " https://example.com",
                                                   "mailto:a@b.c",
                                                   "ftp://example.com",
                                                   "http:/x",
                                                   "",
                                                   with_nul};
    for (const auto& url : refused_urls) {
        auto refused = open_external_url(url);
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error(), "Only http(s) URLs are allowed");
    }
    ASSERT_TRUE(open_external_url("https://"));
    ASSERT_TRUE(open_external_url("http://example.com/a b?q=\"x\""));
    EXPECT_TRUE(testing::wait_until([&] { return tools.calls("xdg-open").size() >= 2; },
                                    std::chrono::seconds(15)));
    auto calls = tools.calls("xdg-open");
    std::ranges::sort(calls);  // two children, started in order but not waited for
    EXPECT_EQ(calls, (std::vector<Calls>{{"http://example.com/a b?q=\"x\""}, {"https://"}}));

    testing::ScopedEnv no_tools("PATH", (dir.path() / "empty").string());
    auto missing = open_external_url("https://example.com");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to open URL: ")) << missing.error();
}

class LaunchAtLoginTest : public testing::StoreTest {};

TEST_F(LaunchAtLoginTest, SwitchesThenRecordsAndAFailedSwitchRecordsNothing) {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    auto app = FakeApp::create();
    ASSERT_TRUE(set_launch_at_login(*app, *db, true));
    EXPECT_TRUE(app->fake_launch_at_login().enabled());
    EXPECT_EQ(db->get_setting("startup_at_login").value(), "true");

    app->fake_launch_at_login().failures().fail("disable", "entry locked");
    auto failed = set_launch_at_login(*app, *db, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to disable launch at login: entry locked");
    EXPECT_EQ(db->get_setting("startup_at_login").value(), "true");

    app->fake_launch_at_login().failures().clear("disable");
    ASSERT_TRUE(set_launch_at_login(*app, *db, false));
    EXPECT_EQ(db->get_setting("startup_at_login").value(), "false");
    EXPECT_EQ(app->fake_launch_at_login().calls(), (Calls{"enable", "disable", "disable"}));
}

}  // namespace
}  // namespace velmora
