#include "app_icon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "fake_tools.h"
#include "store_test_env.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeTools;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using Args = std::vector<std::string>;

// sips copies on conversion and leaves the file as it is when scaling.
constexpr std::string_view kCopyingSips = R"(if [ "$1" = "-s" ]; then /bin/cp "$4" "$6"; fi)";
// iconutil writes a set without the preferred "icon_32x32@2x.png".
constexpr std::string_view kIconutil =
    R"(/bin/mkdir -p "$5" && printf png32 > "$5/icon_32x32.png" && printf png128 > "$5/icon_128x128.png")";

class AppIconTest : public ::testing::Test {
  protected:
    AppIconTest()
        : tools_(dir_.path() / "bin"),
          path_("PATH", tools_.bin().string()),
          home_("HOME", (dir_.path() / "home").string()),
          tmpdir_("TMPDIR", (dir_.path() / "tmp").string()) {
        fs::create_directories(dir_.path() / "tmp");
        fs::create_directories(dir_.path() / "home" / "Applications");
    }

    ~AppIconTest() override {
        EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp")) << "temporary files were left behind";
    }

    fs::path home_apps() const { return dir_.path() / "home" / "Applications"; }

    // A bundle with resource files of the given sizes (bytes).
    fs::path make_bundle(const fs::path& bundle,
                         std::initializer_list<std::pair<std::string, std::size_t>> files) {
        for (const auto& [name, size] : files) {
            write_file(bundle / "Contents" / "Resources" / name, std::string(size, 'x'));
        }
        return bundle;
    }

    fs::path resources(const fs::path& bundle) const { return bundle / "Contents" / "Resources"; }

    TempDir dir_;
    FakeTools tools_;
    ScopedEnv path_;
    ScopedEnv home_;
    ScopedEnv tmpdir_;
};

