// The setup step against the fake shell and a real encrypted store in a temporary HOME: its order,
// its fatal failures (status 101, nothing built after them) and the failures it only reports.
#include "lib/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ai.h"
#include "app_context.h"
#include "app_test_support.h"
#include "await_result.h"
#include "db.h"
#include "shell/fake/fake_app.hpp"
#include "shortcut.h"

namespace velmora {
namespace {

using shell::fake::FakeApp;
using shell::fake::FakeWindow;
using testing::RawConnection;

const shell::Hotkey command_k{shell::Modifier::super, "KeyK"};

// The scheduling policy of the store opening's thread ("open-store"), the 41st field of its stat
// line; nothing while that thread does not exist.
std::optional<int> opening_policy() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "open-store") continue;
        std::ifstream stat_file(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                               std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis start with the third.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int index = 3; index <= 41 && fields >> field; ++index) {
        }
        if (!field.empty()) return std::stoi(field);
    }
    return std::nullopt;
}

// Polls the opening's thread until its policy satisfies `wanted`: false when the thread ended
// first, or when two seconds passed.
template <class Wanted>
bool observe_opening_policy(Wanted wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto policy = opening_policy();
        if (policy && wanted(*policy)) return true;
        if (!policy && seen) return false;
        seen = seen || policy.has_value();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Starts the store's opening as `run` does first of all, with the key read beforehand; `key` is
// then what the opening proceeds with.
StoreOpening start_opening(const std::expected<StoreKey, std::string>& key) {
    return StoreOpening::start(key ? std::optional<StoreKey>(*key) : std::nullopt);
}

class Setup : public ::testing::Test {
  protected:
    // Starts the store's opening, lets it proceed as `run` does once the display is open, then
    // runs setup as the shell does once the window "main" exists.
    shell::Status run_setup() {
        const auto key = resolve_store_key();
        auto store = start_opening(key);
        store.proceed(key);
        return setup(*app_, runtime_, store, errors_);
    }

    // Opens the store that setup will find and changes a setting in it beforehand.
    void preset(std::string_view key, std::string_view value) {
        auto db = Database::open(home_.path() / ".velmora" / "velmora.db");
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->update_setting(key, value));
    }

    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv key_env_{"VELMORA_DB_ENCRYPTION_KEY", test_passphrase};
    ScopedEnv switch_env_{"VELMORA_DB_ENCRYPTION", std::nullopt};
    std::shared_ptr<FakeApp> app_ = FakeApp::create();
    std::shared_ptr<FakeWindow> main_ = app_->add_window("main");
    std::shared_ptr<ShortcutRuntime> runtime_ = std::make_shared<ShortcutRuntime>();
    std::ostringstream errors_;
};

