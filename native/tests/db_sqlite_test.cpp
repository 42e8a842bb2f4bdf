// The store's statement helper: a statement prepared, bound and run in one call, whose failure at
// any of the three steps reaches the caller inside the operation's own message.
#include "db_sqlite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_env.h"

namespace velmora {
namespace {

class RunStatement : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = sqlite::open_connection(dir_.path() / "notes.db");
        ASSERT_TRUE(opened) << opened.error();
        connection_ = std::move(*opened);
        ASSERT_TRUE(sqlite::execute_batch(
            connection_.get(), "CREATE TABLE notes (body TEXT NOT NULL, rank INTEGER);"));
    }

    std::expected<void, std::string> keep(std::string_view sql,
                                          std::initializer_list<sqlite::Parameter> parameters) {
        return sqlite::run_statement(connection_.get(), sql, parameters, "Failed to keep the note");
    }

    std::vector<std::string> notes() {
        testing::RawConnection raw(dir_.path() / "notes.db");
        return raw.column("SELECT body || ':' || ifnull(rank, 'none') FROM notes ORDER BY rowid");
    }

    testing::TempDir dir_;
    sqlite::Connection connection_;
};

TEST_F(RunStatement, BindsInOrderAndRunsToTheEnd) {
    ASSERT_TRUE(keep("INSERT INTO notes VALUES (?1, ?2)", {"first", std::int64_t{7}}));
    ASSERT_TRUE(keep("INSERT INTO notes VALUES (?2, ?1)", {std::int64_t{-1}, "second"}));
    ASSERT_TRUE(keep("INSERT INTO notes (body) VALUES ('third')", {}));
    // Rows a statement gives are stepped through, not taken as the end.
    ASSERT_TRUE(keep("UPDATE notes SET rank = rank + 1 WHERE rank IS NOT NULL RETURNING rank", {}));
    EXPECT_EQ(notes(), (std::vector<std::string>{"first:8", "second:0", "third:none"}));
}

TEST_F(RunStatement, AFailureAtEachStepReadsAsTheOperationsMessage) {
    struct Case {
        const char* step;
        std::expected<void, std::string> result;
        std::string expected;
    };
    const Case cases[] = {
        {"prepare", keep("INSERT INTO missing VALUES (?1)", {"x"}),
         "Failed to keep the note: no such table: missing"},
        {"bind", keep("INSERT INTO notes VALUES (?1, ?2)", {"x", std::int64_t{1}, "one too many"}),
         "Failed to keep the note: column index out of range"},
        {"run", keep("INSERT INTO notes (rank) VALUES (?1)", {std::int64_t{1}}),
         "Failed to keep the note: NOT NULL constraint failed: notes.body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error(), c.expected);
    }
    EXPECT_EQ(notes(), std::vector<std::string>{}) << "a failed statement keeps nothing";
}

}  // namespace
}  // namespace velmora
