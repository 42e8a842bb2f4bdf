// Opening the store: data directory, encryption switch and passphrase, plaintext conversion,
// key validation, file format, and the lock rule.
#include "db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/drop_result.h"
#include "db_encrypt.h"
#include "store_test_env.h"

namespace velmora {

struct DatabaseTestAccess {
    static void throw_while_holding_lock(const Database& db) {
        drop_result(db.run_locked([] { throw std::runtime_error("holder failed"); }),
                    "it throws before there is a result");
    }
};

namespace {

using testing::RawConnection;
using testing::ScopedEnv;
using testing::StoreTest;

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

std::string file_head(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

void make_plaintext_database(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    RawConnection plain(path);
    ASSERT_EQ(plain.exec("CREATE TABLE settings (key VARCHAR, value VARCHAR);"
                         "INSERT INTO settings VALUES ('theme', 'dark');"
                         "CREATE TABLE notes (body TEXT);"
                         "INSERT INTO notes VALUES ('one'), ('two'), ('three');"),
              "");
}

// Permission bits, or 07777 + 1 when the file cannot be looked at.
mode_t file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 010000;
    return info.st_mode & 07777;
}

std::string open_error(const std::filesystem::path& path) {
    auto db = Database::open(path);
    return db ? "" : db.error();
}

TEST(RuntimeDir, IsDotVelmoraUnderHomeUsedUnchanged) {
    {
        ScopedEnv home("HOME", "/home/some one ");
        EXPECT_EQ(runtime_dir().value(), std::filesystem::path("/home/some one /.velmora"));
    }
    {
        ScopedEnv home("HOME", "");
        EXPECT_EQ(runtime_dir().value(), std::filesystem::path(".velmora"));
    }
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(runtime_dir().error(), "Could not determine user home directory.");
    EXPECT_EQ(ensure_runtime_files().error(), "Could not determine user home directory.");
}

TEST_F(StoreTest, EnsureRuntimeFilesCreatesTheDirectoryAndAcceptsAnExistingOne) {
    ASSERT_TRUE(ensure_runtime_files().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / ".velmora"));
    EXPECT_TRUE(ensure_runtime_files().has_value());
}

TEST_F(StoreTest, DataDirectoryThatIsARegularFileFails) {
    std::ofstream(dir_.path() / ".velmora") << "not a directory";
    const auto result = ensure_runtime_files();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to create data directory " +
                                  (dir_.path() / ".velmora").string() + ": Not a directory");
}

TEST_F(StoreTest, EscapeSqlLiteralDoublesEverySingleQuote) {
    EXPECT_EQ(escape_sql_literal("it's 'quoted''"), "it''s ''quoted''''");
    EXPECT_EQ(escape_sql_literal("plain"), "plain");
}

struct SwitchCase {
    std::optional<std::string> value;
    std::string expected;  // "on", "off" or the error message
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << (c.value ? "\"" + *c.value + "\"" : std::string("unset")) << " -> " << c.expected;
}

class EncryptionSwitchTest : public StoreTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(EncryptionSwitchTest, DecidesWhetherTheFileIsEncrypted) {
    ScopedEnv encryption("VELMORA_DB_ENCRYPTION", GetParam().value);
    auto db = Database::open(db_path());
    if (GetParam().expected != "on" && GetParam().expected != "off") {
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error(), GetParam().expected);
        return;
    }
    ASSERT_TRUE(db) << db.error();
    const bool plaintext = file_head(db_path()) == kSqliteHeader;
    EXPECT_EQ(plaintext, GetParam().expected == "off");
}

constexpr const char* kInvalidSwitch =
    "Invalid VELMORA_DB_ENCRYPTION value. Use one of: true,false,1,0,yes,no,on,off.";

