#include "db.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>
#include <type_traits>
#include <variant>

#include "db_encrypt.h"
#include "db_sqlite.h"
#include "support/text.h"

// The build's fallback passphrase, as pieces (generated from VELMORA_DB_FALLBACK_PASSPHRASE).
#include "db_fallback_passphrase.inc"

namespace velmora {
namespace {

constexpr std::string_view kEncryptionVariable = "VELMORA_DB_ENCRYPTION";
constexpr std::string_view kPassphraseVariable = "VELMORA_DB_ENCRYPTION_KEY";
constexpr std::string_view kAbandonedLock = "poisoned lock: another task failed inside";

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS logs ("
    "id INTEGER PRIMARY KEY, "
    "created_at TEXT DEFAULT (datetime('now')), "
    "ai_provider TEXT, "
    "model TEXT, "
    "request TEXT, "
    "response TEXT, "
    "tokens INTEGER, "
    "time TEXT, "
    "deleted_at TEXT, "
    "accion TEXT);"
    "CREATE TABLE IF NOT EXISTS settings (key VARCHAR, value VARCHAR);";

std::unexpected<std::string> fail(std::string_view context, std::string_view error) {
    return std::unexpected(fmt::format("{}{}", context, error));
}

std::string system_error_text(int error) { return std::system_category().message(error); }

// Environment values are bytes; none means the variable is not set.
std::optional<std::string_view> environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// What retain_passphrase_from_environment found of the passphrase variable: not run yet (the
// environment still holds the variable), the variable not set, or its value. Written once,
// before other threads start.
struct NotRetainedYet {};
struct VariableNotSet {};
using RetainedPassphrase = std::variant<NotRetainedYet, VariableNotSet, std::string>;

RetainedPassphrase& retained_passphrase() {
    static RetainedPassphrase retained;
    return retained;
}

std::optional<std::string_view> passphrase_variable() {
    const auto& retained = retained_passphrase();
    if (std::holds_alternative<NotRetainedYet>(retained)) return environment(kPassphraseVariable);
    if (const auto* value = std::get_if<std::string>(&retained)) return std::string_view(*value);
    return std::nullopt;
}

std::unexpected<std::string> not_utf8(std::string_view variable) {
    return std::unexpected(fmt::format("Invalid {} value (not valid UTF-8).", variable));
}

[[nodiscard]] std::expected<bool, std::string> encryption_enabled() {
    const auto raw = environment(kEncryptionVariable);
    if (!raw) return true;
    if (!is_valid_utf8(*raw)) return not_utf8(kEncryptionVariable);
    const auto value = to_ascii_lower(trim_white_space(*raw));
    if (value == "true" || value == "1" || value == "yes" || value == "on") return true;
    if (value == "false" || value == "0" || value == "no" || value == "off") return false;
    return std::unexpected(
        "Invalid VELMORA_DB_ENCRYPTION value. Use one of: true,false,1,0,yes,no,on,off.");
}

std::optional<std::string> build_fallback_passphrase() {
    std::string passphrase;
    for (const auto piece : generated::kFallbackPassphrasePieces) {
        passphrase.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    if (passphrase.empty()) return std::nullopt;
    return passphrase;
}

[[nodiscard]] std::expected<std::string, std::string> trimmed_passphrase(std::string_view value) {
    const auto trimmed = trim_white_space(value);
    if (trimmed.empty()) {
        return std::unexpected(
            "VELMORA_DB_ENCRYPTION_KEY cannot be empty when encryption is enabled.");
    }
    return std::string(trimmed);
}

// The variable's passphrase, else the build's; none when neither gives one.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> configured_passphrase() {
    if (const auto raw = passphrase_variable()) {
        if (!is_valid_utf8(*raw)) return not_utf8(kPassphraseVariable);
        return trimmed_passphrase(*raw);
    }
    if (auto fallback = build_fallback_passphrase()) return trimmed_passphrase(*fallback);
    return std::nullopt;
}

// True only when the file starts with the 16-byte SQLite header. A path whose metadata
// cannot be read counts as not plaintext.
[[nodiscard]] std::expected<bool, std::string> is_plaintext_database(
    const std::filesystem::path& path) {
    constexpr std::string_view kHeader{"SQLite format 3\0", 16};
    if (path.native().find('\0') != std::string::npos) return false;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return false;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("Failed to read database header: ", system_error_text(errno));
    std::array<char, kHeader.size()> header{};
    const auto count = ::read(fd, header.data(), header.size());
    const int read_error = errno;
    ::close(fd);
    if (count < 0) return fail("Failed to read database header: ", system_error_text(read_error));
    return static_cast<std::size_t>(count) == kHeader.size() &&
           std::string_view(header.data(), header.size()) == kHeader;
}

[[nodiscard]] std::expected<sqlite::Connection, std::string> open_plain_connection(
    const std::filesystem::path& path, sqlite::Missing missing = sqlite::Missing::create) {
    auto connection = sqlite::open_connection(path, missing);
    if (!connection) return fail("Failed to open database: ", connection.error());
    return connection;
}

[[nodiscard]] std::expected<sqlite::Connection, std::string> open_encrypted_connection(
    const std::filesystem::path& path, std::string_view key,
    sqlite::Missing missing = sqlite::Missing::create) {
    auto connection = open_plain_connection(path, missing);
    if (!connection) return connection;
    if (auto keyed = sqlite::apply_key(connection->get(), key); !keyed) {
        return fail("Failed to apply database key: ", keyed.error());
    }
    if (auto count = sqlite::query_int64(connection->get(), "SELECT count(1) FROM sqlite_master");
        !count) {
        return fail(
            "Failed to open encrypted database. Check VELMORA_DB_ENCRYPTION_KEY: "
            "Database validation query failed: ",
            count.error());
    }
    return connection;
}

[[nodiscard]] std::expected<void, std::string> insert_setting_if_missing(sqlite3* connection,
                                                                         std::string_view key,
                                                                         std::string_view value) {
    auto count = sqlite::prepare(connection, "SELECT COUNT(1) FROM settings WHERE key = ?1");
    if (!count) return fail("Failed to query settings table: ", count.error());
    if (auto bound = sqlite::bind_all(count->get(), {key}); !bound) {
        return fail("Failed to query settings table: ", bound.error());
    }
    const auto step = sqlite::step(count->get());
    if (!step) return fail("Failed to query settings table: ", step.error());
    if (*step == sqlite::Step::done)
        return fail("Failed to query settings table: ", "Query returned no rows");
    const auto existing = sqlite::column_int64(count->get(), 0);
    if (!existing) return fail("Failed to query settings table: ", existing.error());
    if (*existing > 0) return {};
    return sqlite::run_statement(connection, "INSERT INTO settings (key, value) VALUES (?1, ?2)",
                                 {key, value},
                                 fmt::format("Failed to insert default setting {}", key));
}

[[nodiscard]] std::expected<void, std::string> create_tables_and_seed(sqlite3* connection) {
    if (auto created = sqlite::execute_batch(connection, std::string(kSchema)); !created) {
        return fail("Failed to create tables: ", created.error());
    }
    for (const auto& seed : default_settings()) {
        if (auto seeded = insert_setting_if_missing(connection, seed.key, seed.value); !seeded) {
            return seeded;
        }
    }
    return {};
}

std::string_view sort_expression(LogSortField field) {
    switch (field) {
        case LogSortField::ai_provider:
            return "ai_provider";
        case LogSortField::model:
            return "model";
        case LogSortField::time:
            return "CASE WHEN time LIKE '<%' THEN 0 ELSE CAST(REPLACE(time, 's', '') AS INTEGER) "
                   "END";
        case LogSortField::accion:
            return "accion";
        case LogSortField::tokens:
            return "tokens";
        case LogSortField::created_at:
            break;
    }
    return "created_at";
}

[[nodiscard]] std::expected<LogEntry, std::string> read_log_row(sqlite3_stmt* row) {
    LogEntry entry;
    auto id = sqlite::column_int64(row, 0);
    if (!id) return std::unexpected(id.error());
    entry.id = *id;
    const std::array<std::pair<int, std::string*>, 7> texts{{{1, &entry.created_at},
                                                             {2, &entry.ai_provider},
                                                             {3, &entry.model},
                                                             {4, &entry.request},
                                                             {5, &entry.response},
                                                             {7, &entry.time},
                                                             {8, &entry.accion}}};
    for (const auto& [index, field] : texts) {
        auto text = sqlite::column_optional_text(row, index);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text).value_or("");
    }
    auto tokens = sqlite::column_optional_int64(row, 6);
    if (!tokens) return std::unexpected(tokens.error());
    entry.tokens = tokens->value_or(0);
    return entry;
}

}  // namespace

void retain_passphrase_from_environment() {
    const std::string name(kPassphraseVariable);
    char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        retained_passphrase() = VariableNotSet{};
        return;
    }
    retained_passphrase() = std::string(value);
    ::explicit_bzero(value, std::strlen(value));
    ::unsetenv(name.c_str());
}

