// The build-time fallback passphrase, with a store library built with a known one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db.h"
#include "store_test_env.h"

namespace velmora {
namespace {

using testing::RawConnection;
using testing::ScopedEnv;
using testing::StoreTest;

// The value this library was built with (see the tests' CMakeLists.txt), and its trimmed form.
constexpr const char* kFallback = "fallback passphrase for tests";

bool opens_with(const std::filesystem::path& path, const std::string& passphrase) {
    RawConnection raw(path);
    return raw.exec("PRAGMA key = '" + escape_sql_literal(passphrase) + "';") == "" &&
           raw.column("SELECT count(*) FROM settings") == std::vector<std::string>{"25"};
}

TEST_F(StoreTest, FallbackKeysTheDatabaseOnlyWhenTheVariableIsUnset) {
    {
        ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", std::nullopt);
        auto db = Database::open(db_path());
        ASSERT_TRUE(db) << db.error();
    }
    EXPECT_TRUE(opens_with(db_path(), kFallback));

    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", "from the environment");
    const auto other = dir_.path() / "other.db";
    ASSERT_TRUE(Database::open(other));
    EXPECT_TRUE(opens_with(other, "from the environment"));
}

TEST_F(StoreTest, FallbackWinsOverTheUserPassphrase) {
    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", std::nullopt);
    bool asked = false;
    auto db = Database::open(db_path(),
                             resolve_store_key([&]() -> std::expected<std::string, std::string> {
                                 asked = true;
                                 return "the user's own";
                             }));
    ASSERT_TRUE(db) << db.error();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(opens_with(db_path(), kFallback));
}

TEST_F(StoreTest, BlankVariableDoesNotFallBack) {
    ScopedEnv key("VELMORA_DB_ENCRYPTION_KEY", "  ");
    auto db = Database::open(db_path());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), "VELMORA_DB_ENCRYPTION_KEY cannot be empty when encryption is enabled.");
}

TEST(FallbackPassphrase, DoesNotStandAsTextInTheGeneratedSource) {
    std::ifstream in(VELMORA_TEST_FALLBACK_INCLUDE);
    ASSERT_TRUE(in) << VELMORA_TEST_FALLBACK_INCLUDE;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str().contains("kFallbackPassphrasePieces"));
    EXPECT_FALSE(text.str().contains("passphrase for")) << text.str();
}

}  // namespace
}  // namespace velmora
