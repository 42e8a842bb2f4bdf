// The user's own passphrase: from the secret store and the per-user file, made once as a random
// value, never made anew for a database that needs the one it was keyed with, and, when the two
// places disagree, the one that opens the database; and the key of a start, which makes the
// passphrase only when the start can run and no database needs its own.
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
#include <vector>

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
    std::string offered;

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
        offered = std::string(secret);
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
        auto kept = find_user_passphrases(store, file());
        if (!kept) return std::unexpected(kept.error());
        if (auto passphrase = passphrase_for_new_database(*kept, notes_)) return *passphrase;
        return make_user_passphrase(*kept, store, notes_);
    }
    // What a start on an existing encrypted database at `database_` opens it with, where
    // `fits` is the passphrase that opens it.
    std::expected<std::string, std::string> for_database(shell::SecretStore* store,
                                                         const std::string& fits = {}) {
        auto kept = find_user_passphrases(store, file());
        if (!kept) return std::unexpected(kept.error());
        return passphrase_for_database(
            *kept, database_,
            [&](const std::string& passphrase) {
                tried_.push_back(passphrase);
                return passphrase == fits;
            },
            notes_);
    }

    testing::TempDir dir_;
    fs::path database_ = dir_.path() / "velmora.db";
    std::ostringstream notes_;
    std::vector<std::string> tried_;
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