std::expected<std::filesystem::path, std::string> runtime_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::unexpected("Could not determine user home directory.");
    return std::filesystem::path(home) / ".velmora";
}

std::expected<void, std::string> ensure_runtime_files() {
    auto directory = runtime_dir();
    if (!directory) return std::unexpected(directory.error());
    return create_runtime_dir(*directory);
}

std::expected<void, std::string> create_runtime_dir(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!error && !std::filesystem::is_directory(directory, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        return std::unexpected(fmt::format("Failed to create data directory {}: {}",
                                           directory.string(), error.message()));
    }
    return {};
}

std::expected<ConfiguredKey, std::string> configured_store_key() {
    const auto encrypted = encryption_enabled();
    if (!encrypted) return std::unexpected(encrypted.error());
    if (!*encrypted) return EncryptionOff{};
    auto passphrase = configured_passphrase();
    if (!passphrase) return std::unexpected(passphrase.error());
    if (!*passphrase) return NoConfiguredPassphrase{};
    return Passphrase{std::move(**passphrase)};
}

std::expected<Passphrase, std::string> user_store_key(std::string_view passphrase) {
    auto trimmed = trimmed_passphrase(passphrase);
    if (!trimmed) return std::unexpected(trimmed.error());
    return Passphrase{std::move(*trimmed)};
}

