// Store benchmarks: opening an existing encrypted database (dominated by SQLCipher's key
// derivation) and listing 500 history rows out of 100,000 for each sort field, beside the floor
// of that listing: the same statement on the same encrypted file through SQLCipher's C interface
// alone, without the store. Without an index (the schema has none) every listing reads every row,
// so the listing is held to a multiple of its floor rather than to a time (README).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "db.h"

namespace {

constexpr const char* kPassphrase = "benchmark passphrase";
constexpr int kHistoryRows = 100'000;

// One temporary directory for the whole run, removed at exit.
const std::filesystem::path& bench_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("VELMORA_DB_ENCRYPTION_KEY", kPassphrase, 1);
        ::unsetenv("VELMORA_DB_ENCRYPTION");
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void exec_or_abort(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "");
        std::abort();
    }
}

// Opens the store with the encryption switch set for this call only.
std::expected<velmora::Database, std::string> open_store(const std::filesystem::path& file,
                                                         bool encrypted) {
    if (!encrypted) ::setenv("VELMORA_DB_ENCRYPTION", "off", 1);
    auto db = velmora::Database::open(file);
    ::unsetenv("VELMORA_DB_ENCRYPTION");
    return db;
}

// A store with 100,000 history rows of realistic size, filled in one transaction through a
// second connection (insert_log commits each row on its own).
std::filesystem::path fill_history_database(bool encrypted) {
    const auto file = bench_dir() / (encrypted ? "history.db" : "history-plain.db");
    if (!open_store(file, encrypted)) std::abort();
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
    if (encrypted) exec_or_abort(db, std::string("PRAGMA key = '") + kPassphrase + "';");
    {
        exec_or_abort(db, "BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO logs (created_at, ai_provider, model, request, response, "
                           "tokens, time, accion) VALUES (datetime('2026-01-01', ?1 || ' "
                           "seconds'), ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           -1, &insert, nullptr);
        const char* providers[] = {"Gemini", "OpenAI", "Claude", "Grok", "DeepSeek", "LM Studio"};
        const char* actions[] = {"improve", "translate", "rephrase", "fix_spelling"};
        const std::string request(300, 'q');
        const std::string response(500, 'a');
        for (int i = 0; i < kHistoryRows; ++i) {
            const auto time = std::to_string(i % 37) + "s";
            const auto model = "model-" + std::to_string(i % 11);
            sqlite3_bind_int64(insert, 1, i * 7 % kHistoryRows);
            sqlite3_bind_text(insert, 2, providers[i % 6], -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, model.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, request.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, response.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 6, (i * 131) % 5000);
            sqlite3_bind_text(insert, 7, i % 50 == 0 ? "<1s" : time.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 8, actions[i % 4], -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec_or_abort(db, "COMMIT;");
        sqlite3_close(db);
    }
    return file;
}

const std::filesystem::path& history_database(bool encrypted) {
    static const auto encrypted_file = fill_history_database(true);
    static const auto plain_file = fill_history_database(false);
    return encrypted ? encrypted_file : plain_file;
}

void BM_OpenExistingEncryptedDatabase(benchmark::State& state) {
    const auto file = bench_dir() / "open.db";
    if (!velmora::Database::open(file)) std::abort();
    for (auto _ : state) {
        auto db = velmora::Database::open(file);
        if (!db) state.SkipWithError(db.error().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_OpenExistingEncryptedDatabase)->Unit(benchmark::kMillisecond);

// range(0): sort field in declaration order (created_at, ai_provider, model, time, accion,
// tokens); range(1): descending; range(2): encrypted (the plaintext runs show what the engine
// costs without SQLCipher's page authentication and decryption).
void BM_GetLogs500Of100000(benchmark::State& state) {
    const auto field = static_cast<velmora::LogSortField>(state.range(0));
    const bool descending = state.range(1) != 0;
    const bool encrypted = state.range(2) != 0;
    auto db = open_store(history_database(encrypted), encrypted);
    if (!db) {
        state.SkipWithError(db.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto logs = db->get_logs(500, field, descending);
        if (!logs || logs->size() != 500) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(logs);
    }
}
BENCHMARK(BM_GetLogs500Of100000)
    ->ArgNames({"field", "descending", "encrypted"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0}, {1}})
    ->Args({0, 1, 0})
    ->Args({3, 1, 0})
    ->Unit(benchmark::kMillisecond);

// The floor of get_logs: what any program pays for the store's listing on this engine. One
// connection opened and keyed as SQLCipher's documentation shows, then for each listing the
// statement prepared afresh (as the store does), the 500 rows stepped through and every column
// copied out. Nothing of the store is used; the statement is written out here so that the floor
// is the engine's cost of the same text.
struct RawLogRow {
    sqlite3_int64 id;
    std::string created_at, ai_provider, model, request, response;
    sqlite3_int64 tokens;
    std::string time, accion;
};

std::string raw_text(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// The sort expressions in the order of the store's sort fields (range(0) below).
constexpr const char* kRawSortExpressions[] = {
    "created_at",
    "ai_provider",
    "model",
    "CASE WHEN time LIKE '<%' THEN 0 ELSE CAST(REPLACE(time, 's', '') AS INTEGER) END",
    "accion",
    "tokens",
};

void BM_GetLogsFloor500Of100000(benchmark::State& state) {
    const std::string sql =
        std::string(
            "SELECT id, created_at, ai_provider, model, request, response, tokens, time, "
            "accion FROM logs WHERE deleted_at IS NULL ORDER BY ") +
        kRawSortExpressions[state.range(0)] + (state.range(1) != 0 ? " DESC" : " ASC") +
        " , id DESC LIMIT ?1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(history_database(true).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    exec_or_abort(db, std::string("PRAGMA key = '") + kPassphrase + "';");
    // The key is derived at the first read, which belongs to the opening, not to a listing.
    exec_or_abort(db, "SELECT count(*) FROM sqlite_master;");
    for (auto _ : state) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        sqlite3_bind_int64(query, 1, 500);
        std::vector<RawLogRow> rows;
        int rc;
        while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
            rows.push_back({sqlite3_column_int64(query, 0), raw_text(query, 1), raw_text(query, 2),
                            raw_text(query, 3), raw_text(query, 4), raw_text(query, 5),
                            sqlite3_column_int64(query, 6), raw_text(query, 7),
                            raw_text(query, 8)});
        }
        sqlite3_finalize(query);
        if (rc != SQLITE_DONE || rows.size() != 500) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_GetLogsFloor500Of100000)
    ->ArgNames({"field", "descending"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(bench_dir(), ignored);
    return 0;
}
