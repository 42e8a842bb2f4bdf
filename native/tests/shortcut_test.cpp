#include "shortcut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "db.h"
#include "lib/command_table.h"
#include "shell/fake/fake_app.hpp"
#include "store_test_env.h"
#include "wait_until.h"

namespace velmora {
namespace {

using nlohmann::json;
using shell::Hotkey;
using shell::Modifier;
using shell::Modifiers;
using testing::wait_until;

const Hotkey kCommandK{Modifiers(Modifier::super), "KeyK"};
const Hotkey kCommandJ{Modifiers(Modifier::super), "KeyJ"};
const Hotkey kShiftAltL{Modifier::shift | Modifier::alt, "KeyL"};

ShortcutBindingInput binding(std::vector<std::string> modifiers, std::string code) {
    return {std::move(modifiers), std::move(code), std::nullopt};
}

TEST(ResolveBindingTest, NamesBecomeModifierKeysAndTheKeyCode) {
    struct Case {
        ShortcutBindingInput input;
        std::expected<ActiveBinding, std::string> expected;
    };
    const Case cases[] = {
        {binding({"Cmd"}, "KeyJ"), ActiveBinding{kCommandJ, false}},
        {binding({"Option", "Shift", "Alt", "Shift"}, "KeyL"), ActiveBinding{kShiftAltL, false}},
        {binding({"Control", "Ctrl", "Super", "Meta"}, "F35"),
         ActiveBinding{{Modifier::control | Modifier::super, "F35"}, false}},
        {binding({"Command", "Meta"}, "KeyC"),
         ActiveBinding{{Modifiers(Modifier::super), "KeyC"}, true}},
        {binding({"Meta", "Shift"}, "KeyC"),
         ActiveBinding{{Modifier::super | Modifier::shift, "KeyC"}, false}},
        {binding({"meta"}, "KeyK"), std::unexpected("Unsupported modifier: meta")},
        {binding({"Shift", "Win"}, "KeyK"), std::unexpected("Unsupported modifier: Win")},
        {binding({"Win"}, "K"), std::unexpected("Unsupported modifier: Win")},
        {binding({"Meta"}, "K"), std::unexpected("Unsupported key code: K")},
        {binding({}, "K"),
         std::unexpected("Show app shortcut must include at least one modifier key.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_binding(c.input), c.expected) << c.input.code;
    }
}

TEST(ResolveBindingTest, KeyCodeNamesAreTheListedOnesExactly) {
    for (const char* code : {"KeyA", "KeyZ", "Digit0", "Digit9", "Numpad0", "Numpad9", "F1", "F9",
                             "F10", "F35", "Backquote", "IntlYen", "MetaLeft", "CapsLock",
                             "NumpadParenRight", "Unidentified", "ZoomToggle", "Abort"}) {
        EXPECT_TRUE(is_supported_key_code(code)) << code;
    }
    for (const char* code : {"", "K", "keyK", "KeyAA", "Key", "Keya", "Digit10", "Numpad", "F0",
                             "F01", "F36", "F", "f1", "Arrowup", "Enter ", "Meta"}) {
        EXPECT_FALSE(is_supported_key_code(code)) << code;
    }
}

TEST(BindingReaderTest, ReadsTheStoredShowAppMemberStrictly) {
    struct Case {
        std::string_view document;
        std::expected<ShortcutBindingInput, std::string> expected;
    };
    const Case cases[] = {
        {R"({"actions":{},"showApp":{"modifiers":["Cmd"],"code":"KeyJ","extra":1}})",
         binding({"Cmd"}, "KeyJ")},
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK","doubleTap":true}})",
         ShortcutBindingInput{{"Meta"}, "KeyK", true}},
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK","double_tap":null}})",
         binding({"Meta"}, "KeyK")},
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK","double_tap":false,"doubleTap":false}})",
         std::unexpected("duplicate field `double_tap`")},
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK","code":"KeyJ"}})",
         std::unexpected("duplicate field `code`")},
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK"},"showApp":{"modifiers":["Meta"],"code":"KeyK"}})",
         std::unexpected("duplicate field `showApp`")},
        {R"({"showApp":{"modifiers":["Meta"]}})", std::unexpected("missing field `code`")},
        {R"({"showApp":{"code":"KeyK"}})", std::unexpected("missing field `modifiers`")},
        {R"({"actions":{}})", std::unexpected("missing field `showApp`")},
        {R"({"showApp":{"modifiers":"Meta","code":"KeyK"}})",
         std::unexpected("invalid type: string \"Meta\", expected a sequence")},
        {R"({"showApp":{"modifiers":["Meta"],"code":5}})",
         std::unexpected("invalid type: integer `5`, expected a string")},
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK","doubleTap":"yes"}})",
         std::unexpected("invalid type: string \"yes\", expected a boolean")},
        {R"({"showApp":[["Meta"],"KeyK"]})",
         std::unexpected("invalid type: sequence, expected struct ShortcutBindingInput")},
        {R"([1])", std::unexpected("invalid type: sequence, expected struct Wrapper")},
        {R"(null)", std::unexpected("invalid type: null, expected struct Wrapper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document));
        auto read = read_show_app_from_document(c.document);
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << (read ? "" : read.error());
        if (read) {
            EXPECT_EQ(read->modifiers, c.expected->modifiers);
            EXPECT_EQ(read->code, c.expected->code);
            EXPECT_EQ(read->double_tap, c.expected->double_tap);
        } else {
            EXPECT_EQ(read.error(), c.expected.error());
        }
    }
    EXPECT_FALSE(read_show_app_from_document(""));
    EXPECT_FALSE(read_show_app_from_document("not json"));
}

