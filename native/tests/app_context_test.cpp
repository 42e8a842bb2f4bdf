// The application context: the window "main", the product, and where the page comes from.
#include "app_context.h"

#include <gtest/gtest.h>

#include "builtin_icon.h"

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

}  // namespace
}  // namespace velmora