std::expected<StoreKey, std::string> resolve_store_key(const UserPassphrase& user_passphrase) {
    auto configured = configured_store_key();
    if (!configured) return std::unexpected(configured.error());
    if (auto* key = std::get_if<StoreKey>(&*configured)) return std::move(*key);
    if (!user_passphrase) {
        return std::unexpected(
            "Database encryption is enabled, but VELMORA_DB_ENCRYPTION_KEY is missing in both "
            "runtime and compiled configuration.");
    }
    auto own = user_passphrase();
    if (!own) return std::unexpected(own.error());
    return user_store_key(*own);
}

struct KeyedAhead::State {
    std::filesystem::path path;
    std::string passphrase;
    std::expected<sqlite::Connection, std::string> connection;
};

KeyedAhead::KeyedAhead() = default;
KeyedAhead::KeyedAhead(KeyedAhead&&) noexcept = default;
KeyedAhead& KeyedAhead::operator=(KeyedAhead&&) noexcept = default;
KeyedAhead::~KeyedAhead() = default;

KeyedAhead KeyedAhead::read(const std::filesystem::path& path, const StoreKey& key) {
    KeyedAhead ahead;
    const auto* passphrase = std::get_if<Passphrase>(&key);
    if (passphrase == nullptr) return ahead;
    const auto plaintext = is_plaintext_database(path);
    if (plaintext && *plaintext) return ahead;
    std::error_code error;
    if (plaintext && !std::filesystem::exists(path, error)) return ahead;
    ahead.state_ = std::make_unique<State>(
        path, passphrase->text,
        plaintext ? open_encrypted_connection(path, passphrase->text, sqlite::Missing::fail)
                  : std::unexpected(plaintext.error()));
    return ahead;
}

DatabaseFile inspect_database_file(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) return DatabaseFile::keyed;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? DatabaseFile::missing : DatabaseFile::keyed;
    }
    if (S_ISREG(info.st_mode) && info.st_size == 0) return DatabaseFile::empty;
    const auto plaintext = is_plaintext_database(path);
    return plaintext && *plaintext ? DatabaseFile::plaintext : DatabaseFile::keyed;
}

std::expected<void, std::string> check_passphrase(const std::filesystem::path& path,
                                                  std::string_view passphrase) {
    auto connection = open_encrypted_connection(path, passphrase, sqlite::Missing::fail);
    if (!connection) return std::unexpected(std::move(connection.error()));
    return {};
}

