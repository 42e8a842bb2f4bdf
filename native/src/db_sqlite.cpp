#include "db_sqlite.h"

#include <fmt/format.h>

#include "db.h"
#include "support/text.h"

namespace velmora::sqlite {
namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string_view storage_type_name(int type) {
    switch (type) {
        case SQLITE_NULL:
            return "Null";
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        default:
            return "Blob";
    }
}

std::string column_error(sqlite3_stmt* statement, int index, std::string_view problem) {
    const char* name = sqlite3_column_name(statement, index);
    return fmt::format("{} at index: {}, name: {}", problem, index, name ? name : "");
}

std::string invalid_type(sqlite3_stmt* statement, int index) {
    return column_error(statement, index,
                        fmt::format("Invalid column type {}",
                                    storage_type_name(sqlite3_column_type(statement, index))));
}

std::string statement_error(sqlite3_stmt* statement) {
    return error_text(sqlite3_db_handle(statement));
}

}  // namespace

std::expected<Connection, std::string> open_connection(const std::filesystem::path& path,
                                                       Missing missing) {
    const std::string& name = path.native();
    // The C interface would silently cut the name at the zero byte and open another file.
    if (name.find('\0') != std::string::npos) {
        return std::unexpected("path contains a zero byte");
    }
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                      (missing == Missing::create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        return std::unexpected(connection ? error_text(connection.get())
                                          : std::string(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(connection.get(), 1);
    sqlite3_busy_timeout(connection.get(), kBusyTimeoutMs);
    return connection;
}

std::expected<void, std::string> apply_key(sqlite3* connection, std::string_view passphrase) {
    return execute_batch(connection,
                         fmt::format("PRAGMA key = '{}';", escape_sql_literal(passphrase)));
}

std::string error_text(sqlite3* connection) { return sqlite3_errmsg(connection); }

std::expected<void, std::string> execute_batch(sqlite3* connection, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : error_text(connection);
        sqlite3_free(message);
        return std::unexpected(std::move(text));
    }
    return {};
}

std::expected<Statement, std::string> prepare(sqlite3* connection, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        return std::unexpected(error_text(connection));
    }
    return Statement(raw);
}

std::expected<void, std::string> bind_text(sqlite3_stmt* statement, int index,
                                           std::string_view text) {
    if (sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        return std::unexpected(statement_error(statement));
    }
    return {};
}

std::expected<void, std::string> bind_int64(sqlite3_stmt* statement, int index,
                                            std::int64_t value) {
    if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK) {
        return std::unexpected(statement_error(statement));
    }
    return {};
}

std::expected<void, std::string> bind_all(sqlite3_stmt* statement,
                                          std::initializer_list<Parameter> parameters) {
    int index = 1;
    for (const auto& parameter : parameters) {
        auto bound = std::holds_alternative<std::int64_t>(parameter)
                         ? bind_int64(statement, index, std::get<std::int64_t>(parameter))
                         : bind_text(statement, index, std::get<std::string_view>(parameter));
        if (!bound) return bound;
        ++index;
    }
    return {};
}

std::expected<Step, std::string> step(sqlite3_stmt* statement) {
    switch (sqlite3_step(statement)) {
        case SQLITE_ROW:
            return Step::row;
        case SQLITE_DONE:
            return Step::done;
        default:
            return std::unexpected(statement_error(statement));
    }
}

std::expected<void, std::string> run(sqlite3_stmt* statement) {
    for (;;) {
        const auto result = step(statement);
        if (!result) return std::unexpected(result.error());
        if (*result == Step::done) return {};
    }
}

std::expected<void, std::string> run_statement(sqlite3* connection, std::string_view sql,
                                               std::initializer_list<Parameter> parameters,
                                               std::string_view failure) {
    const auto failed = [&](std::string_view error) {
        return std::unexpected(fmt::format("{}: {}", failure, error));
    };
    auto statement = prepare(connection, sql);
    if (!statement) return failed(statement.error());
    if (auto bound = bind_all(statement->get(), parameters); !bound) return failed(bound.error());
    if (auto done = run(statement->get()); !done) return failed(done.error());
    return {};
}

std::expected<std::optional<std::string>, std::string> column_optional_text(sqlite3_stmt* statement,
                                                                            int index) {
    const int type = sqlite3_column_type(statement, index);
    if (type == SQLITE_NULL) return std::optional<std::string>{};
    if (type != SQLITE_TEXT) return std::unexpected(invalid_type(statement, index));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    std::string text(bytes ? bytes : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    if (!is_valid_utf8(text)) {
        return std::unexpected(column_error(statement, index, "Invalid UTF-8 text"));
    }
    return std::optional<std::string>{std::move(text)};
}

std::expected<std::string, std::string> column_text(sqlite3_stmt* statement, int index) {
    auto text = column_optional_text(statement, index);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::unexpected(invalid_type(statement, index));
    return std::move(**text);
}

std::expected<std::optional<std::int64_t>, std::string> column_optional_int64(
    sqlite3_stmt* statement, int index) {
    const int type = sqlite3_column_type(statement, index);
    if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
    if (type != SQLITE_INTEGER) return std::unexpected(invalid_type(statement, index));
    return std::optional<std::int64_t>{sqlite3_column_int64(statement, index)};
}

std::expected<std::int64_t, std::string> column_int64(sqlite3_stmt* statement, int index) {
    auto value = column_optional_int64(statement, index);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(invalid_type(statement, index));
    return **value;
}

std::expected<std::int64_t, std::string> query_int64(sqlite3* connection, std::string_view sql) {
    auto statement = prepare(connection, sql);
    if (!statement) return std::unexpected(statement.error());
    const auto result = step(statement->get());
    if (!result) return std::unexpected(result.error());
    if (*result == Step::done) return std::unexpected("Query returned no rows");
    return column_int64(statement->get(), 0);
}

}  // namespace velmora::sqlite
