#pragma once
// The store's thin layer over the SQLCipher C interface: owning handles, the connection
// settings every connection of the store uses, and statement helpers that give the engine's
// error text. Private to the store (db.cpp, db_encrypt.cpp).

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::sqlite {

struct CloseConnection {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Whether opening may create a missing file.
enum class Missing { create, fail };

// Opens read-write, creating the file unless told otherwise, with URI names and no SQLite mutex
// (the store's own mutex serialises use), a 5000 ms busy time-out and extended result codes. No
// key, no other pragma. Gives the engine's error text on failure.
[[nodiscard]] std::expected<Connection, std::string> open_connection(
    const std::filesystem::path& path, Missing missing = Missing::create);

// Keys the connection with "PRAGMA key = '{}';", the passphrase placed with
// escape_sql_literal; SQLCipher derives the key from it with its default settings.
[[nodiscard]] std::expected<void, std::string> apply_key(sqlite3* connection,
                                                         std::string_view passphrase);

// The engine's text for the connection's last error.
std::string error_text(sqlite3* connection);

// Runs one or more statements without parameters, ignoring any rows.
[[nodiscard]] std::expected<void, std::string> execute_batch(sqlite3* connection,
                                                             const std::string& sql);

[[nodiscard]] std::expected<Statement, std::string> prepare(sqlite3* connection,
                                                            std::string_view sql);

[[nodiscard]] std::expected<void, std::string> bind_text(sqlite3_stmt* statement, int index,
                                                         std::string_view text);
[[nodiscard]] std::expected<void, std::string> bind_int64(sqlite3_stmt* statement, int index,
                                                          std::int64_t value);

// Binds ?1, ?2, ... in order; each value is bound as text or as a 64-bit integer.
using Parameter = std::variant<std::string_view, std::int64_t>;
[[nodiscard]] std::expected<void, std::string> bind_all(
    sqlite3_stmt* statement, std::initializer_list<Parameter> parameters);

enum class Step { row, done };
[[nodiscard]] std::expected<Step, std::string> step(sqlite3_stmt* statement);

// Steps a statement to completion, ignoring rows.
[[nodiscard]] std::expected<void, std::string> run(sqlite3_stmt* statement);

// One statement of an operation: `sql` prepared, `parameters` bound as bind_all does and run to
// completion. A failure at any of the three gives "{failure}: {engine's text}", `failure` being
// the operation's own message ("Failed to delete log").
[[nodiscard]] std::expected<void, std::string> run_statement(
    sqlite3* connection, std::string_view sql, std::initializer_list<Parameter> parameters,
    std::string_view failure);

// Typed column reads. A stored value of another storage type fails with
// "Invalid column type {Null|Integer|Real|Text|Blob} at index: {i}, name: {column}";
// text that is not valid UTF-8 fails too.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> column_optional_text(
    sqlite3_stmt* statement, int index);
[[nodiscard]] std::expected<std::string, std::string> column_text(sqlite3_stmt* statement,
                                                                  int index);
[[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> column_optional_int64(
    sqlite3_stmt* statement, int index);
[[nodiscard]] std::expected<std::int64_t, std::string> column_int64(sqlite3_stmt* statement,
                                                                    int index);

// Runs a query without parameters and reads the first column of its first row.
[[nodiscard]] std::expected<std::int64_t, std::string> query_int64(sqlite3* connection,
                                                                   std::string_view sql);

}  // namespace velmora::sqlite