INSTANTIATE_TEST_SUITE_P(
    Values, EncryptionSwitchTest,
    ::testing::Values(SwitchCase{std::nullopt, "on"}, SwitchCase{"true", "on"},
                      SwitchCase{" TRUE\t", "on"}, SwitchCase{"1", "on"}, SwitchCase{"Yes", "on"},
                      SwitchCase{"\u00a0on\n", "on"}, SwitchCase{"false", "off"},
                      SwitchCase{" 0 ", "off"}, SwitchCase{"NO", "off"}, SwitchCase{"Off", "off"},
                      SwitchCase{"", kInvalidSwitch}, SwitchCase{"   ", kInvalidSwitch},
                      SwitchCase{"2", kInvalidSwitch}, SwitchCase{"enabled", kInvalidSwitch},
                      SwitchCase{"o n", kInvalidSwitch},
                      SwitchCase{"\xff", "Invalid VELMORA_DB_ENCRYPTION value (not valid UTF-8)."}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(StoreTest, PassphraseRules) {
    struct Case {
        std::optional<std::string> key;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt,
         "Database encryption is enabled, but VELMORA_DB_ENCRYPTION_KEY is missing in both "
         "runtime and compiled configuration."},
        {"", "VELMORA_DB_ENCRYPTION_KEY cannot be empty when encryption is enabled."},
        {" \t\u3000", "VELMORA_DB_ENCRYPTION_KEY cannot be empty when encryption is enabled."},
        {"pass\xc3", "Invalid VELMORA_DB_ENCRYPTION_KEY value (not valid UTF-8)."},
    };
    for (const auto& c : cases) {
        if (!c.key && VELMORA_BUILD_HAS_FALLBACK) continue;  // this build was given a fallback
        ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", c.key);
        EXPECT_EQ(open_error(db_path()), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(db_path())) << "a refused opening creates no file";
}

// Start-up resolves the key before the store opens on its own thread; its failure keeps its place
// in the opening: after the directory, before the file.
TEST_F(StoreTest, AKeyResolvedBeforehandFailsAtItsPlaceOrKeysTheFile) {
    const auto nested = dir_.path() / "a" / "b" / "velmora.db";
    auto refused = Database::open(nested, std::unexpected(std::string("no key for you")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no key for you");
    EXPECT_TRUE(std::filesystem::is_directory(nested.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(nested));

    ScopedEnv other_key("VELMORA_DB_ENCRYPTION_KEY", "not the one used");
    ASSERT_TRUE(Database::open(nested, Passphrase{"resolved before"}));
    EXPECT_NE(file_head(nested), kSqliteHeader);
    EXPECT_TRUE(Database::open(nested, Passphrase{"resolved before"}));
    EXPECT_FALSE(Database::open(nested, Passphrase{"another"}));
    ASSERT_TRUE(Database::open(db_path(), EncryptionOff{}));
    EXPECT_EQ(file_head(db_path()), kSqliteHeader) << "no key: encryption off";
}

// Without the variable and without a build fallback the user's own passphrase keys the file;
// the variable, when set, still wins and the user's passphrase is not even asked for.
TEST_F(StoreTest, UserPassphraseOnlyWhenNeitherVariableNorBuildGivesOne) {
    if (VELMORA_BUILD_HAS_FALLBACK) GTEST_SKIP() << "this build was given a fallback";
    int asked = 0;
    const UserPassphrase own = [&]() -> std::expected<std::string, std::string> {
        ++asked;
        return "  the user's own  ";
    };
    {
        ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", std::nullopt);
        auto db = Database::open(db_path(), resolve_store_key(own));
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->update_setting("theme", "dark"));
    }
    EXPECT_EQ(asked, 1);
    {
        RawConnection raw(db_path());
        ASSERT_EQ(raw.exec("PRAGMA key = 'the user''s own';"), "");
        EXPECT_EQ(raw.column("SELECT value FROM settings WHERE key = 'theme'"),
                  std::vector<std::string>{"dark"});
    }

    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", "the variable's");
    EXPECT_TRUE(open_error(db_path()).contains("Check VELMORA_DB_ENCRYPTION_KEY"));
    EXPECT_EQ(asked, 1);
    ScopedEnv unset("VELMORA_DB_ENCRYPTION_KEY", std::nullopt);
    const UserPassphrase failing = []() -> std::expected<std::string, std::string> {
        return std::unexpected("no passphrase here");
    };
    auto refused = Database::open(dir_.path() / "other.db", resolve_store_key(failing));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no passphrase here");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "other.db"));
}

// The configuration's answers are told apart by their type: encryption off, the passphrase it
// gives, or none given, which leaves the key to the user's own passphrase.
TEST_F(StoreTest, ConfiguredStoreKeySaysWhichCaseHolds) {
    struct Case {
        const char* what;
        std::optional<std::string> encryption;
        std::optional<std::string> key;
        std::expected<ConfiguredKey, std::string> expected;
    };
    const Case cases[] = {
        {"encryption off, no passphrase", "off", std::nullopt, EncryptionOff{}},
        {"encryption off, the variable unused", " No ", "unused", EncryptionOff{}},
        {"the variable's, trimmed", std::nullopt, " the variable's\t",
         Passphrase{"the variable's"}},
        {"the variable's, encryption on", "yes", "it's", Passphrase{"it's"}},
        {"neither the variable nor the build", "on", std::nullopt, NoConfiguredPassphrase{}},
        {"a blank variable", std::nullopt, "  ",
         std::unexpected("VELMORA_DB_ENCRYPTION_KEY cannot be empty when encryption is enabled.")},
        {"a bad switch", "maybe", "unused", std::unexpected(kInvalidSwitch)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.key && c.encryption == "on" && VELMORA_BUILD_HAS_FALLBACK) continue;
        ScopedEnv encryption("VELMORA_DB_ENCRYPTION", c.encryption);
        ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", c.key);
        EXPECT_EQ(configured_store_key(), c.expected);
    }
}

TEST_F(StoreTest, PassphraseIsNotNeededWithEncryptionOff) {
    ScopedEnv encryption("VELMORA_DB_ENCRYPTION", "off");
    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", std::nullopt);
    EXPECT_EQ(open_error(db_path()), "");
}

TEST_F(StoreTest, PassphraseWithQuotesAndBlanksOpensTheSameFileAgain) {
    {
        ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", "  it's a \"secret\" ''  ");
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->update_setting("theme", "dark"));
    }
    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", "it's a \"secret\" ''");
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(db->get_setting("theme").value(), "dark");
}

TEST_F(StoreTest, RetainedPassphraseLeavesTheEnvironmentAndStillOpensTheStore) {
    // In a child process of its own: the retained passphrase is the process's for good.
    EXPECT_EXIT(
        {
            retain_passphrase_from_environment();
            bool found = std::getenv("VELMORA_DB_ENCRYPTION_KEY") != nullptr;
            for (char** entry = ::environ; *entry != nullptr; ++entry) {
                found =
                    found || std::string_view(*entry).find(kPassphrase) != std::string_view::npos;
            }
            ScopedEnv later("VELMORA_DB_ENCRYPTION_KEY", "a later value is not read");
            auto db = Database::open(db_path());
            std::exit(found ? 2 : db ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    RawConnection raw(db_path());
    EXPECT_EQ(raw.exec(std::string("PRAGMA key = '") + kPassphrase + "';"), "");
    EXPECT_EQ(raw.column("SELECT value FROM settings WHERE key = 'theme'"),
              std::vector<std::string>{"auto"});
}

TEST_F(StoreTest, DatabaseFileIsTheUsersAloneWhateverTheUmask) {
    const mode_t old_umask = ::umask(0);
    {
        auto db = Database::open(db_path());
        ::umask(old_umask);
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->update_setting("theme", "dark"));
    }
    EXPECT_EQ(file_mode(db_path()), 0600u);
    // The journal, present while a write is in progress.
    const mode_t during_write = ::umask(0);
    RawConnection writer(db_path());
    ASSERT_EQ(writer.exec(std::string("PRAGMA key = '") + kPassphrase + "';"), "");
    ASSERT_EQ(writer.exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('k', 'v');"), "");
    ::umask(during_write);
    std::filesystem::path journal = db_path();
    journal += "-journal";
    EXPECT_EQ(file_mode(journal), 0600u);
    EXPECT_EQ(writer.exec("ROLLBACK;"), "");
}

TEST_F(StoreTest, ConvertedPlaintextFileIsTheUsersAlone) {
    make_plaintext_database(db_path());
    ASSERT_EQ(::chmod(db_path().c_str(), 0644), 0);
    ASSERT_TRUE(Database::open(db_path()));
    EXPECT_EQ(file_mode(db_path()), 0600u);
}

TEST_F(StoreTest, FileOpensInAPlainSqlcipher4ConnectionWithThePassphrase) {
    {
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->update_setting("language", "de"));
    }
    ASSERT_NE(file_head(db_path()), kSqliteHeader);
    RawConnection raw(db_path());
    ASSERT_EQ(raw.exec("PRAGMA key = 'correct horse battery staple';"), "");
    EXPECT_EQ(raw.column("SELECT value FROM settings WHERE key = 'language'"),
              std::vector<std::string>{"de"});
    EXPECT_EQ(raw.column("PRAGMA cipher_page_size"), std::vector<std::string>{"4096"});
    EXPECT_EQ(raw.column("PRAGMA kdf_iter"), std::vector<std::string>{"256000"});
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"logs", "settings"}));
}

TEST_F(StoreTest, WrongPassphraseFailsValidationWithTheNestedMessage) {
    ASSERT_TRUE(Database::open(db_path()));
    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", "wrong");
    EXPECT_EQ(open_error(db_path()),
              "Failed to open encrypted database. Check VELMORA_DB_ENCRYPTION_KEY: Database "
              "validation query failed: file is not a database");
}

TEST_F(StoreTest, ForeignFileFailsValidation) {
    std::filesystem::create_directories(db_path().parent_path());
    std::ofstream(db_path()) << "this is a text file, long enough to be more than a header";
    EXPECT_EQ(open_error(db_path()),
              "Failed to open encrypted database. Check VELMORA_DB_ENCRYPTION_KEY: Database "
              "validation query failed: file is not a database");
}

TEST_F(StoreTest, PlaintextFileIsConvertedWithItsRowsKept) {
    make_plaintext_database(db_path());
    {
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(db->get_setting("theme").value(), "dark") << "existing setting kept";
        EXPECT_EQ(db->get_setting("language").value(), "en") << "missing seeds added";
    }
    EXPECT_NE(file_head(db_path()), kSqliteHeader);
    EXPECT_FALSE(std::filesystem::exists(conversion_target_path(db_path())));
    EXPECT_EQ(query_raw("SELECT body FROM notes ORDER BY rowid"),
              (std::vector<std::string>{"one", "two", "three"}));
}

// A database the user keeps elsewhere, reached through a link (chains of links too): the file
// kept elsewhere is the one encrypted, the link stays, and no plaintext copy is left anywhere.
TEST_F(StoreTest, LinkedPlaintextFileIsConvertedWhereItLives) {
    const auto elsewhere = dir_.path() / "synced" / "velmora.db";
    const auto hop = dir_.path() / "hop.db";
    std::filesystem::create_directories(db_path().parent_path());
    for (const bool chained : {false, true}) {
        SCOPED_TRACE(chained ? "link to a link" : "link");
        std::filesystem::remove(elsewhere);
        std::filesystem::remove(db_path());
        std::filesystem::remove(hop);
        make_plaintext_database(elsewhere);
        if (chained) {
            std::filesystem::create_symlink(elsewhere, hop);
            std::filesystem::create_symlink(hop, db_path());
        } else {
            std::filesystem::create_symlink(elsewhere, db_path());
        }
        {
            auto db = Database::open(db_path());
            ASSERT_TRUE(db) << db.error();
            EXPECT_EQ(db->get_setting("theme").value(), "dark");
            ASSERT_TRUE(db->update_setting("language", chained ? "fr" : "de"));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(db_path()));
        EXPECT_EQ(std::filesystem::is_symlink(hop), chained);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(elsewhere)));
        EXPECT_NE(file_head(elsewhere), kSqliteHeader);
        RawConnection raw(elsewhere);
        ASSERT_EQ(raw.exec(std::string("PRAGMA key = '") + kPassphrase + "';"), "");
        EXPECT_EQ(raw.column("SELECT value FROM settings WHERE key = 'language'"),
                  std::vector<std::string>{chained ? "fr" : "de"});
        EXPECT_EQ(raw.column("SELECT count(*) FROM notes"), std::vector<std::string>{"3"});
        for (const auto& directory : {db_path().parent_path(), elsewhere.parent_path()}) {
            for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                EXPECT_TRUE(entry.path() == db_path() || entry.path() == elsewhere)
                    << "left behind: " << entry.path();
            }
        }
    }
}

