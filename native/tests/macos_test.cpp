// The capture's questions to the desktop, through the fake scripting service.
#include "macos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/drop_result.h"
#include "shell/fake/fake_app.hpp"
#include "shortcut.h"

namespace velmora {
namespace {

using shell::fake::FakeApp;
using Calls = std::vector<std::string>;

TEST(FrontmostTest, TheNameIsTrimmedAndADesktopThatCannotBeAskedGivesNone) {
    auto app = FakeApp::create();
    app->fake_scripting().set_frontmost({" \tNotes \n", "", std::nullopt});
    EXPECT_EQ(get_frontmost_app_name(app->scripting()), "Notes");
    app->fake_scripting().failures().fail("frontmost_app_name", "cannot start");
    EXPECT_EQ(get_frontmost_app_name(app->scripting()), "");
}

TEST(FrontmostTest, TheProbeGivesNameIdAndSelectionAndAMissingNameIsAskedForAgain) {
    struct Case {
        const char* label;
        FrontmostSelection desktop;
        bool probe_fails;
        FrontmostSelection expected;
        Calls calls;
    };
    const Calls probe_only{"frontmost_app_and_selection"};
    const Calls probe_then_name{"frontmost_app_and_selection", "frontmost_app_name"};
    const Case cases[] = {
        {"all three",
         {"Notes", "Hello world", 412},
         false,
         {"Notes", "Hello world", 412},
         probe_only},
        // The selection ends as the macOS probe's output would: without white space.
        {"selection with white space",
         {"Notes", "  two\nlines|||x \n\u3000", 412},
         false,
         {"Notes", "  two\nlines|||x", 412},
         probe_only},
        {"no name", {"", "Hello", 412}, false, {"", "Hello", 412}, probe_then_name},
        {"desktop not asked",
         {"Notes", "Hello", 412},
         true,
         {"Notes", "", std::nullopt},
         probe_then_name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto app = FakeApp::create();
        app->fake_scripting().set_frontmost(c.desktop);
        if (c.probe_fails) {
            app->fake_scripting().failures().fail("frontmost_app_and_selection", "cannot start");
        }
        EXPECT_EQ(get_frontmost_app_and_selection(app->scripting()), c.expected);
        EXPECT_EQ(app->fake_scripting().calls(), c.calls);
    }
}

TEST(FallbackCopyTest, GivesWhatTheCopyPutOnThePasteboardAndPutsTheUsersTextBack) {
    struct Case {
        const char* selected;
        const char* expected;
        Calls writes;
    };
    // The same text as the pasteboard's cannot be told from a copy that did nothing; then the
    // pasteboard is left as it is, with its owner.
    const Case cases[] = {{"xyz", "xyz", {"abc"}}, {"abc", "", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        auto app = FakeApp::create();
        auto& pasteboard = app->fake_pasteboard();
        pasteboard.set_text("abc");
        app->fake_scripting().set_observer([&](std::string_view call) {
            if (call == "copy") pasteboard.set_text(c.selected);
        });
        EXPECT_EQ(copy_selection_via_clipboard(*app), c.expected);
        EXPECT_EQ(pasteboard.text(), "abc");
        EXPECT_EQ(pasteboard.writes(), c.writes);
        EXPECT_EQ(app->fake_scripting().calls(), Calls{"copy"});
    }
}

TEST(FallbackCopyTest, WhereNoCopyKeystrokeGoesOutThePasteboardIsNotTouched) {
    auto app = FakeApp::create();
    app->fake_scripting().set_chords(std::nullopt, std::nullopt);
    auto& pasteboard = app->fake_pasteboard();
    pasteboard.set_text("abc");
    pasteboard.failures().fail("read_text", "must not be read");
    EXPECT_EQ(copy_selection_via_clipboard(*app), "");
    EXPECT_TRUE(pasteboard.writes().empty());
    EXPECT_TRUE(app->fake_scripting().calls().empty());
}

TEST(FallbackCopyTest, AShowAppShortcutOnTheCopyKeysIsLiftedAroundTheCopyOnly) {
    const shell::Hotkey control_c{shell::Modifiers(shell::Modifier::control), "KeyC"};
    const shell::Hotkey control_k{shell::Modifiers(shell::Modifier::control), "KeyK"};
    for (const auto& binding : {control_c, control_k}) {
        SCOPED_TRACE(binding.code);
        auto app = FakeApp::create();
        auto runtime = std::make_shared<ShortcutRuntime>();
        runtime->set_current(ActiveBinding{binding, false});
        app->manage(runtime);
        auto& shortcuts = app->fake_global_shortcuts();
        ASSERT_TRUE(shortcuts.register_hotkey(binding));
        app->fake_scripting().set_chords(control_c, std::nullopt);
        std::vector<bool> registered_at_copy;
        app->fake_scripting().set_observer([&](std::string_view call) {
            if (call == "copy") registered_at_copy.push_back(shortcuts.is_registered(binding));
        });
        drop_result(copy_selection_via_clipboard(*app),
                    "what counts here is the shortcut's state at the copy");
        const bool lifted = binding == control_c;
        EXPECT_EQ(registered_at_copy, std::vector<bool>{!lifted});
        EXPECT_TRUE(shortcuts.is_registered(binding));
    }
}

}  // namespace
}  // namespace velmora