TEST(BindingReaderTest, CommandArgumentIsTheBindingMember) {
    auto read = read_binding_argument(
        json::parse(R"({"binding":{"modifiers":["Ctrl","Shift"],"code":"Space"}})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->modifiers, (std::vector<std::string>{"Ctrl", "Shift"}));
    EXPECT_EQ(read->code, "Space");
    auto wrong = read_binding_argument(json::parse(R"({"binding":"Meta+K"})"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("struct ShortcutBindingInput"), std::string::npos);
}

// The runtime with a real store file and the fake shell.
class ShortcutRuntimeTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
        db_ = std::make_shared<Database>(std::move(*db));
        app_->manage(db_);
        app_->manage(runtime_);
        // The fake app owns its plug-in; the handle shares the app's ownership.
        build_shortcut_plugin(
            std::shared_ptr<shell::GlobalShortcuts>(app_, &app_->fake_global_shortcuts()),
            runtime_);
    }

    std::string shortcuts() { return db_->get_setting("shortcuts").value().value_or("<none>"); }
    void store_shortcuts(std::string_view text) {
        ASSERT_TRUE(db_->update_setting("shortcuts", text));
    }
    void delete_shortcuts_row() {
        testing::RawConnection raw(db_path());
        EXPECT_EQ(raw.exec("PRAGMA key = 'correct horse battery staple'"), "");
        EXPECT_EQ(raw.exec("DELETE FROM settings WHERE key = 'shortcuts'"), "");
    }
    shell::fake::FakeGlobalShortcuts& plugin() { return app_->fake_global_shortcuts(); }
    std::vector<Hotkey> registered() { return plugin().registered(); }

    std::shared_ptr<shell::fake::FakeApp> app_ = shell::fake::FakeApp::create();
    std::shared_ptr<ShortcutRuntime> runtime_ = std::make_shared<ShortcutRuntime>();
    std::shared_ptr<Database> db_;
};

TEST_F(ShortcutRuntimeTest, StoredBindingIsRegisteredAndTheDocumentLeftAlone) {
    const std::string stored = R"({"showApp":{"modifiers":["Cmd"],"code":"KeyJ"},"actions":{}})";
    store_shortcuts(stored);
    ASSERT_TRUE(register_from_database(*app_));
    EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandJ});
    EXPECT_EQ(runtime_->current_binding(), (ActiveBinding{kCommandJ, false}));
    EXPECT_FALSE(runtime_->is_paused());
    EXPECT_EQ(shortcuts(), stored);
}