TEST_F(Setup, PreparesEverythingAndShowsTheWindowWithoutAnEvent) {
    ASSERT_TRUE(run_setup());

    EXPECT_EQ(errors_.str(), "");
    EXPECT_FALSE(app_->exit_status());
    EXPECT_TRUE(std::filesystem::exists(home_.path() / ".velmora" / "velmora.db"));
    EXPECT_NE(app_->state<Database>(), nullptr);
    EXPECT_NE(app_->state<RequestCancellationState>(), nullptr);
    EXPECT_EQ(app_->state<ShortcutRuntime>(), runtime_);
    EXPECT_EQ(app_->fake_launch_at_login().calls(), std::vector<std::string>{"disable"});
    EXPECT_EQ(app_->activation_policy(), shell::ActivationPolicy::accessory);
    EXPECT_TRUE(app_->has_tray());
    EXPECT_EQ(app_->fake_global_shortcuts().registered(), std::vector<shell::Hotkey>{command_k});
    EXPECT_EQ(runtime_->current_binding()->shortcut, command_k);
    // The first show: show and focus only; no unminimize, no re-focus, no event.
    EXPECT_EQ(main_->calls(), (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_TRUE(app_->events().empty());
}

TEST_F(Setup, ClosingTheWindowHidesItInstead) {
    ASSERT_TRUE(run_setup());
    main_->clear_calls();

    EXPECT_TRUE(main_->fire(shell::WindowEventKind::close_requested).close_prevented);
    EXPECT_EQ(main_->calls(), std::vector<std::string>{"hide"});
    EXPECT_FALSE(main_->geometry().visible);

    EXPECT_FALSE(main_->fire(shell::WindowEventKind::focused).close_prevented);
    EXPECT_EQ(main_->calls(), std::vector<std::string>{"hide"});
    EXPECT_FALSE(app_->exit_status());
}

TEST_F(Setup, EnablesLaunchAtLoginOnlyForTrue) {
    struct Case {
        const char* value;
        const char* expected;
    };
    for (const Case& c : {Case{" TRUE ", "enable"}, Case{"true", "enable"}, Case{"yes", "disable"},
                          Case{"1", "disable"}, Case{"", "disable"}}) {
        preset("startup_at_login", c.value);
        app_ = FakeApp::create();
        main_ = app_->add_window("main");
        ASSERT_TRUE(run_setup());
        EXPECT_EQ(app_->fake_launch_at_login().calls(), std::vector<std::string>{c.expected})
            << '"' << c.value << '"';
    }
}

TEST_F(Setup, WithoutHomeStopsAtTheFirstStep) {
    ScopedEnv no_home{"HOME", std::nullopt};

    ASSERT_TRUE(run_setup());

    EXPECT_EQ(errors_.str(),
              "Failed to prepare runtime files: Could not determine user home directory.\n");
    EXPECT_EQ(app_->exit_status(), 101);
    EXPECT_FALSE(app_->has_tray());
    EXPECT_EQ(app_->state<Database>(), nullptr);
    EXPECT_EQ(app_->state<ShortcutRuntime>(), nullptr);
    EXPECT_TRUE(app_->fake_launch_at_login().calls().empty());
    EXPECT_FALSE(app_->activation_policy());
    EXPECT_TRUE(main_->calls().empty());
}

TEST_F(Setup, WhenTheDataDirectoryIsAFileStopsWithItsError) {
    std::ofstream(home_.path() / ".velmora") << "not a directory";

    ASSERT_TRUE(run_setup());

    EXPECT_TRUE(
        errors_.str().starts_with("Failed to prepare runtime files: Failed to create data "
                                  "directory "))
        << errors_.str();
    EXPECT_EQ(app_->exit_status(), 101);
    EXPECT_FALSE(app_->has_tray());
}

TEST_F(Setup, WithAWrongPassphraseStopsWithTheNestedMessage) {
    preset("language", "en");  // creates the database under the test passphrase
    ScopedEnv other_key{"VELMORA_DB_ENCRYPTION_KEY", "another passphrase"};

    ASSERT_TRUE(run_setup());

    EXPECT_EQ(errors_.str(),
              "Failed to initialize database: Failed to open encrypted database. Check "
              "VELMORA_DB_ENCRYPTION_KEY: Database validation query failed: file is not a "
              "database\n");
    EXPECT_EQ(app_->exit_status(), 101);
    EXPECT_FALSE(app_->has_tray());
    EXPECT_EQ(app_->state<Database>(), nullptr);
    EXPECT_TRUE(main_->calls().empty());
}

// The opening reads the environment when it starts, once: what changes afterwards (as the start-up
// may change it while the store opens on its own thread) does not reach it.
TEST_F(Setup, TheStoreOpensWithTheEnvironmentOfItsStart) {
    preset("language", "en");  // the database exists under the test passphrase
    const auto key = resolve_store_key();
    auto store = start_opening(key);
    {
        ScopedEnv other_key{"VELMORA_DB_ENCRYPTION_KEY", "another passphrase"};
        ScopedEnv no_home{"HOME", std::nullopt};

        store.proceed(key);
        ASSERT_TRUE(setup(*app_, runtime_, store, errors_));
    }
    EXPECT_EQ(errors_.str(), "");
    EXPECT_FALSE(app_->exit_status());
    ASSERT_NE(app_->state<Database>(), nullptr);
    const auto language = app_->state<Database>()->get_setting("language");
    ASSERT_TRUE(language) << language.error();
    EXPECT_EQ(*language, std::optional<std::string>("en"));
    EXPECT_EQ(main_->calls(), (std::vector<std::string>{"show", "set_focus"}));
}

// The key derivation gives way to the window and web processes until setup waits for it; from
// then on it runs at normal priority, so that a busy machine cannot hold setup behind it.
TEST_F(Setup, TheStoreOpensAtIdlePriorityUntilCollected) {
    const auto key = resolve_store_key();
    auto store = start_opening(key);
    const auto idle = observe_opening_policy([](int policy) { return policy == SCHED_IDLE; });
    ASSERT_TRUE(idle) << "the opening's thread was never seen at idle priority";

    store.proceed(key);
    auto collected = std::async(std::launch::async, [&] { return store.collect(); });
    const auto raised = observe_opening_policy([](int policy) { return policy == SCHED_OTHER; });
    // The key derivation at normal priority, under the sanitizers on a loaded machine included.
    auto opened =
        testing::value_within(collected, "The collected opening", std::chrono::seconds(60));

    ASSERT_TRUE(opened) << opened.error().error;
    EXPECT_TRUE(raised) << "the opening's thread was never seen at normal priority";
}

// Until the start knows it can run, the opening only reads ahead: given up then (a start without
// a display), it has made nothing, converted nothing and written nothing.
TEST_F(Setup, AnOpeningGivenUpBeforeItMayProceedLeavesEverythingAsItWas) {
    const auto data_dir = home_.path() / ".velmora";
    const auto database = data_dir / "velmora.db";
    const auto file_bytes = [&] {
        std::ifstream in(database, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"no data directory", [] {}},
        {"a plaintext database",
         [&] {
             std::filesystem::create_directories(data_dir);
             RawConnection plain(database);
             ASSERT_EQ(plain.exec("CREATE TABLE settings (key VARCHAR, value VARCHAR);"), "");
         }},
        {"an encrypted database", [&] { preset("language", "de"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(data_dir);
        c.prepare();
        const bool existed = std::filesystem::exists(data_dir);
        const std::string before = file_bytes();
        { auto store = start_opening(resolve_store_key()); }  // joins the opening's thread
        EXPECT_EQ(std::filesystem::exists(data_dir), existed);
        EXPECT_EQ(file_bytes(), before);
        if (existed) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_dir),
                                    std::filesystem::directory_iterator{}),
                      1)
                << "nothing beside the database";
        }
    }
}

TEST_F(Setup, ATrayFailureEndsSetupBeforeCloseHandlerShortcutAndShow) {
    app_->failures().fail("create_tray", "no status notifier host");

    const auto done = run_setup();

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "no status notifier host");
    EXPECT_EQ(errors_.str(), "");
    // What comes before the tray happened ...
    EXPECT_NE(app_->state<Database>(), nullptr);
    EXPECT_EQ(app_->fake_launch_at_login().calls(), std::vector<std::string>{"disable"});
    EXPECT_EQ(app_->activation_policy(), shell::ActivationPolicy::accessory);
    // ... and nothing after it.
    EXPECT_TRUE(app_->fake_global_shortcuts().registered().empty());
    EXPECT_TRUE(main_->calls().empty());
    EXPECT_FALSE(main_->fire(shell::WindowEventKind::close_requested).close_prevented);
}

