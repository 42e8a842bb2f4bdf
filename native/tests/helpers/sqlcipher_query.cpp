// Reads and writes a database file the way any SQLCipher 4 with default settings does, for the
// end-to-end tests: the check that the application's file really is an encrypted database that
// opens with its passphrase, and the writing of plaintext files for the conversion at start.
//
//   sqlcipher_query FILE [--key PASSPHRASE] SQL...
//
// Each SQL text runs in turn; every result row is printed as one JSON array on its own line.
// Without --key the file is used as plain SQLite. On failure the engine's message goes to
// standard error and the status is 1; a wrong usage gives status 2.
#include <sqlite3.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

nlohmann::json column_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_NULL:
            return nullptr;
        default:
            return std::string(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
}

// Runs every statement of `sql`, printing the rows; false after an engine error.
bool run(sqlite3* db, const std::string& sql) {
    const char* rest = sql.c_str();
    while (*rest != '\0') {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, rest, -1, &statement, &rest) != SQLITE_OK) return false;
        if (statement == nullptr) continue;  // white space or a comment
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            nlohmann::json row = nlohmann::json::array();
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row.push_back(column_value(statement, i));
            }
            std::printf("%s\n", row.dump().c_str());
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE [--key PASSPHRASE] SQL...\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    int next = 2;
    std::optional<std::string> key;
    if (std::string(argv[next]) == "--key" && next + 1 < argc) {
        key = argv[next + 1];
        next += 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    bool ok = !key || sqlite3_key(db, key->data(), static_cast<int>(key->size())) == SQLITE_OK;
    for (int i = next; ok && i < argc; ++i) ok = run(db, argv[i]);
    if (!ok) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok ? 0 : 1;
}