std::string escape_sql_literal(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        escaped += c;
        if (c == '\'') escaped += '\'';
    }
    return escaped;
}

std::optional<LogSortField> log_sort_field_from_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, LogSortField>, 6> kNames{{
        {"created_at", LogSortField::created_at},
        {"ai_provider", LogSortField::ai_provider},
        {"model", LogSortField::model},
        {"time", LogSortField::time},
        {"accion", LogSortField::accion},
        {"tokens", LogSortField::tokens},
    }};
    for (const auto& [field_name, field] : kNames) {
        if (field_name == name) return field;
    }
    return std::nullopt;
}

struct Database::State {
    std::mutex mutex;
    // Set when an operation ended by an exception while holding the mutex: the connection may
    // be mid-operation, so the store refuses further use, as a poisoned lock does.
    bool abandoned = false;
    sqlite::Connection connection;
};

Database::Database(std::unique_ptr<State> state) : state_(std::move(state)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

template <class Body>
auto Database::with_connection(Body&& body) const {
    using Result = std::invoke_result_t<Body, sqlite3*>;
    std::unique_lock lock(state_->mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error& error) {
        return Result(std::unexpect, fmt::format("Lock error: {}", error.what()));
    }
    if (state_->abandoned)
        return Result(std::unexpect, fmt::format("Lock error: {}", kAbandonedLock));
    try {
        return body(state_->connection.get());
    } catch (...) {
        state_->abandoned = true;
        throw;
    }
}

std::expected<void, std::string> Database::run_locked(const std::function<void()>& body) const {
    return with_connection([&](sqlite3*) -> std::expected<void, std::string> {
        body();
        return {};
    });
}

std::expected<Database, std::string> Database::open(const std::filesystem::path& path) {
    // Reading the environment has no effect of its own, so reading it first changes nothing.
    return open(path, resolve_store_key());
}

std::expected<Database, std::string> Database::open(const std::filesystem::path& path,
                                                    std::expected<StoreKey, std::string> key,
                                                    KeyedAhead ahead) {
    if (const auto parent = path.parent_path(); !parent.empty()) {
        // The system calls would cut the name at the zero byte and create another directory.
        if (parent.native().find('\0') != std::string::npos) {
            return fail("Failed to create database directory: ", "path contains a zero byte");
        }
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return fail("Failed to create database directory: ", error.message());
    }
    if (!key) return std::unexpected(std::move(key.error()));

    std::expected<sqlite::Connection, std::string> connection;
    const auto& read = ahead.state_;
    if (const auto* phrase = std::get_if<Passphrase>(&*key);
        read && phrase && read->path == path && read->passphrase == phrase->text) {
        connection = std::move(read->connection);
    } else if (phrase) {
        const auto plaintext = is_plaintext_database(path);
        if (!plaintext) return std::unexpected(plaintext.error());
        if (*plaintext) {
            if (auto converted = encrypt_plaintext_database(path, phrase->text); !converted) {
                return fail("Failed to encrypt plaintext database: ", converted.error());
            }
        }
        connection = open_encrypted_connection(path, phrase->text);
    } else {
        connection = open_plain_connection(path);
    }
    if (!connection) return std::unexpected(connection.error());
    if (auto ready = create_tables_and_seed(connection->get()); !ready) {
        return std::unexpected(ready.error());
    }
    auto state = std::make_unique<State>();
    state->connection = std::move(*connection);
    return Database(std::move(state));
}

std::expected<std::optional<std::string>, std::string> Database::get_setting(
    std::string_view key) const {
    using Result = std::expected<std::optional<std::string>, std::string>;
    return with_connection([&](sqlite3* connection) -> Result {
        auto query =
            sqlite::prepare(connection, "SELECT value FROM settings WHERE key = ?1 LIMIT 1");
        if (!query) return fail("Failed to prepare settings query: ", query.error());
        if (auto bound = sqlite::bind_all(query->get(), {key}); !bound) {
            return fail("Failed to query settings table: ", bound.error());
        }
        const auto step = sqlite::step(query->get());
        if (!step) return fail("Failed to read settings row: ", step.error());
        if (*step == sqlite::Step::done) return std::optional<std::string>{};
        auto value = sqlite::column_text(query->get(), 0);
        if (!value) return fail("Failed to parse settings value: ", value.error());
        return std::optional<std::string>{std::move(*value)};
    });
}

std::expected<void, std::string> Database::update_setting(std::string_view key,
                                                          std::string_view value) {
    return with_connection([&](sqlite3* connection) -> std::expected<void, std::string> {
        if (auto updated =
                sqlite::run_statement(connection, "UPDATE settings SET value = ?2 WHERE key = ?1",
                                      {key, value}, "Failed to update setting");
            !updated) {
            return updated;
        }
        if (sqlite3_changes(connection) > 0) return {};
        return sqlite::run_statement(connection,
                                     "INSERT INTO settings (key, value) VALUES (?1, ?2)",
                                     {key, value}, "Failed to insert setting");
    });
}

std::expected<SelectedProviderConfig, std::string> Database::get_selected_provider_config() const {
    const auto selected = get_setting("model_selected");
    if (!selected) return std::unexpected(selected.error());
    const auto& provider = provider_for_selection(selected->value_or("gemini"));

    const auto stored = get_setting(provider.id);
    if (!stored) return std::unexpected(stored.error());
    auto config = parse_stored_provider_config(stored->has_value() ? std::string_view(**stored)
                                                                   : provider.fallback_json);
    if (!config) {
        return std::unexpected(
            fmt::format("Failed to parse {} provider config: {}", provider.id, config.error()));
    }
    return SelectedProviderConfig{std::string(provider.id), std::string(provider.display_name),
                                  std::move(config->api_url), std::move(config->api_key),
                                  std::move(config->model)};
}

std::expected<void, std::string> Database::insert_log(std::string_view ai_provider,
                                                      std::string_view model,
                                                      std::string_view request,
                                                      std::string_view response,
                                                      std::int64_t tokens, std::string_view time,
                                                      std::string_view accion) {
    const auto history_enabled = get_setting("history_enabled");
    if (!history_enabled) return std::unexpected(history_enabled.error());
    if (!setting_is_true(*history_enabled, /*missing_means=*/true)) return {};

    return with_connection([&](sqlite3* connection) {
        return sqlite::run_statement(
            connection,
            "INSERT INTO logs (ai_provider, model, request, response, tokens, time, accion) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {ai_provider, model, request, response, tokens, time, accion}, "Failed to insert log");
    });
}

std::expected<std::vector<LogEntry>, std::string> Database::get_logs(std::int64_t limit,
                                                                     LogSortField sort_field,
                                                                     bool descending) const {
    using Result = std::expected<std::vector<LogEntry>, std::string>;
    return with_connection([&](sqlite3* connection) -> Result {
        const auto sql = fmt::format(
            "SELECT id, created_at, ai_provider, model, request, response, tokens, time, accion "
            "FROM logs WHERE deleted_at IS NULL ORDER BY {} {} , id DESC LIMIT ?1",
            sort_expression(sort_field), descending ? "DESC" : "ASC");
        auto query = sqlite::prepare(connection, sql);
        if (!query) return fail("Failed to prepare logs query: ", query.error());
        if (auto bound = sqlite::bind_all(query->get(), {limit}); !bound) {
            return fail("Failed to query logs: ", bound.error());
        }
        std::vector<LogEntry> entries;
        for (;;) {
            const auto step = sqlite::step(query->get());
            if (!step) return fail("Failed to read log row: ", step.error());
            if (*step == sqlite::Step::done) return entries;
            auto entry = read_log_row(query->get());
            if (!entry) return fail("Failed to read log row: ", entry.error());
            entries.push_back(std::move(*entry));
        }
    });
}

std::expected<void, std::string> Database::delete_log(std::int64_t id) {
    return with_connection([&](sqlite3* connection) {
        return sqlite::run_statement(connection, "DELETE FROM logs WHERE id = ?1", {id},
                                     "Failed to delete log");
    });
}

std::expected<void, std::string> Database::clear_logs() {
    return with_connection([&](sqlite3* connection) {
        return sqlite::run_statement(connection, "DELETE FROM logs", {}, "Failed to clear logs");
    });
}

}  // namespace velmora
