// Launch at login as an XDG autostart entry, in a home directory of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/fake/fake_app.hpp"
#include "shell/xdg/xdg_autostart.hpp"

namespace {

namespace fs = std::filesystem;
using shell::xdg::AutostartLaunchAtLogin;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Autostart : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-autostart-XXXXXX";
        home_ = mkdtemp(pattern);
        saved_home_ =
            std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(home_);
    }
    fs::path home_;
    std::optional<std::string> saved_home_;
};

TEST_F(Autostart, EnableWritesAnEntryThatStartsTheProgramWithoutArguments) {
    AutostartLaunchAtLogin login("Velmora", "/opt/velmora/bin/velmora");
    ASSERT_TRUE(login.enable());
    const fs::path entry = home_ / ".config/autostart/velmora.desktop";
    EXPECT_EQ(login.entry_path().value(), entry);
    EXPECT_EQ(read(entry),
              "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/opt/velmora/bin/velmora\n"
              "TryExec=/opt/velmora/bin/velmora\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(login.is_enabled().value());
    ASSERT_TRUE(login.enable());  // again: same entry
    ASSERT_TRUE(login.disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(login.is_enabled().value());
    EXPECT_TRUE(login.disable());  // already off
}

TEST_F(Autostart, XdgConfigHomeWinsWhenAbsolute) {
    setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    EXPECT_EQ(shell::xdg::autostart_directory().value(), home_ / "cfg/autostart");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(shell::xdg::autostart_directory().value(), home_ / ".config/autostart");
}

TEST_F(Autostart, WithoutHomeEveryOperationFails) {
    unsetenv("HOME");
    AutostartLaunchAtLogin login("Velmora", "/bin/velmora");
    EXPECT_EQ(login.enable().error(), "Could not determine user home directory.");
    EXPECT_FALSE(login.disable());
    EXPECT_FALSE(login.is_enabled());
}

TEST_F(Autostart, AnUnwritableDirectoryIsReported) {
    fs::create_directories(home_ / ".config");
    std::ofstream(home_ / ".config/autostart") << "a file where the directory should be";
    AutostartLaunchAtLogin login("Velmora", "/bin/velmora");
    auto enabled = login.enable();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();
}

TEST_F(Autostart, TheRunningProgramIsTheDefault) {
    auto app = shell::fake::FakeApp::create();
    AutostartLaunchAtLogin login("Velmora");
    ASSERT_TRUE(login.initialize(*app));
    ASSERT_TRUE(login.enable());
    auto text = read(home_ / ".config/autostart/velmora.desktop");
    EXPECT_NE(text.find("Exec=" +
                        shell::xdg::exec_value(fs::read_symlink("/proc/self/exe").string()) + "\n"),
              std::string::npos)
        << text;
}

TEST(ExecValue, QuotesAndEscapesReservedCharacters) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/velmora", "/usr/bin/velmora"},
        {"/home/a b/velmora", R"("/home/a b/velmora")"},
        {"/x/$HOME/v", R"("/x/\\$HOME/v")"},
        {"/x/a\"b", R"("/x/a\\"b")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/100%/v", "/x/100%%/v"},
        {"/x/new\nline", "\"/x/new\\nline\""},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::xdg::exec_value(c.program), c.exec) << c.program;
}

// TryExec is a string value (a file name, not a command line): never quoted, only the string
// escapes, so that a desktop finds the file Exec starts.
TEST(DesktopEntry, TryExecNamesTheProgramAsAString) {
    struct Case {
        const char* program;
        const char* try_exec;
    };
    const Case cases[] = {
        {"/usr/bin/velmora", "/usr/bin/velmora"},
        {"/home/a b/velmora", "/home/a b/velmora"},
        {"/x/$HOME/v", "/x/$HOME/v"},
        {"/x/back\\slash", R"(/x/back\\slash)"},
        {"/x/100%/v", "/x/100%/v"},
        {"/x/new\nline", R"(/x/new\nline)"},
    };
    for (const auto& c : cases) {
        const auto entry = shell::xdg::desktop_entry("Velmora", c.program);
        EXPECT_NE(entry.find(std::string("\nTryExec=") + c.try_exec + "\n"), std::string::npos)
            << entry;
    }
}

}  // namespace