TEST_F(StoreTest, StartWithEncryptionOffThenOnConvertsThenOffFailsAtTableCreation) {
    {
        ScopedEnv encryption("VELMORA_DB_ENCRYPTION", "off");
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->update_setting("theme", "light"));
    }
    {
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(db->get_setting("theme").value(), "light");
    }
    ScopedEnv encryption("VELMORA_DB_ENCRYPTION", "false");
    EXPECT_EQ(open_error(db_path()), "Failed to create tables: file is not a database");
}

TEST_F(StoreTest, EmptyFileIsKeyedAsANewDatabase) {
    std::filesystem::create_directories(db_path().parent_path());
    std::ofstream(db_path()).close();
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(db->get_setting("model_selected").value(), "gemini");
    EXPECT_NE(file_head(db_path()), kSqliteHeader);
    EXPECT_GT(std::filesystem::file_size(db_path()), 0u);
}

TEST_F(StoreTest, ConversionStoppedAtAnyStepLeavesThePlaintextFileIntact) {
    for (const auto failing : {ConversionStep::exported, ConversionStep::verified}) {
        make_plaintext_database(db_path());
        const auto result = encrypt_plaintext_database(
            db_path(), kPassphrase, [&](ConversionStep step) -> std::expected<void, std::string> {
                if (step == failing) return std::unexpected("injected failure");
                return {};
            });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "injected failure");
        EXPECT_EQ(file_head(db_path()), kSqliteHeader);
        EXPECT_FALSE(std::filesystem::exists(conversion_target_path(db_path())));
        RawConnection plain(db_path());
        EXPECT_EQ(plain.column("SELECT count(*) FROM notes"), std::vector<std::string>{"3"});
        EXPECT_EQ(plain.column("SELECT value FROM settings"), std::vector<std::string>{"dark"});
        std::filesystem::remove(db_path());
    }
}

