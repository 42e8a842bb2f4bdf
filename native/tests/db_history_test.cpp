// Request history: the gated insert, listing order, NULL and storage-type handling, deletion.
#include <gtest/gtest.h>

#include <algorithm>

#include "db.h"
#include "store_test_env.h"

namespace velmora {
namespace {

class HistoryTest : public testing::OpenStoreTest {
  protected:
    void insert(std::string_view provider = "Gemini", std::string_view time = "1s",
                std::string_view model = "m", std::int64_t tokens = 10) {
        ASSERT_TRUE(
            db_->insert_log(provider, model, "request", "response", tokens, time, "improve"));
    }
    std::int64_t raw_row_count() {
        return std::stoll(query_raw("SELECT count(*) FROM logs").at(0));
    }
    std::vector<std::int64_t> ids(LogSortField field, bool descending, std::int64_t limit = -1) {
        const auto logs = db_->get_logs(limit, field, descending);
        EXPECT_TRUE(logs) << logs.error();
        std::vector<std::int64_t> result;
        for (const auto& entry : logs.value_or(std::vector<LogEntry>{})) result.push_back(entry.id);
        return result;
    }
};

TEST_F(HistoryTest, InsertedRowIsListedWithEveryField) {
    ASSERT_TRUE(db_->insert_log("LM Studio", "qwen", "hello", "hola", 42, "3s", "translate"));
    const auto logs = db_->get_logs(10, LogSortField::created_at, true).value();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].id, 1);
    EXPECT_EQ(logs[0].ai_provider, "LM Studio");
    EXPECT_EQ(logs[0].model, "qwen");
    EXPECT_EQ(logs[0].request, "hello");
    EXPECT_EQ(logs[0].response, "hola");
    EXPECT_EQ(logs[0].tokens, 42);
    EXPECT_EQ(logs[0].time, "3s");
    EXPECT_EQ(logs[0].accion, "translate");
    EXPECT_EQ(logs[0].created_at.size(), 19u) << logs[0].created_at;  // YYYY-MM-DD HH:MM:SS
    EXPECT_EQ(logs[0].created_at[10], ' ');
}

TEST_F(HistoryTest, HistoryEnabledGatesTheInsert) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"true", true}, {"  TRUE \n", true}, {"false", false},
        {"", false},          {"1", false},   {"yes", false},      {"on", false},
    };
    std::int64_t expected_rows = 0;
    for (const auto& [value, records] : cases) {
        if (value) {
            ASSERT_TRUE(db_->update_setting("history_enabled", *value));
        } else {
            exec_raw("DELETE FROM settings WHERE key = 'history_enabled';");
        }
        ASSERT_TRUE(db_->insert_log("Gemini", "m", "q", "a", 1, "1s", "improve"));
        if (records) ++expected_rows;
        EXPECT_EQ(raw_row_count(), expected_rows) << (value ? *value : "missing");
    }
}