TEST_F(AppIconTest, ProcessBundleLargestIcnsBeatsSmallerIcnsAndLargerPng) {
    const fs::path bundle =
        make_bundle(dir_.path() / "Apps" / "Safari.app", {{"Small.icns", 300'000},
                                                          {"AppIcon.icns", 500'000},
                                                          {"Big.png", 900'000},
                                                          {"notes.txt", 2'000'000}});
    tools_.add("ps",
               "printf '%s\\n' '  " + (bundle / "Contents/MacOS/Safari").string() + " --flag'");
    tools_.add("iconutil", kIconutil);
    tools_.add("sips", kCopyingSips);

    EXPECT_EQ(app_icon_data_url("Whatever", 412), "data:image/png;base64,cG5nMzI=");

    EXPECT_EQ(tools_.calls("ps"), (std::vector<Args>{{"-p", "412", "-o", "args="}}));
    auto iconutil = tools_.calls("iconutil");
    ASSERT_EQ(iconutil.size(), 1u);
    ASSERT_EQ(iconutil[0].size(), 5u);
    EXPECT_EQ(Args(iconutil[0].begin(), iconutil[0].begin() + 4),
              (Args{"-c", "iconset", (resources(bundle) / "AppIcon.icns").string(), "-o"}));
    const fs::path iconset = iconutil[0][4];
    EXPECT_EQ(iconset.parent_path(), dir_.path() / "tmp");
    EXPECT_TRUE(iconset.filename().string().starts_with("velmora-"));
    EXPECT_TRUE(iconset.filename().string().ends_with("-iconset"));

    auto sips = tools_.calls("sips");
    ASSERT_EQ(sips.size(), 2u);
    ASSERT_EQ(sips[0].size(), 6u);
    const std::string png = sips[0][5];
    EXPECT_EQ(sips[0],
              (Args{"-s", "format", "png", (iconset / "icon_32x32.png").string(), "--out", png}));
    EXPECT_EQ(sips[1], (Args{"-Z", "64", png, "--out", png}));
    EXPECT_TRUE(fs::path(png).filename().string().ends_with("-app-icon.png"));
    EXPECT_TRUE(tools_.calls("find").empty());
}

TEST_F(AppIconTest, ExecutablePathWithBlankFallsBackToTheNameInTheUserApplications) {
    make_bundle(dir_.path() / "Apps" / "Some Editor.app", {{"Editor.icns", 10}});
    const fs::path bundle = make_bundle(home_apps() / "Some Editor.app", {{"icon.PNG", 7}});
    write_file(resources(bundle) / "icon.PNG", "PNGDATA");
    tools_.add("ps", "printf '%s\\n' '" +
                         (dir_.path() / "Apps/Some Editor.app/Contents/MacOS/Editor").string() +
                         "'");
    tools_.add("sips", kCopyingSips);

    EXPECT_EQ(app_icon_data_url("Some Editor", 7), "data:image/png;base64,UE5HREFUQQ==");
    auto sips = tools_.calls("sips");
    ASSERT_EQ(sips.size(), 2u);
    EXPECT_EQ(sips[0][3], (resources(bundle) / "icon.PNG").string());
    EXPECT_TRUE(tools_.calls("find").empty());
}

TEST_F(AppIconTest, SearchTakesTheFirstNonEmptyLineOfFind) {
    const fs::path bundle = make_bundle(dir_.path() / "deep" / "Notes.app", {{"n.png", 3}});
    write_file(resources(bundle) / "n.png", "PNGDATA");
    tools_.add("find",
               "printf '\\n   \\r\\n  %s\\r\\n/elsewhere/Notes.app\\n' '" + bundle.string() + "'");
    tools_.add("sips", kCopyingSips);

    EXPECT_EQ(app_icon_data_url("Notes", std::nullopt), "data:image/png;base64,UE5HREFUQQ==");
    EXPECT_EQ(tools_.calls("find"), (std::vector<Args>{{home_apps().string(), "-maxdepth", "4",
                                                        "-type", "d", "-name", "Notes.app"}}));
}

TEST_F(AppIconTest, SearchPatternMatchesTheNameLiterally) {
    tools_.add("find", "exit 0");
    EXPECT_EQ(app_icon_data_url("Draw*[1]?", std::nullopt), std::nullopt);
    auto find = tools_.calls("find");
    ASSERT_EQ(find.size(), 1u);
    EXPECT_EQ(find[0].back(), "Draw\\*\\[1\\]\\?.app");
}

TEST_F(AppIconTest, IconutilFailureConvertsTheIcnsFileItself) {
    const fs::path bundle = make_bundle(home_apps() / "Mail.app", {{"Mail.icns", 11}});
    write_file(resources(bundle) / "Mail.icns", "icns-itself");
    tools_.add("iconutil", "exit 1");
    tools_.add("sips", kCopyingSips);

    EXPECT_EQ(app_icon_data_url("Mail", std::nullopt), "data:image/png;base64,aWNucy1pdHNlbGY=");
    auto sips = tools_.calls("sips");
    ASSERT_EQ(sips.size(), 2u);
    EXPECT_EQ(sips[0][3], (resources(bundle) / "Mail.icns").string());
}

TEST_F(AppIconTest, NoIconWhenToolsAreMissingOrGiveNothing) {
    struct Case {
        const char* name;
        std::string_view iconutil;  // empty: not installed
        std::string_view sips;      // empty: not installed
    };
    const Case cases[] = {
        {"iconutil missing", "", kCopyingSips},
        {"sips missing", "exit 1", ""},
        {"sips fails", kIconutil, "exit 3"},
        {"empty PNG", kIconutil, R"(: > "$6")"},
        {"conversion leaves no file", kIconutil, "exit 0"},
    };
    make_bundle(home_apps() / "Term.app", {{"Term.icns", 50}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tools_.bin());
        fs::create_directories(tools_.bin());
        if (!c.iconutil.empty()) tools_.add("iconutil", c.iconutil);
        if (!c.sips.empty()) tools_.add("sips", c.sips);
        EXPECT_EQ(app_icon_data_url("Term", std::nullopt), std::nullopt);
        EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"));
    }
}

TEST_F(AppIconTest, NoToolRunsForABlankNameWithoutProcess) {
    tools_.add("ps", "exit 0");
    tools_.add("find", "exit 0");
    EXPECT_EQ(app_icon_data_url(" \t\u00a0", std::nullopt), std::nullopt);
    EXPECT_EQ(app_icon_data_url("", std::nullopt), std::nullopt);
    EXPECT_TRUE(tools_.calls("ps").empty());
    EXPECT_TRUE(tools_.calls("find").empty());
}

TEST_F(AppIconTest, BundleWithoutIconFilesGivesNoIcon) {
    make_bundle(home_apps() / "Plain.app", {{"readme.txt", 5}});
    tools_.add("sips", kCopyingSips);
    EXPECT_EQ(app_icon_data_url("Plain", std::nullopt), std::nullopt);
    EXPECT_TRUE(tools_.calls("sips").empty());
}

TEST_F(AppIconTest, TemporaryNamesDifferWithinOneMillisecond) {
    std::set<fs::path> names;
    for (int i = 0; i < 100; ++i) {
        auto name = create_temp_path("app-icon.png");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->parent_path(), dir_.path() / "tmp");
        EXPECT_TRUE(name->filename().string().starts_with("velmora-"));
        names.insert(*name);
    }
    EXPECT_EQ(names.size(), 100u);
}

}  // namespace
}  // namespace velmora