TEST_F(ShortcutRuntimeTest, UnusableStoredBindingFallsBackToCommandKWithARewrite) {
    struct Case {
        std::optional<std::string> stored;  // none: no row
        std::string after;
    };
    const std::string show_app_k = R"("showApp":{"code":"KeyK","modifiers":["Meta"]})";
    std::string deep_shortcuts;
    for (int i = 0; i < 100'000; ++i) deep_shortcuts += R"({"showApp":)";
    deep_shortcuts += "1" + std::string(100'000, '}');
    const Case cases[] = {
        {R"({"showApp":{"modifiers":["Meta"],"code":"KeyK","doubleTap":true},"z":1,"actions":{"translate":{"modifiers":["Alt"],"code":"KeyT"}}})",
         R"({"actions":{"translate":{"code":"KeyT","modifiers":["Alt"]}},)" + show_app_k +
             R"(,"z":1})"},
        {R"({"showApp":{"modifiers":["Hyper"],"code":"KeyK"},"actions":{}})",
         R"({"actions":{},)" + show_app_k + "}"},
        {std::nullopt, "{" + show_app_k + "}"},
        {"", "{" + show_app_k + "}"},
        {"  \n", "{" + show_app_k + "}"},
        {"null", "{" + show_app_k + "}"},
        {"[1,2]", "{" + show_app_k + "}"},
        {"not json", "not json"},  // the rewrite fails silently
        // Too deep to read or to rewrite: kept as it is, and nothing recurses through it.
        {deep_shortcuts, deep_shortcuts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<no row>").substr(0, 80));
        if (c.stored) {
            store_shortcuts(*c.stored);
        } else {
            delete_shortcuts_row();
        }
        ASSERT_TRUE(register_from_database(*app_));
        EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandK});
        EXPECT_EQ(shortcuts(), c.after);
        ASSERT_TRUE(plugin().unregister_hotkey(kCommandK));
        runtime_->set_current(std::nullopt);
    }
}

TEST_F(ShortcutRuntimeTest, RefusedRegistrationAtStartUpLeavesNoBinding) {
    plugin().refuse(kCommandK, "taken by another application");
    auto registered_now = register_from_database(*app_);
    ASSERT_FALSE(registered_now);
    EXPECT_EQ(registered_now.error(),
              "Failed to register global shortcut: taken by another application");
    EXPECT_EQ(runtime_->current_binding(), std::nullopt);
    EXPECT_TRUE(registered().empty());
}

TEST_F(ShortcutRuntimeTest, UpdateReplacesTheBindingAndWritesItBack) {
    ASSERT_TRUE(register_from_database(*app_));
    ASSERT_TRUE(pause_show_app_binding(*app_));
    ASSERT_TRUE(update_show_app_binding(*app_, binding({"Shift", "Option"}, "KeyL")));
    EXPECT_EQ(registered(), std::vector<Hotkey>{kShiftAltL});
    EXPECT_EQ(runtime_->current_binding(), (ActiveBinding{kShiftAltL, false}));
    EXPECT_FALSE(runtime_->is_paused());
    const auto document = json::parse(shortcuts());
    EXPECT_EQ(document["showApp"],
              json::parse(R"({"code":"KeyL","modifiers":["Shift","Option"]})"));
    EXPECT_TRUE(document.contains("actions"));
}

TEST_F(ShortcutRuntimeTest, FailedUpdateKeepsTheOldBindingRegisteredAndCurrent) {
    ASSERT_TRUE(register_from_database(*app_));
    const std::string before = shortcuts();
    plugin().refuse(kCommandJ, "held by a test");
    auto updated = update_show_app_binding(*app_, binding({"Meta"}, "KeyJ"));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "Failed to register global shortcut: held by a test");
    EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandK});
    EXPECT_EQ(runtime_->current_binding(), (ActiveBinding{kCommandK, false}));
    EXPECT_EQ(shortcuts(), before);

    auto unresolved = update_show_app_binding(*app_, binding({}, "KeyJ"));
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error(), "Show app shortcut must include at least one modifier key.");
    EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandK});
}

TEST_F(ShortcutRuntimeTest, UpdateWhoseWriteFailsStillLeavesTheNewShortcutWorking) {
    ASSERT_TRUE(register_from_database(*app_));
    store_shortcuts("{broken");
    auto updated = update_show_app_binding(*app_, binding({"Meta"}, "KeyJ"));
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("Failed to read shortcuts config: "))
        << updated.error();
    EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandJ});
    EXPECT_EQ(runtime_->current_binding(), (ActiveBinding{kCommandJ, false}));
    EXPECT_EQ(shortcuts(), "{broken");
}

