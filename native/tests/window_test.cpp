// The three shows of the window "main", their events and payloads, and the delayed re-focus.
#include "window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "shell/fake/fake_app.hpp"

namespace velmora {
namespace {

using shell::fake::EmittedEvent;
using shell::fake::FakeApp;
using shell::fake::FakeWindow;
using std::chrono::milliseconds;

const std::vector<std::string> show_unminimize_focus{"show", "unminimize", "set_focus"};

std::vector<std::string> first_calls(const FakeWindow& window, std::size_t count) {
    auto calls = window.calls();
    calls.resize(std::min(count, calls.size()));
    return calls;
}

long focus_requests(const FakeWindow& window) {
    const auto calls = window.calls();
    return std::ranges::count(calls, std::string("set_focus"));
}

TEST(WindowPayloads, AreCompactJsonInDeclaredOrder) {
    EXPECT_EQ(to_json(AppShownPayload{true}), R"({"auto_run_last_action":true})");
    EXPECT_EQ(to_json(AppShownPayload{false}), R"({"auto_run_last_action":false})");
    EXPECT_EQ(to_json(SelectedTextPayload{"Hello \"you\"\n\u00e9", "Text Editor",
                                          "data:image/png;base64,iVBORw0KGgo=", true}),
              "{\"text\":\"Hello \\\"you\\\"\\n\u00e9\",\"app_name\":\"Text Editor\","
              "\"app_icon\":\"data:image/png;base64,iVBORw0KGgo=\",\"auto_run_last_action\":true}");
    EXPECT_EQ(to_json(SelectedTextPayload{"", "", std::nullopt, false}),
              R"({"text":"","app_name":"","app_icon":null,"auto_run_last_action":false})");
}

TEST(WindowPayloads, ReplaceBytesThatAreNotUtf8) {
    EXPECT_EQ(to_json(SelectedTextPayload{"a\xff", "b", std::nullopt, false}),
              "{\"text\":\"a\xef\xbf\xbd\",\"app_name\":\"b\",\"app_icon\":null,"
              "\"auto_run_last_action\":false}");
}

class WindowShows : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = app_->add_window("main");
        db_ = store_.open_into(*app_);
    }

    std::shared_ptr<FakeApp> app_ = FakeApp::create();
    TestStore store_;
    std::shared_ptr<FakeWindow> main_;
    std::shared_ptr<Database> db_;
};

TEST_F(WindowShows, ShowWindowShowsUnminimizesFocusesThenSendsAppShown) {
    main_->set_minimized(true);
    ASSERT_TRUE(db_->update_setting("run_last_action_when_windows_opens", " TRUE "));

    show_window(*app_);

    EXPECT_EQ(first_calls(*main_, 3), show_unminimize_focus);
    EXPECT_EQ(app_->events(),
              (std::vector<EmittedEvent>{{"app-shown", R"({"auto_run_last_action":true})"}}));
    EXPECT_FALSE(main_->geometry().minimized);
    // The second focus comes 80 ms later, from the main loop.
    app_->advance_clock(milliseconds(79));
    EXPECT_EQ(focus_requests(*main_), 1);
    app_->advance_clock(milliseconds(1));
    EXPECT_EQ(focus_requests(*main_), 2);
}

TEST_F(WindowShows, ShowWithTextSendsTheCapturedValues) {
    show_with_text(*app_, "", "Terminal", std::nullopt);

    EXPECT_EQ(
        app_->events(),
        (std::vector<EmittedEvent>{
            {"selected-text",
             R"({"text":"","app_name":"Terminal","app_icon":null,"auto_run_last_action":false})"}}));
    EXPECT_TRUE(main_->geometry().visible);
    app_->advance_clock(milliseconds(80));
    EXPECT_EQ(focus_requests(*main_), 2);
}

// The capture thread's requests are posted to the main loop and not waited for; the loop carries
// out the show, the unminimize and the focus, and delivers the event after them.
TEST_F(WindowShows, ShowWithTextFromTheCaptureThreadWaitsForNothing) {
    std::thread([&] { show_with_text(*app_, "picked", "Notes", std::nullopt); }).join();
    EXPECT_TRUE(main_->calls().empty()) << "carried out before the main loop ran";
    EXPECT_TRUE(app_->events().empty()) << "delivered before the main loop ran";

    std::vector<std::string> carried_out;
    for (const auto& request : show_unminimize_focus) {
        ASSERT_TRUE(app_->run_next()) << request;
        carried_out.push_back(request);
        EXPECT_EQ(main_->calls(), carried_out);
        EXPECT_TRUE(app_->events().empty()) << "delivered before " << request;
    }
    ASSERT_TRUE(app_->run_next());
    EXPECT_EQ(
        app_->events(),
        (std::vector<EmittedEvent>{
            {"selected-text",
             R"({"text":"picked","app_name":"Notes","app_icon":null,"auto_run_last_action":false})"}}));
    EXPECT_EQ(app_->run_pending(), 0u);
    app_->advance_clock(milliseconds(80));
    EXPECT_EQ(focus_requests(*main_), 2);
}

TEST_F(WindowShows, ShowSettingsSendsNull) {
    ASSERT_TRUE(db_->update_setting("run_last_action_when_windows_opens", "true"));
    show_settings_window(*app_);

    EXPECT_EQ(app_->events(), (std::vector<EmittedEvent>{{"show-settings", "null"}}));
    EXPECT_EQ(first_calls(*main_, 3), show_unminimize_focus);
}

TEST_F(WindowShows, FailedRequestsAndEmitsAreIgnored) {
    main_->failures().fail("show", "no display");
    main_->failures().fail("unminimize", "no display");
    app_->failures().fail("emit", "page gone");

    show_window(*app_);

    EXPECT_EQ(first_calls(*main_, 3), show_unminimize_focus);
}

TEST_F(WindowShows, TwoShowsInQuickSuccessionEachFocusTwice) {
    show_window(*app_);
    show_window(*app_);
    app_->advance_clock(milliseconds(80));
    EXPECT_EQ(focus_requests(*main_), 4);
}

TEST_F(WindowShows, TheSecondFocusSkipsAWindowRemovedMeanwhile) {
    show_window(*app_);
    app_->remove_window("main");
    app_->advance_clock(milliseconds(80));
    EXPECT_EQ(focus_requests(*main_), 1);
    EXPECT_EQ(app_->delayed_tasks(), 0u);
}

TEST(WindowShowsWithoutMain, SendNothing) {
    auto app = FakeApp::create();
    show_window(*app);
    show_with_text(*app, "text", "app", std::nullopt);
    show_settings_window(*app);
    EXPECT_TRUE(app->events().empty());
}

TEST(RunActionOnShow, ReadsTheSettingTrimmedAndIgnoringCase) {
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {{"true", true},   {"TRUE", true},   {" TRUE \u3000", true},
                          {"True\n", true}, {"yes", false},   {"1", false},
                          {"", false},      {"false", false}, {"truex", false}};
    auto app = FakeApp::create();
    TestStore store;
    auto db = store.open_into(*app);
    for (const auto& c : cases) {
        ASSERT_TRUE(db->update_setting("run_last_action_when_windows_opens", c.value));
        EXPECT_EQ(should_run_action_on_show(*app), c.expected) << '"' << c.value << '"';
    }
}

TEST(RunActionOnShow, IsFalseWithoutAStore) {
    auto app = FakeApp::create();
    EXPECT_FALSE(should_run_action_on_show(*app));
}

}  // namespace
}  // namespace velmora