// Nothing rides on a first start's passphrase yet: a store that is there but gives none leaves
// it to the file, as no store would, and says so.
TEST_F(UserPassphraseTest, AStoreThatGivesNoneLeavesAFirstStartToTheFile) {
    struct Case {
        Kind kind;
        std::string note;
    };
    const std::vector<Case> cases = {
        {Kind::failed, "The Secret Service did not answer (timed out)"},
        {Kind::locked, "The login keyring is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        fs::remove_all(dir_.path() / "config");
        notes_.str("");
        store_.lookup_fails = c.kind;
        auto made = resolve(&store_);
        ASSERT_TRUE(made) << made.error();
        EXPECT_TRUE(looks_random(*made));
        EXPECT_EQ(read_file(), *made + "\n");
        EXPECT_EQ(notes_.str(),
                  c.note + "; the new database passphrase is kept in " + file().string() + "\n");
        EXPECT_EQ(store_.stores, 0) << "a store that gives none is not asked to keep one";

        notes_.str("");
        EXPECT_EQ(resolve(&store_), *made);
        EXPECT_EQ(notes_.str(),
                  c.note + "; the database passphrase comes from " + file().string() + "\n");
    }
}

TEST_F(UserPassphraseTest, AStoreThatKeepsNothingLeavesTheSamePassphraseToTheFile) {
    store_.store_fails = true;
    auto first = resolve(&store_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(read_file(), *first + "\n");
    EXPECT_EQ(notes_.str(),
              "The Secret Service did not keep the new database passphrase (no keyring); it is "
              "kept in " +
                  file().string() + "\n");
    // A store that kept it after all, once the start had given up on it, agrees with the file.
    EXPECT_EQ(store_.offered, *first);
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

// A database that needs its own passphrase, with none kept: the start says where it would be
// kept and makes nothing.
TEST_F(UserPassphraseTest, WithoutAKeptPassphraseTheDatabaseIsRefusedAndNothingMade) {
    struct Case {
        const char* what;
        bool with_store;
        std::optional<Kind> lookup_fails;
        const char* file_text;  // null: no file
        std::string message;
    };
    const std::string in_file = "in " + file().string();
    const std::vector<Case> cases = {
        {"no store on this platform", false, std::nullopt, nullptr,
         unreachable_passphrase_message(database_, in_file + ", which does not exist")},
        {"no session bus", true, Kind::absent, nullptr,
         unreachable_passphrase_message(
             database_,
             "in the Secret Service (the login keyring), which gave none (timed out), "
             "or " +
                 in_file + ", which does not exist")},
        {"a store that holds none, a blank file", true, std::nullopt, " \n",
         unreachable_passphrase_message(database_,
                                        "in the Secret Service (the login keyring), which holds "
                                        "none, or " +
                                            in_file + ", which holds only blanks")},
        {"a store that does not answer", true, Kind::failed, nullptr,
         "Failed to read the database passphrase from the Secret Service: timed out"},
        {"a locked keyring", true, Kind::locked, nullptr,
         "The passphrase of the database " + database_.string() +
             " could not be reached: the login keyring that keeps it is locked. Unlocking it "
             "(logging in again) lets Velmora start."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path() / "config");
        if (c.file_text) write_file(c.file_text);
        store_.lookup_fails = c.lookup_fails;
        auto refused = for_database(c.with_store ? &store_ : nullptr);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.message);
        EXPECT_EQ(fs::exists(file()), c.file_text != nullptr);
    }
    EXPECT_EQ(store_.stores, 0);
    EXPECT_TRUE(tried_.empty());
    EXPECT_EQ(unreachable_passphrase_message("/home/u/.velmora/velmora.db", "in /f, which is gone"),
              "The passphrase of the database /home/u/.velmora/velmora.db could not be reached: it "
              "is kept in /f, which is gone.");
}

// The store and the file keep different passphrases: the database opens with the one that fits,
// neither is changed, and the start says which did not fit. A single kept passphrase is not
// tried: the opening's own validation tells whether it fits.
TEST_F(UserPassphraseTest, TwoKeptPassphrasesOpenWithTheOneThatFits) {
    const std::string db = database_.string();
    const std::string in_file = file().string();
    const std::string in_store = "the Secret Service (the login keyring)";
    struct Case {
        const char* what;
        const char* store_holds;  // null: none
        const char* file_holds;   // null: no file
        std::string fits;
        std::string chosen;
        std::vector<std::string> tried;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"the file's fits",
         "the store's",
         "the file's",
         "the file's",
         "the file's",
         {"the file's"},
         "The database passphrase in " + in_store + " does not open the database " + db +
             "; it is opened with the one in " + in_file + ", and both are kept as they are.\n"},
        {"the store's fits",
         "the store's",
         "the file's",
         "the store's",
         "the store's",
         {"the file's", "the store's"},
         "The database passphrase in " + in_file + " does not open the database " + db +
             "; it is opened with the one in " + in_store + ", and both are kept as they are.\n"},
        {"neither fits",
         "the store's",
         "the file's",
         "another",
         "the file's",
         {"the file's", "the store's"},
         "Neither the database passphrase in " + in_store + " nor the one in " + in_file +
             " opens the database " + db + ".\n"},
        {"both the same", " the same ", "the same", "the same", "the same", {}, ""},
        {"only the store's", "the store's", nullptr, "another", "the store's", {}, ""},
        {"only the file's", nullptr, "the file's", "another", "the file's", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path() / "config");
        store_.secrets.clear();
        notes_.str("");
        tried_.clear();
        if (c.store_holds) store_.secrets.emplace(passphrase_secret_name, c.store_holds);
        if (c.file_holds) write_file(std::string(c.file_holds) + "\n");
        EXPECT_EQ(for_database(&store_, c.fits), c.chosen);
        EXPECT_EQ(tried_, c.tried);
        EXPECT_EQ(notes_.str(), c.note);
        if (c.file_holds) {
            EXPECT_EQ(read_file(), std::string(c.file_holds) + "\n");
        }
        if (c.store_holds) {
            EXPECT_EQ(store_.secrets.at(std::string(passphrase_secret_name)), c.store_holds);
        }
    }
    EXPECT_EQ(store_.stores, 0);
}

// The key of a start: read before the start knows it can run, without making anything; the user's
// own passphrase made at `settle`, and only when no database exists that needs its own: none
// there, an empty or a plaintext file, which the opening keys or converts.
TEST(StartKey, MakesTheUsersPassphraseOnlyWhenItMayAndNoDatabaseNeedsItsOwn) {
    testing::TempDir dir;
    const fs::path database = dir.path() / "velmora.db";
    enum class File { none, encrypted_pages, empty, plaintext, keyed_with_the_stores };
    KeptPassphrases none;
    none.file = dir.path() / "db-passphrase";
    none.has_store = true;
    KeptPassphrases kept = none;
    kept.in_store = "kept";
    KeptPassphrases not_answering = none;
    not_answering.store_error = shell::SecretStoreError{Kind::failed, "no answer"};
    KeptPassphrases two = none;
    two.in_store = "the store's";
    two.in_file = "the file's";
    const std::string holds_none =
        "in the Secret Service (the login keyring), which holds none, or in " + none.file.string() +
        ", which does not exist";
    struct Case {
        const char* what;
        std::expected<ConfiguredKey, std::string> configured;
        KeptPassphrases found;
        File file;
        std::optional<StoreKey> known;
        std::expected<StoreKey, std::string> settled;
        int finds;
        int makes;
    };
    const std::vector<Case> cases = {
        {"the variable's", Passphrase{"from the variable"}, none, File::encrypted_pages,
         Passphrase{"from the variable"}, Passphrase{"from the variable"}, 0, 0},
        {"encryption off", EncryptionOff{}, none, File::encrypted_pages, EncryptionOff{},
         EncryptionOff{}, 0, 0},
        {"a bad switch", std::unexpected("Invalid switch"), none, File::none, std::nullopt,
         std::unexpected("Invalid switch"), 0, 0},
        {"the user's kept one", NoConfiguredPassphrase{}, kept, File::encrypted_pages,
         Passphrase{"kept"}, Passphrase{"kept"}, 1, 0},
        {"a store that does not answer, a database there", NoConfiguredPassphrase{}, not_answering,
         File::encrypted_pages, std::nullopt,
         std::unexpected("Failed to read the database passphrase from the Secret Service: no "
                         "answer"),
         1, 0},
        {"a store that does not answer, a first start", NoConfiguredPassphrase{}, not_answering,
         File::none, std::nullopt, Passphrase{"made"}, 1, 1},
        {"none kept, a database there", NoConfiguredPassphrase{}, none, File::encrypted_pages,
         std::nullopt, std::unexpected(unreachable_passphrase_message(database, holds_none)), 1, 0},
        {"none kept, a first start", NoConfiguredPassphrase{}, none, File::none, std::nullopt,
         Passphrase{"made"}, 1, 1},
        {"none kept, an empty file", NoConfiguredPassphrase{}, none, File::empty, std::nullopt,
         Passphrase{"made"}, 1, 1},
        {"none kept, a plaintext file", NoConfiguredPassphrase{}, none, File::plaintext,
         std::nullopt, Passphrase{"made"}, 1, 1},
        {"two kept, the database keyed with the store's", NoConfiguredPassphrase{}, two,
         File::keyed_with_the_stores, Passphrase{"the store's"}, Passphrase{"the store's"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(database);
        switch (c.file) {
            case File::none:
                break;
            case File::encrypted_pages:
                std::ofstream(database) << "encrypted pages";
                break;
            case File::empty:
                std::ofstream{database};
                break;
            case File::plaintext:
            case File::keyed_with_the_stores: {
                testing::RawConnection raw(database);
                if (c.file == File::keyed_with_the_stores) {
                    ASSERT_EQ(raw.exec("PRAGMA key = 'the store''s';"), "");
                }
                ASSERT_EQ(raw.exec("CREATE TABLE settings (key VARCHAR, value VARCHAR);"), "");
                break;
            }
        }
        const auto before = fs::exists(database) ? fs::file_size(database) : 0;
        int finds = 0;
        int makes = 0;
        std::ostringstream notes;
        auto key = StartKey::read(
            c.configured, database,
            {[&]() -> std::expected<KeptPassphrases, std::string> {
                 ++finds;
                 return c.found;
             },
             [&](const KeptPassphrases& none_kept) -> std::expected<std::string, std::string> {
                 EXPECT_EQ(none_kept.store_error.has_value(), c.found.store_error.has_value());
                 ++makes;
                 return " made ";
             }},
            notes);
        EXPECT_EQ(key.known(), c.known);
        EXPECT_EQ(makes, 0) << "made before the start could run";
        EXPECT_EQ(key.settle(), c.settled);
        EXPECT_EQ(finds, c.finds);
        EXPECT_EQ(makes, c.makes);
        EXPECT_EQ(notes.str().find("does not open") != std::string::npos,
                  c.file == File::keyed_with_the_stores)
            << notes.str();
        if (c.file != File::none) {
            EXPECT_EQ(fs::file_size(database), before) << "read only";
        }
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
