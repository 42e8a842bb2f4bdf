// The user's own passphrase: from the secret store, else the per-user file, made once as a random
// value, and never made anew while a store that may hold it does not answer; and the key of a
// start, which makes the passphrase only when the start can run and no database exists.
#include "user_passphrase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "lib/start_key.h"
#include "shell/secret_store.hpp"
#include "store_test_env.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Kind = shell::SecretStoreError::Kind;

// The user's secret store as a test sets it up: holding secrets, absent, or not answering, and
// able to refuse a store (no keyring to keep it in).
class FakeSecretStore final : public shell::SecretStore {
  public:
    std::map<std::string, std::string, std::less<>> secrets;
    std::optional<Kind> lookup_fails;
    bool store_fails = false;
    int stores = 0;

    std::expected<std::optional<std::string>, shell::SecretStoreError> lookup(
        std::string_view name) override {
        if (lookup_fails)
            return std::unexpected(shell::SecretStoreError{*lookup_fails, "timed out"});
        auto found = secrets.find(name);
        if (found == secrets.end()) return std::nullopt;
        return found->second;
    }
    std::expected<void, shell::SecretStoreError> store(std::string_view name, std::string_view,
                                                       std::string_view secret) override {
        ++stores;
        if (store_fails)
            return std::unexpected(shell::SecretStoreError{Kind::failed, "no keyring"});
        secrets.insert_or_assign(std::string(name), std::string(secret));
        return {};
    }
};

