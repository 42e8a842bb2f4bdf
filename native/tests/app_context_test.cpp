// The application context: the window "main", the product, and where the page comes from.
#include "app_context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "builtin_icon.h"
#include "lib/command_table.h"
#include "shell/fake/fake_app.hpp"

namespace velmora {
namespace {

const shell::Asset page[] = {{"/index.html", "text/html", "<!doctype html>"}};

TEST(AppContext, DefinesTheProductAndTheOneWindow) {
    const auto context = build_app_context(page);

    EXPECT_EQ(context.product_name, "Velmora");
    EXPECT_EQ(context.version, "1.0.0");
    EXPECT_FALSE(context.identifier.empty());
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Velmora");
    EXPECT_EQ(main.size, (shell::Size{1500, 500}));
    EXPECT_EQ(main.min_size, (shell::Size{700, 400}));
    EXPECT_EQ(main.max_size, (shell::Size{900, 800}));
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.resizable);
    EXPECT_EQ(context.assets.data(), std::data(page));
    const auto icon = builtin_icon_png();
    EXPECT_EQ(context.window_icon_png, std::vector<std::uint8_t>(icon.begin(), icon.end()));
    EXPECT_FALSE(context.dev_server_url);
}

TEST(AppContext, PermitsOnlyTheListedScriptCommands) {
    EXPECT_TRUE(page_may_call("event", "listen"));
    EXPECT_TRUE(page_may_call("event", "unlisten"));
    EXPECT_TRUE(page_may_call("clipboard-manager", "write_text"));
    EXPECT_TRUE(page_may_call("window", "internal_toggle_maximize"));
    EXPECT_FALSE(page_may_call("window", "close"));
    EXPECT_FALSE(page_may_call("window", "set_size"));
    EXPECT_FALSE(page_may_call("autostart", "enable"));
    EXPECT_FALSE(page_may_call("shell", "open"));
    EXPECT_FALSE(page_may_call("events", "listen"));
}

// The list is data: the shell has none of these modules, so the page's only way in is a
// command of the table (its listen and unlisten stay in the page). That holds while no name of
// the list, in any of the spellings a shell with such modules would use, reaches a command, and
// while the list leaves the program's own commands out.
TEST(AppContext, ThePageReachesNothingOfTheListButTheProgramsOwnCommands) {
    const std::map<std::string_view, std::size_t> listed_per_module = {{"app", 7},
                                                                       {"event", 4},
                                                                       {"image", 5},
                                                                       {"menu", 22},
                                                                       {"path", 8},
                                                                       {"resources", 1},
                                                                       {"tray", 11},
                                                                       {"webview", 4},
                                                                       {"window", 26},
                                                                       {"clipboard-manager", 2},
                                                                       {"global-shortcut", 2},
                                                                       {"autostart", 0}};
    std::map<std::string_view, std::size_t> listed;
    for (const auto& permission : page_permissions()) {
        listed[permission.module] = permission.commands.size();
    }
    EXPECT_EQ(listed, listed_per_module);

    auto app = shell::fake::FakeApp::create();
    CommandDispatcher dispatcher;
    for (const auto& permission : page_permissions()) {
        const std::string module(permission.module);
        for (const auto command : permission.commands) {
            ASSERT_TRUE(page_may_call(permission.module, command));
            for (const std::string& name :
                 {std::string(command), module + "|" + std::string(command),
                  "plugin:" + module + "|" + std::string(command)}) {
                EXPECT_EQ(find_command(name), nullptr) << name;
                const auto outcome = app->invoke(dispatcher, name);
                EXPECT_FALSE(outcome.ok) << name;
                EXPECT_EQ(outcome.value, shell::unknown_command_message(name));
            }
        }
    }
    for (const auto& entry : command_table()) {
        for (const auto& permission : page_permissions()) {
            EXPECT_FALSE(page_may_call(permission.module, entry.name)) << entry.name;
        }
    }
}

}  // namespace
}  // namespace velmora