TEST_F(StoreTest, ConversionThatCannotWriteItsCopyFailsAndKeepsThePlaintext) {
    make_plaintext_database(db_path());
    // A directory where the encrypted copy would go makes the export fail for real.
    std::filesystem::create_directories(conversion_target_path(db_path()) / "occupied");
    const auto error = open_error(db_path());
    EXPECT_TRUE(error.starts_with("Failed to encrypt plaintext database: ")) << error;
    EXPECT_EQ(file_head(db_path()), kSqliteHeader);
    RawConnection plain(db_path());
    EXPECT_EQ(plain.column("SELECT count(*) FROM notes"), std::vector<std::string>{"3"});
}

TEST_F(StoreTest, EngineAndFileSystemFailuresCarryTheirMessages) {
    std::filesystem::create_directories(dir_.path() / "a-directory");
    std::ofstream(dir_.path() / "a-file") << "x";
    {
        ScopedEnv encryption("VELMORA_DB_ENCRYPTION", "off");
        EXPECT_EQ(open_error(dir_.path() / "a-directory"),
                  "Failed to open database: unable to open database file");
        EXPECT_EQ(open_error(std::filesystem::path(std::string("velmora\0.db", 11))),
                  "Failed to open database: path contains a zero byte");
    }
    EXPECT_EQ(open_error(dir_.path() / "a-directory"),
              "Failed to read database header: Is a directory");
    EXPECT_EQ(open_error(dir_.path() / "a-file" / "velmora.db"),
              "Failed to create database directory: Not a directory");
    EXPECT_EQ(open_error(dir_.path() / std::string("sub\0dir", 7) / "velmora.db"),
              "Failed to create database directory: path contains a zero byte");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sub"));
}