TEST_F(ShortcutRuntimeTest, PauseAndResumeTwiceEach) {
    ASSERT_TRUE(register_from_database(*app_));
    ASSERT_TRUE(pause_show_app_binding(*app_));
    ASSERT_TRUE(pause_show_app_binding(*app_));
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(runtime_->is_paused());
    EXPECT_EQ(runtime_->current_binding(), (ActiveBinding{kCommandK, false}));
    ASSERT_TRUE(resume_show_app_binding(*app_));
    ASSERT_TRUE(resume_show_app_binding(*app_));
    EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandK});
    EXPECT_EQ(plugin().calls(),
              (std::vector<std::string>{"register(Super+KeyK)", "unregister(Super+KeyK)",
                                        "register(Super+KeyK)"}));
}

TEST_F(ShortcutRuntimeTest, PauseAndResumeFailuresKeepTheState) {
    ASSERT_TRUE(register_from_database(*app_));
    plugin().failures().fail("unregister", "no");
    auto paused = pause_show_app_binding(*app_);
    ASSERT_FALSE(paused);
    EXPECT_EQ(paused.error(), "Failed to pause global shortcut: no");
    EXPECT_FALSE(runtime_->is_paused());
    plugin().failures().clear("unregister");
    ASSERT_TRUE(pause_show_app_binding(*app_));
    plugin().refuse(kCommandK, "gone");
    auto resumed = resume_show_app_binding(*app_);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), "Failed to resume global shortcut: gone");
    EXPECT_TRUE(runtime_->is_paused());
}