TEST_F(Setup, AShortcutTakenElsewhereIsReportedAndStartUpGoesOn) {
    app_->fake_global_shortcuts().refuse(command_k, "already grabbed by another client");

    ASSERT_TRUE(run_setup());

    EXPECT_EQ(errors_.str(),
              "Failed to register global shortcut: Failed to register global shortcut: already "
              "grabbed by another client\n");
    EXPECT_FALSE(app_->exit_status());
    EXPECT_TRUE(app_->has_tray());
    EXPECT_FALSE(runtime_->current_binding());
    EXPECT_EQ(main_->calls(), (std::vector<std::string>{"show", "set_focus"}));
}

TEST_F(Setup, WithoutTheWindowSkipsTheCloseHandlerAndTheFirstShow) {
    app_->remove_window("main");
    ASSERT_TRUE(run_setup());
    EXPECT_TRUE(app_->has_tray());
    EXPECT_TRUE(main_->calls().empty());
    EXPECT_FALSE(app_->exit_status());
}

TEST_F(Setup, WindowRequestsThatFailAreIgnored) {
    main_->failures().fail("show", "gone");
    main_->failures().fail("set_focus", "gone");
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(errors_.str(), "");
    EXPECT_FALSE(app_->exit_status());
}

const shell::Asset page[] = {{"/index.html", "text/html", "<!doctype html>"}};

TEST(ContextThread, BuildsTheContextAndHandsItBack) {
    const auto context = build_context_on_thread(page);
    ASSERT_TRUE(context) << describe(context.error());
    EXPECT_EQ(context->product_name, "Velmora");
    EXPECT_EQ(context->assets.size(), 1u);
}

TEST(ContextThread, RunsTheBuilderOnAThreadWithAnEightMebibyteStack) {
    static std::size_t seen_stack = 0;
    const auto measure = [](shell::AssetTable assets) {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &seen_stack);
            pthread_attr_destroy(&attributes);
        }
        return build_app_context(assets);
    };
    ASSERT_TRUE(build_context_on_thread(page, measure));
    EXPECT_EQ(seen_stack, 8u * 1024 * 1024);
}

TEST(ContextThread, ABuilderThatFailsEndsWithoutAResult) {
    const auto context = build_context_on_thread(
        page, [](shell::AssetTable) -> shell::AppConfig { throw std::runtime_error("bad table"); });
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().kind, ContextThreadError::Kind::no_result);
    EXPECT_EQ(describe(context.error()),
              "The generated application context failed during its creation: bad table");
}

TEST(ContextThread, DescribesAThreadThatCannotStart) {
    EXPECT_EQ(describe({ContextThreadError::Kind::not_started, "Resource temporarily unavailable"}),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

}  // namespace
}  // namespace velmora