TEST_F(HistoryTest, SameSecondRowsListNewestFirstInBothDirections) {
    insert();
    insert();
    insert();
    exec_raw("UPDATE logs SET created_at = '2026-01-01 10:00:00';");
    insert();
    exec_raw("UPDATE logs SET created_at = '2026-01-01 09:00:00' WHERE id = 4;");
    EXPECT_EQ(ids(LogSortField::created_at, false), (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids(LogSortField::created_at, true), (std::vector<std::int64_t>{3, 2, 1, 4}));
}

TEST_F(HistoryTest, TimeSortsByItsNumberOfSeconds) {
    for (const auto* time : {"10s", "9s", "<1s", "abc"}) insert("Gemini", time);
    EXPECT_EQ(ids(LogSortField::time, false), (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids(LogSortField::time, true), (std::vector<std::int64_t>{1, 2, 4, 3}));
}

TEST_F(HistoryTest, TextColumnsSortByteWiseAndNullsComeFirstAscending) {
    for (const auto* provider : {"OpenAI", "LM Studio", "Grok", "Gemini", "DeepSeek", "Claude"}) {
        insert(provider);
    }
    const auto logs = db_->get_logs(-1, LogSortField::ai_provider, false).value();
    std::vector<std::string> providers;
    for (const auto& entry : logs) providers.push_back(entry.ai_provider);
    EXPECT_EQ(providers, (std::vector<std::string>{"Claude", "DeepSeek", "Gemini", "Grok",
                                                   "LM Studio", "OpenAI"}));

    insert("Gemini", "1s", "b-model");
    insert("Gemini", "1s", "B-model");
    exec_raw("UPDATE logs SET model = NULL WHERE id = 1;");
    const auto by_model = ids(LogSortField::model, false);
    EXPECT_EQ(by_model.front(), 1) << "NULL first ascending";
    EXPECT_EQ(ids(LogSortField::model, true).back(), 1) << "NULL last descending";
    const auto upper = std::ranges::find(by_model, 8);
    const auto lower = std::ranges::find(by_model, 7);
    EXPECT_LT(upper, lower) << "upper case sorts before lower case";
}

TEST_F(HistoryTest, TokensAndActionSort) {
    insert("Gemini", "1s", "m", 30);
    insert("Gemini", "1s", "m", 5);
    insert("Gemini", "1s", "m", 200);
    EXPECT_EQ(ids(LogSortField::tokens, false), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_EQ(ids(LogSortField::tokens, true), (std::vector<std::int64_t>{3, 1, 2}));
    exec_raw(
        "UPDATE logs SET accion = CASE id WHEN 1 THEN 'translate' WHEN 2 THEN 'fix_spelling' "
        "ELSE 'improve' END;");
    EXPECT_EQ(ids(LogSortField::accion, false), (std::vector<std::int64_t>{2, 3, 1}));
}

TEST_F(HistoryTest, LimitFollowsSqlite) {
    for (int i = 0; i < 3; ++i) insert();
    EXPECT_TRUE(ids(LogSortField::created_at, true, 0).empty());
    EXPECT_EQ(ids(LogSortField::created_at, true, 2).size(), 2u);
    EXPECT_EQ(ids(LogSortField::created_at, true, -1).size(), 3u);
}

TEST_F(HistoryTest, MarkedRowsAreHiddenButClearedAndIdsRestart) {
    insert();
    insert();
    exec_raw("UPDATE logs SET deleted_at = '2026-01-01 00:00:00' WHERE id = 1;");
    EXPECT_EQ(ids(LogSortField::created_at, true), (std::vector<std::int64_t>{2}));
    ASSERT_TRUE(db_->clear_logs());
    EXPECT_EQ(raw_row_count(), 0);
    insert();
    EXPECT_EQ(ids(LogSortField::created_at, true), (std::vector<std::int64_t>{1}));
}

TEST_F(HistoryTest, DeleteRemovesTheRowAndTheNewestIdIsGivenAgain) {
    insert();
    insert();
    ASSERT_TRUE(db_->delete_log(99));
    EXPECT_EQ(raw_row_count(), 2);
    ASSERT_TRUE(db_->delete_log(2));
    EXPECT_EQ(raw_row_count(), 1);
    insert();
    EXPECT_EQ(ids(LogSortField::created_at, true), (std::vector<std::int64_t>{2, 1}));
}

TEST_F(HistoryTest, NullsBecomeEmptyTextAndZeroTokens) {
    exec_raw("INSERT INTO logs (id) VALUES (7);");
    const auto logs = db_->get_logs(-1, LogSortField::created_at, true).value();
    ASSERT_EQ(logs.size(), 1u);
    LogEntry expected;
    expected.id = 7;
    expected.created_at = logs[0].created_at;
    EXPECT_EQ(logs[0], expected);
}

TEST_F(HistoryTest, AStoredValueOfAnotherTypeFailsTheWholeListing) {
    const std::pair<std::string, std::string> cases[] = {
        {"UPDATE logs SET tokens = 'many' WHERE id = 1;",
         "Failed to read log row: Invalid column type Text at index: 6, name: tokens"},
        {"UPDATE logs SET tokens = 1.5 WHERE id = 1;",
         "Failed to read log row: Invalid column type Real at index: 6, name: tokens"},
        {"UPDATE logs SET request = x'00ff' WHERE id = 1;",
         "Failed to read log row: Invalid column type Blob at index: 4, name: request"},
        {"UPDATE logs SET response = CAST(x'c328' AS TEXT) WHERE id = 1;",
         "Failed to read log row: Invalid UTF-8 text at index: 5, name: response"},
    };
    for (const auto& [sql, error] : cases) {
        ASSERT_TRUE(db_->clear_logs());
        insert();
        insert();
        exec_raw(sql);
        const auto logs = db_->get_logs(-1, LogSortField::created_at, false);
        ASSERT_FALSE(logs) << sql;
        EXPECT_EQ(logs.error(), error);
    }
}

TEST(LogSortFieldNames, MapEveryMemberAndNothingElse) {
    EXPECT_EQ(log_sort_field_from_name("created_at"), LogSortField::created_at);
    EXPECT_EQ(log_sort_field_from_name("ai_provider"), LogSortField::ai_provider);
    EXPECT_EQ(log_sort_field_from_name("model"), LogSortField::model);
    EXPECT_EQ(log_sort_field_from_name("time"), LogSortField::time);
    EXPECT_EQ(log_sort_field_from_name("accion"), LogSortField::accion);
    EXPECT_EQ(log_sort_field_from_name("tokens"), LogSortField::tokens);
    EXPECT_EQ(log_sort_field_from_name("id"), std::nullopt);
    EXPECT_EQ(log_sort_field_from_name("Tokens"), std::nullopt);
}

}  // namespace
}  // namespace velmora
