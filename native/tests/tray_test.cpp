// The tray: labels by the exact two-byte language rule, the menu rows, the built-in icon and the
// menu handler's three ids.
#include "tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_context.h"
#include "app_test_support.h"
#include "builtin_icon.h"
#include "shell/fake/fake_app.hpp"

namespace velmora {
namespace {

using shell::fake::EmittedEvent;
using shell::fake::FakeApp;

std::vector<std::string> labels_of(const std::vector<shell::TrayMenuItem>& menu) {
    std::vector<std::string> labels;
    for (const auto& item : menu) labels.push_back(item.separator ? "---" : item.label);
    return labels;
}

TEST(TrayLabels, OnlyTheExactTwoByteCodesSelectALanguage) {
    struct Case {
        std::string_view language;
        std::string_view show, settings, quit;
    };
    const Case cases[] = {
        {"de", "Velmora anzeigen", "Einstellungen", "Beenden"},
        {"es", "Mostrar Velmora", "Configuración", "Salir"},
        {"pt", "Mostrar Velmora", "Configurações", "Sair"},
        {"fr", "Afficher Velmora", "Paramètres", "Quitter"},
        {"hi", "Velmora दिखाएँ", "सेटिंग्स", "बंद करें"},
        {"it", "Mostra Velmora", "Impostazioni", "Esci"},
        {"en", "Show Velmora", "Settings", "Quit"},
        {"DE", "Show Velmora", "Settings", "Quit"},
        {"de ", "Show Velmora", "Settings", "Quit"},
        {" es", "Show Velmora", "Settings", "Quit"},
        {"deu", "Show Velmora", "Settings", "Quit"},
        {"d", "Show Velmora", "Settings", "Quit"},
        {"", "Show Velmora", "Settings", "Quit"},
        {std::string_view("de\0", 3), "Show Velmora", "Settings", "Quit"},
    };
    for (const auto& c : cases) {
        const auto labels = tray_labels(c.language);
        EXPECT_EQ(labels.show, c.show) << '"' << c.language << '"';
        EXPECT_EQ(labels.settings, c.settings) << '"' << c.language << '"';
        EXPECT_EQ(labels.quit, c.quit) << '"' << c.language << '"';
    }
}

TEST(TrayMenu, HasShowSettingsSeparatorQuit) {
    const auto menu = tray_menu(tray_labels("fr"));
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].id, "show");
    EXPECT_EQ(menu[1].id, "settings");
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].id, "quit");
    EXPECT_EQ(labels_of(menu),
              (std::vector<std::string>{"Afficher Velmora", "Paramètres", "---", "Quitter"}));
}

TEST(SetupTray, UsesTheStoredLanguageTheIconAndTheTooltip) {
    auto app = FakeApp::create();
    TestStore store;
    auto db = store.open_into(*app);
    ASSERT_TRUE(db->update_setting("language", "de"));

    ASSERT_TRUE(setup_tray(*app));

    ASSERT_TRUE(app->has_tray());
    const auto tray = app->tray();
    EXPECT_EQ(tray.tooltip, "Velmora");
    EXPECT_TRUE(tray.menu_on_left_click);
    EXPECT_EQ(labels_of(tray.menu),
              (std::vector<std::string>{"Velmora anzeigen", "Einstellungen", "---", "Beenden"}));
    const auto icon = builtin_icon_png();
    EXPECT_EQ(tray.icon_png, std::vector<std::uint8_t>(icon.begin(), icon.end()));
    EXPECT_EQ(tray.icon_name, app_identifier) << "the installed desktop entry's icon";
}

TEST(SetupTray, IsEnglishWhenTheLanguageCannotBeRead) {
    auto app = FakeApp::create();  // no store registered: the read fails
    ASSERT_TRUE(setup_tray(*app));
    EXPECT_EQ(labels_of(app->tray().menu),
              (std::vector<std::string>{"Show Velmora", "Settings", "---", "Quit"}));
}

TEST(SetupTray, ReturnsTheShellsCreationError) {
    auto app = FakeApp::create();
    app->failures().fail("create_tray", "no status notifier");
    const auto made = setup_tray(*app);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "no status notifier");
}

TEST(BuiltinIcon, IsA32By32RgbaPng) {
    const auto png = builtin_icon_png();
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    const auto be32 = [&](std::size_t at) {
        return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    EXPECT_EQ(be32(16), 32);  // IHDR width
    EXPECT_EQ(be32(20), 32);  // IHDR height
    EXPECT_EQ(png[24], 8);    // bit depth
    EXPECT_EQ(png[25], 6);    // colour type RGBA
}

class TrayMenuHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = app_->add_window("main");
        store_.open_into(*app_);
        ASSERT_TRUE(setup_tray(*app_));
    }

    std::shared_ptr<FakeApp> app_ = FakeApp::create();
    TestStore store_;
    std::shared_ptr<shell::fake::FakeWindow> main_;
};

TEST_F(TrayMenuHandler, ShowBringsTheWindowWithAppShown) {
    ASSERT_TRUE(app_->choose_tray_item("show"));
    EXPECT_TRUE(main_->geometry().visible);
    EXPECT_EQ(app_->events(),
              (std::vector<EmittedEvent>{{"app-shown", R"({"auto_run_last_action":false})"}}));
    EXPECT_FALSE(app_->exit_status());
}

TEST_F(TrayMenuHandler, SettingsBringsTheWindowWithShowSettings) {
    ASSERT_TRUE(app_->choose_tray_item("settings"));
    EXPECT_TRUE(main_->geometry().visible);
    EXPECT_EQ(app_->events(), (std::vector<EmittedEvent>{{"show-settings", "null"}}));
}

TEST_F(TrayMenuHandler, QuitExitsWithStatusZero) {
    ASSERT_TRUE(app_->choose_tray_item("quit"));
    EXPECT_EQ(app_->exit_status(), 0);
    EXPECT_TRUE(app_->events().empty());
}

TEST_F(TrayMenuHandler, IgnoresEveryOtherId) {
    for (const char* id : {"Show", "quit ", "about", "", "hide"}) {
        handle_tray_menu(*app_, id);
    }
    EXPECT_TRUE(main_->calls().empty());
    EXPECT_TRUE(app_->events().empty());
    EXPECT_FALSE(app_->exit_status());
}

}  // namespace
}  // namespace velmora