// The lift around a simulated paste puts back only a binding that is still the current one and
// not paused: a binding paused for recording stays off, and an update during the paste wins.
TEST_F(ShortcutRuntimeTest, ALiftPutsBackOnlyTheBindingStillCurrentAndActive) {
    const Hotkey control_v{Modifiers(Modifier::control), "KeyV"};
    struct Case {
        const char* name;
        bool paused_before;
        void (*during)(shell::App&);
        std::vector<Hotkey> after;
    };
    const Case cases[] = {
        {"active", false, [](shell::App&) {}, {control_v}},
        {"paused before", true, [](shell::App&) {}, {}},
        {"updated during",
         false,
         [](shell::App& app) {
             ASSERT_TRUE(update_show_app_binding(app, binding({"Shift", "Option"}, "KeyL")));
         },
         {kShiftAltL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(update_show_app_binding(*app_, binding({"Control"}, "KeyV")));
        if (c.paused_before) {
            ASSERT_TRUE(pause_show_app_binding(*app_));
        }
        {
            ShortcutLift lift(*app_, control_v);
            EXPECT_TRUE(registered().empty());
            c.during(*app_);
        }
        EXPECT_EQ(registered(), c.after);
        ASSERT_TRUE(resume_show_app_binding(*app_));
    }
}

TEST_F(ShortcutRuntimeTest, PausedWithoutBindingResumesToUnregistered) {
    ASSERT_TRUE(pause_show_app_binding(*app_));
    EXPECT_TRUE(runtime_->is_paused());
    ASSERT_TRUE(resume_show_app_binding(*app_));
    EXPECT_FALSE(runtime_->is_paused());
    EXPECT_TRUE(plugin().calls().empty());
}

TEST_F(ShortcutRuntimeTest, OnlyAPressOfTheActiveUnpausedBindingStartsACapture) {
    testing::TempDir tools;
    testing::ScopedEnv path("PATH", tools.path().string());  // no icon tools
    app_->add_window("main");
    app_->fake_scripting().set_frontmost({"Notes", "picked", 7});
    // A capture thread holds the application until it ends.
    const auto held_by_the_test = app_.use_count();
    // Registered with the plug-in but not through the runtime: no binding yet.
    ASSERT_TRUE(plugin().register_hotkey(kCommandK));
    ASSERT_TRUE(plugin().press(kCommandK));
    ASSERT_TRUE(plugin().unregister_hotkey(kCommandK));

    ASSERT_TRUE(register_from_database(*app_));
    ASSERT_TRUE(plugin().release(kCommandK));
    runtime_->set_paused(true);
    ASSERT_TRUE(plugin().press(kCommandK));
    runtime_->set_paused(false);
    ASSERT_TRUE(plugin().press(kCommandK));

    // Every capture that a press started has ended once nothing else holds the application; the
    // main loop runs meanwhile, for what the captures ask of it.
    ASSERT_TRUE(app_->run_until([&] { return app_.use_count() == held_by_the_test; },
                                std::chrono::seconds(15)))
        << "a capture never ended";
    ASSERT_EQ(app_->events().size(), 1u);
    EXPECT_EQ(
        app_->events()[0],
        (shell::fake::EmittedEvent{
            "selected-text",
            R"({"text":"picked","app_name":"Notes","app_icon":null,"auto_run_last_action":false})"}));
    // One capture: the name, then the probe.
    EXPECT_EQ(app_->fake_scripting().calls(),
              (std::vector<std::string>{"frontmost_app_name", "frontmost_app_and_selection"}));
}

// The Shortcuts section sends its commands in quick succession, each a task on its own worker
// thread, and they may reach the main loop in either order while the user's recording holds the
// binding paused. Either way only the binding made current at the end stays grabbed: an earlier
// combination left grabbed would be swallowed from every other program.
TEST_F(ShortcutRuntimeTest, OverlappingCommandsLeaveOnlyTheCurrentBindingGrabbed) {
    CommandDispatcher commands;
    using Sent = std::pair<std::string, json>;
    const Sent update{"update_show_app_shortcut",
                      json::parse(R"({"binding":{"modifiers":["Meta"],"code":"KeyJ"}})")};
    const Sent resume{"resume_show_app_shortcut", json::object()};
    struct Case {
        const char* label;
        std::vector<Sent> sent;  // in the order their first task reaches the main loop
    };
    const Case cases[] = {{"update first", {update, resume}}, {"resume first", {resume, update}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(update_show_app_binding(*app_, binding({"Meta"}, "KeyK")));
        ASSERT_TRUE(pause_show_app_binding(*app_));
        std::vector<std::future<shell::CommandOutcome>> answers;
        for (const Sent& sent : c.sent) {
            const auto queued = app_->pending_tasks();
            answers.push_back(std::async(std::launch::async, [this, &commands, sent] {
                return app_->invoke(commands, sent.first, sent.second);
            }));
            EXPECT_TRUE(wait_until([&] { return app_->pending_tasks() > queued; },
                                   std::chrono::seconds(10)))
                << sent.first << " never reached the main loop";
        }
        ASSERT_TRUE(app_->run_until(
            [&] {
                return std::ranges::all_of(answers, [](const auto& answer) {
                    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                });
            },
            std::chrono::seconds(10)))
            << "the commands never answered";
        for (auto& answer : answers) {
            const auto outcome = answer.get();
            EXPECT_TRUE(outcome.ok) << outcome.value;
        }
        std::vector<std::string> grabbed;
        for (const Hotkey& hotkey : registered()) grabbed.push_back(shell::describe(hotkey));
        EXPECT_EQ(grabbed, std::vector<std::string>{"Super+KeyJ"});
        EXPECT_EQ(runtime_->current_binding(), (ActiveBinding{kCommandJ, false}));
        EXPECT_FALSE(runtime_->is_paused());
    }
}

TEST_F(ShortcutRuntimeTest, ShortcutCommandsPassTheRuntimeMessagesThrough) {
    CommandDispatcher commands;
    ASSERT_TRUE(register_from_database(*app_));
    // The page's view of an answer: resolved with a value, or rejected with a text.
    const auto answer = [&](std::string name, json args = json::object()) {
        auto outcome = app_->invoke(commands, std::move(name), std::move(args));
        return std::pair{outcome.ok, outcome.value.dump()};
    };
    const std::pair<bool, std::string> resolved{true, "null"};
    const auto rejected = [](std::string message) {
        return std::pair{false, json(std::move(message)).dump()};
    };
    EXPECT_EQ(answer("update_show_app_shortcut",
                     json::parse(R"({"binding":{"modifiers":[],"code":"KeyJ"}})")),
              rejected("Show app shortcut must include at least one modifier key."));
    EXPECT_EQ(answer("update_show_app_shortcut", json::parse(R"({"binding":"Meta+J"})")),
              rejected("invalid args `binding` for command `update_show_app_shortcut`: invalid "
                       "type: string \"Meta+J\", expected struct ShortcutBindingInput"));
    EXPECT_FALSE(answer("update_show_app_shortcut").first);
    EXPECT_EQ(answer("pause_show_app_shortcut"), resolved);
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(
        answer("update_show_app_shortcut",
               json::parse(R"({"binding":{"modifiers":["Meta"],"code":"KeyJ","doubleTap":null}})")),
        resolved);
    EXPECT_EQ(registered(), std::vector<Hotkey>{kCommandJ});
    EXPECT_FALSE(runtime_->is_paused());
    EXPECT_EQ(answer("resume_show_app_shortcut"), resolved);
}

}  // namespace
}  // namespace velmora