TEST_F(StoreTest, HolderEndingAbnormallyMakesEveryLaterOperationALockError) {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    EXPECT_THROW(DatabaseTestAccess::throw_while_holding_lock(*db), std::runtime_error);
    const std::string lock_error = "Lock error: poisoned lock: another task failed inside";
    EXPECT_EQ(db->get_setting("theme").error(), lock_error);
    EXPECT_EQ(db->update_setting("theme", "dark").error(), lock_error);
    EXPECT_EQ(db->get_logs(10, LogSortField::created_at, true).error(), lock_error);
    EXPECT_EQ(db->insert_log("Gemini", "m", "q", "a", 1, "1s", "improve").error(), lock_error);
    EXPECT_EQ(db->clear_logs().error(), lock_error);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

using testing::RawConnection;
using testing::ScopedEnv;
using testing::StoreTest;

// A plaintext file prepared by another program, opened with encryption off.
class ForeignSchemaTest : public StoreTest {
  protected:
    std::string open_with(const std::string& sql) {
        std::filesystem::create_directories(db_path().parent_path());
        {
            RawConnection raw(db_path());
            EXPECT_EQ(raw.exec(sql), "");
        }
        ScopedEnv encryption("VELMORA_DB_ENCRYPTION", "off");
        auto db = Database::open(db_path());
        return db ? "" : db.error();
    }
};

TEST_F(ForeignSchemaTest, SeedingFailuresNameTheirStep) {
    EXPECT_EQ(open_with("CREATE VIEW settings AS SELECT 1 AS other;"),
              "Failed to query settings table: no such column: key");
}

TEST_F(ForeignSchemaTest, SeedInsertFailureNamesTheKey) {
    EXPECT_EQ(
        open_with("CREATE VIEW settings AS SELECT 'k' AS key, 'v' AS value WHERE 0;"),
        "Failed to insert default setting gemini: cannot modify settings because it is a view");
}

TEST_F(StoreTest, OperationsReportTheEngineErrorWithTheirOwnMessage) {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    exec_raw(
        "DROP TABLE logs;"
        "CREATE TRIGGER no_new_settings BEFORE INSERT ON settings "
        "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END;");
    EXPECT_EQ(db->update_setting("new_key", "v").error(),
              "Failed to insert setting: settings are read-only");
    EXPECT_EQ(db->get_logs(10, LogSortField::time, false).error(),
              "Failed to prepare logs query: no such table: logs");
    EXPECT_EQ(db->insert_log("Gemini", "m", "q", "a", 1, "1s", "improve").error(),
              "Failed to insert log: no such table: logs");
    EXPECT_EQ(db->delete_log(1).error(), "Failed to delete log: no such table: logs");
    EXPECT_EQ(db->clear_logs().error(), "Failed to clear logs: no such table: logs");
    exec_raw("DROP TABLE settings;");
    // The connection learns of the other connection's change when it first runs a statement.
    EXPECT_EQ(db->get_setting("theme").error(),
              "Failed to read settings row: no such table: settings");
    EXPECT_EQ(db->get_setting("theme").error(),
              "Failed to prepare settings query: no such table: settings");
    EXPECT_EQ(db->update_setting("theme", "dark").error(),
              "Failed to update setting: no such table: settings");
    EXPECT_EQ(db->get_selected_provider_config().error(),
              "Failed to prepare settings query: no such table: settings");
}

TEST_F(StoreTest, ConcurrentCallersAreSerialisedOnOneConnection) {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const auto key = "thread_" + std::to_string(t);
                if (!db->update_setting(key, std::to_string(i))) ++failures;
                if (!db->insert_log("Gemini", "m", key, "a", i, "1s", "improve")) ++failures;
                if (!db->get_logs(5, LogSortField::tokens, true)) ++failures;
                if (!db->get_selected_provider_config()) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(db->get_logs(-1, LogSortField::created_at, true)->size(),
              static_cast<std::size_t>(kThreads * kRounds));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(db->get_setting("thread_" + std::to_string(t)).value(),
                  std::to_string(kRounds - 1));
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

using testing::StoreTest;

// The engine's default file system with one difference: it tells when a connection first sleeps
// in its busy handler, which is the moment a writer waits for a lock another program holds.
// Connections opened while it is registered use it; it must outlive them.
class BusyWaitWatch {
  public:
    BusyWaitWatch() : base_(sqlite3_vfs_find(nullptr)), watch_(*base_) {
        watch_.zName = "velmora-busy-wait-watch";
        watch_.xSleep = &BusyWaitWatch::sleep;
        current_ = this;
        sqlite3_vfs_register(&watch_, /*makeDflt=*/1);
    }
    ~BusyWaitWatch() {
        sqlite3_vfs_unregister(&watch_);
        current_ = nullptr;
    }
    BusyWaitWatch(const BusyWaitWatch&) = delete;
    BusyWaitWatch& operator=(const BusyWaitWatch&) = delete;

    bool wait_for_a_busy_wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return slept_.wait_for(lock, limit, [&] { return waited_; });
    }

  private:
    static int sleep(sqlite3_vfs*, int microseconds) {
        BusyWaitWatch* self = current_;
        {
            std::lock_guard lock(self->mutex_);
            self->waited_ = true;
        }
        self->slept_.notify_all();
        return self->base_->xSleep(self->base_, microseconds);
    }

    static inline BusyWaitWatch* current_ = nullptr;
    sqlite3_vfs* base_;
    sqlite3_vfs watch_;
    std::mutex mutex_;
    std::condition_variable slept_;
    bool waited_ = false;
};

TEST_F(StoreTest, AnotherProgramHoldingTheFileIsWaitedFor) {
    BusyWaitWatch watch;
    auto db = Database::open(db_path());
    ASSERT_TRUE(db) << db.error();
    testing::RawConnection other(db_path());
    ASSERT_EQ(other.exec(std::string("PRAGMA key = '") + kPassphrase + "'; BEGIN EXCLUSIVE;"), "");
    // The other program lets go only once the store waits for it.
    std::thread release([&] {
        EXPECT_TRUE(watch.wait_for_a_busy_wait(std::chrono::seconds(4)));
        EXPECT_EQ(other.exec("COMMIT;"), "");
    });
    // Without the busy time-out this fails at once with "database is locked".
    const auto updated = db->update_setting("theme", "dark");
    release.join();
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(db->get_setting("theme").value(), "dark");
}

}  // namespace
}  // namespace velmora