class UserPassphraseTest : public ::testing::Test {
  protected:
    fs::path file() const { return dir_.path() / "config" / "velmora" / "db-passphrase"; }
    void write_file(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    std::string read_file() const {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool looks_random(const std::string& passphrase) {
        return passphrase.size() == 64 &&
               passphrase.find_first_not_of("0123456789abcdef") == std::string::npos;
    }
    // As a first start comes to its passphrase: the one kept, else a new one.
    std::expected<std::string, std::string> resolve(shell::SecretStore* store) {
        auto kept = find_user_passphrase(store, file(), notes_);
        if (!kept) return std::unexpected(kept.error());
        if (kept->passphrase) return *kept->passphrase;
        return make_user_passphrase(kept->store_answered ? store : nullptr, file());
    }

    testing::TempDir dir_;
    std::ostringstream notes_;
    FakeSecretStore store_;
};

TEST_F(UserPassphraseTest, TheStoresSecretComesFirst) {
    store_.secrets.emplace(passphrase_secret_name, "kept in the keyring");
    write_file("from an older start\n");
    EXPECT_EQ(resolve(&store_), "kept in the keyring");
    EXPECT_EQ(store_.stores, 0);
}

TEST_F(UserPassphraseTest, AnExistingFileIsKeptWhenTheStoreHoldsNone) {
    write_file("  5e1c2a3b-made-by-the-start-script \n");
    EXPECT_EQ(resolve(&store_), "5e1c2a3b-made-by-the-start-script");
    EXPECT_EQ(store_.stores, 0) << "the file's databases stay keyed with the file's passphrase";
}

TEST_F(UserPassphraseTest, FirstStartWithAStoreMakesOneThereAndNoFile) {
    auto first = resolve(&store_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(looks_random(*first)) << *first;
    EXPECT_EQ(store_.secrets.at(std::string(passphrase_secret_name)), *first);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(resolve(&store_), *first);
    EXPECT_EQ(store_.stores, 1);
}

TEST_F(UserPassphraseTest, WithoutAStoreTheFileIsMadeOnceReadableOnlyByTheUser) {
    for (auto* store :
         {static_cast<shell::SecretStore*>(nullptr), static_cast<shell::SecretStore*>(&store_)}) {
        SCOPED_TRACE(store ? "absent store" : "no store");
        fs::remove_all(dir_.path() / "config");
        store_.lookup_fails = Kind::absent;
        auto first = resolve(store);
        ASSERT_TRUE(first) << first.error();
        EXPECT_TRUE(looks_random(*first)) << *first;
        EXPECT_EQ(read_file(), *first + "\n");
        struct stat info {};
        ASSERT_EQ(::stat(file().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u) << "the new directory is the user's alone";
        EXPECT_EQ(resolve(store), *first);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator{}),
            1)
            << "nothing but the file itself is left";
        EXPECT_TRUE(notes_.str().empty());
    }
    EXPECT_EQ(store_.stores, 0);
}

TEST_F(UserPassphraseTest, AStoreThatDoesNotAnswerNeverLeadsToANewPassphrase) {
    store_.lookup_fails = Kind::failed;
    auto refused = resolve(&store_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Failed to read the database passphrase from the Secret Service: timed out");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(store_.stores, 0);

    write_file("from the file\n");
    EXPECT_EQ(resolve(&store_), "from the file");
    EXPECT_EQ(notes_.str(),
              "The Secret Service did not answer (timed out); the database "
              "passphrase comes from " +
                  file().string() + "\n");
}

TEST_F(UserPassphraseTest, AStoreThatKeepsNothingLeavesItToTheFile) {
    store_.store_fails = true;
    auto first = resolve(&store_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(read_file(), *first + "\n");
    EXPECT_EQ(resolve(&store_), *first);
    EXPECT_EQ(store_.stores, 1) << "once the file holds it, the store is not asked to keep one";
}

TEST_F(UserPassphraseTest, ABlankFileIsReplacedAndAnUnreadableOneReported) {
    write_file(" \n");
    auto made = resolve(nullptr);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(looks_random(*made));
    EXPECT_EQ(read_file(), *made + "\n");

    fs::remove(file());
    fs::create_directories(file());
    auto unreadable = resolve(nullptr);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "Failed to read the database passphrase file " + file().string() +
                                      ": Is a directory");
}

// Finding makes nothing; when nothing is found it says where the passphrase would be kept.
TEST_F(UserPassphraseTest, FindingMakesNothingAndSaysWhereThePassphraseIsKept) {
    struct Case {
        const char* what;
        bool with_store;
        std::optional<Kind> lookup_fails;
        const char* file_text;  // null: no file
        std::string where_kept;
        bool store_answered;
    };
    const std::string in_file = "in " + file().string();
    const std::vector<Case> cases = {
        {"no store on this platform", false, std::nullopt, nullptr,
         in_file + ", which does not exist", false},
        {"no session bus", true, Kind::absent, nullptr,
         "in the Secret Service (the login keyring), which gave none (timed out), or " + in_file +
             ", which does not exist",
         false},
        {"a store that holds none, a blank file", true, std::nullopt, " \n",
         "in the Secret Service (the login keyring), which holds none, or " + in_file +
             ", which holds only blanks",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path() / "config");
        if (c.file_text) write_file(c.file_text);
        store_.lookup_fails = c.lookup_fails;
        auto kept = find_user_passphrase(c.with_store ? &store_ : nullptr, file(), notes_);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(kept->passphrase, std::nullopt);
        EXPECT_EQ(kept->where_kept, c.where_kept);
        EXPECT_EQ(kept->store_answered, c.store_answered);
        EXPECT_EQ(fs::exists(file()), c.file_text != nullptr);
    }
    EXPECT_EQ(store_.stores, 0);
    EXPECT_EQ(unreachable_passphrase_message("/home/u/.velmora/velmora.db", "in /f, which is gone"),
              "The passphrase of the database /home/u/.velmora/velmora.db could not be reached: it "
              "is kept in /f, which is gone.");
}

// The key of a start: read before the start knows it can run, without making anything; the user's
// own passphrase made at `settle`, and only when no database exists that it would have to open.
TEST(StartKey, MakesTheUsersPassphraseOnlyWhenItMayAndNoDatabaseExists) {
    testing::TempDir dir;
    const fs::path database = dir.path() / "velmora.db";
    struct Case {
        const char* what;
        std::expected<std::optional<StoreKey>, std::string> configured;
        std::expected<KeptPassphrase, std::string> found;
        bool database_exists;
        std::optional<StoreKey> known;
        std::expected<StoreKey, std::string> settled;
        int finds;
        int makes;
    };
    const KeptPassphrase none{std::nullopt, "in /f, which does not exist", false};
    const std::vector<Case> cases = {
        {"the variable's", StoreKey{"from the variable"}, none, true, StoreKey{"from the variable"},
         StoreKey{"from the variable"}, 0, 0},
        {"encryption off", StoreKey{}, none, true, StoreKey{}, StoreKey{}, 0, 0},
        {"a bad switch", std::unexpected("Invalid switch"), none, false, std::nullopt,
         std::unexpected("Invalid switch"), 0, 0},
        {"the user's kept one", std::nullopt, KeptPassphrase{" kept ", {}, true}, true,
         StoreKey{"kept"}, StoreKey{"kept"}, 1, 0},
        {"a store that does not answer", std::nullopt, std::unexpected("no answer"), false,
         std::nullopt, std::unexpected("no answer"), 1, 0},
        {"none kept, a database there", std::nullopt, none, true, std::nullopt,
         std::unexpected(unreachable_passphrase_message(database, none.where_kept)), 1, 0},
        {"none kept, a first start", std::nullopt, none, false, std::nullopt, StoreKey{"made"}, 1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(database);
        if (c.database_exists) std::ofstream(database) << "encrypted pages";
        int finds = 0;
        int makes = 0;
        auto key = StartKey::read(
            c.configured, database,
            {[&]() {
                 ++finds;
                 return c.found;
             },
             [&](const KeptPassphrase& none_kept) -> std::expected<std::string, std::string> {
                 EXPECT_EQ(none_kept.where_kept, none.where_kept);
                 ++makes;
                 return " made ";
             }});
        EXPECT_EQ(key.known(), c.known);
        EXPECT_EQ(makes, 0) << "made before the start could run";
        EXPECT_EQ(key.settle(), c.settled);
        EXPECT_EQ(finds, c.finds);
        EXPECT_EQ(makes, c.makes);
    }
}

TEST(PassphraseFilePath, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    testing::ScopedEnv home("HOME", "/home/user");
    {
        testing::ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere");
        EXPECT_EQ(passphrase_file_path(), fs::path("/elsewhere/velmora/db-passphrase"));
    }
    for (const auto& config : {std::optional<std::string>(), std::optional<std::string>("rel"),
                               std::optional<std::string>("")}) {
        testing::ScopedEnv unset("XDG_CONFIG_HOME", config);
        EXPECT_EQ(passphrase_file_path(), fs::path("/home/user/.config/velmora/db-passphrase"));
    }
    testing::ScopedEnv no_home("HOME", std::nullopt);
    testing::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(passphrase_file_path().error(), "Could not determine user home directory.");
}

}  // namespace
}  // namespace velmora
