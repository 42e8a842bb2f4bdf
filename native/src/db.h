#pragma once
// The encrypted local store: the data directory, the database file and the one SQLCipher
// connection behind one mutex, with its operations on settings and on the request history.
// The settings vocabulary (seeds, prompts, providers) is config.h's.
//
// Locking: every operation holds the store's mutex for its whole duration (update_setting
// across both of its statements); insert_log and get_selected_provider_config take it once
// per inner read and hold nothing in between. When an operation ends by an exception while
// holding the mutex, the store counts the mutex as abandoned, as a poisoned lock: every later
// operation fails with "Lock error: poisoned lock: another task failed inside". A failure of
// the mutex itself gives "Lock error: " and the system's text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"

namespace velmora {

// `$HOME/.velmora` (HOME used unchanged; empty gives the relative `.velmora`), or
// "Could not determine user home directory." when HOME is not set.
[[nodiscard]] std::expected<std::filesystem::path, std::string> runtime_dir();

// Creates the data directory with all missing parents:
// "Failed to create data directory {path}: {error}".
[[nodiscard]] std::expected<void, std::string> ensure_runtime_files();
// The same for a data directory resolved beforehand.
[[nodiscard]] std::expected<void, std::string> create_runtime_dir(
    const std::filesystem::path& directory);

// The text with every single quote doubled, for a single-quoted SQL literal.
std::string escape_sql_literal(std::string_view text);

// What the database file is keyed with: nothing when the encryption switch is off (a plain SQLite
// file, no key applied), else the trimmed passphrase, from which SQLCipher derives the key.
struct EncryptionOff {
    bool operator==(const EncryptionOff&) const = default;
};
struct Passphrase {
    std::string text;
    bool operator==(const Passphrase&) const = default;
};
using StoreKey = std::variant<EncryptionOff, Passphrase>;

// Encryption is on, and neither VELMORA_DB_ENCRYPTION_KEY nor the build gives a passphrase: the
// user's own passphrase keys the file (user_store_key).
struct NoConfiguredPassphrase {
    bool operator==(const NoConfiguredPassphrase&) const = default;
};
// What the encryption switch, the variable and the build's fallback settle about the key.
using ConfiguredKey = std::variant<StoreKey, NoConfiguredPassphrase>;

// Gives the user's own passphrase (user_passphrase.h), or the message why there is none.
using UserPassphrase = std::function<std::expected<std::string, std::string>()>;

// Reads the encryption switch (VELMORA_DB_ENCRYPTION) and the passphrase
// (VELMORA_DB_ENCRYPTION_KEY, else the build's fallback), trimmed; gives the message of the first
// thing wrong with them. Start-up reads them once, before the store opens on its own thread.
[[nodiscard]] std::expected<ConfiguredKey, std::string> configured_store_key();

// The user's own passphrase, trimmed; a blank one fails as a blank variable does.
[[nodiscard]] std::expected<Passphrase, std::string> user_store_key(std::string_view passphrase);

// configured_store_key's key, else, for NoConfiguredPassphrase, the key of `user_passphrase` when
// given (its error passed on unchanged), else the message that no passphrase is configured.
[[nodiscard]] std::expected<StoreKey, std::string> resolve_store_key(
    const UserPassphrase& user_passphrase = {});

// What a start finds at the database path, as far as its passphrase goes: nothing, an empty
// file, a plaintext SQLite file (the opening's header test), or a file that only the passphrase
// it was keyed with opens. A file that cannot be looked at counts as the last.
enum class DatabaseFile { missing, empty, plaintext, keyed };
[[nodiscard]] DatabaseFile inspect_database_file(const std::filesystem::path& path);

// The opening's validation read alone: whether `passphrase` opens the existing encrypted database
// at `path`, with the opening's message when it does not. Creates, converts and writes nothing.
[[nodiscard]] std::expected<void, std::string> check_passphrase(const std::filesystem::path& path,
                                                                std::string_view passphrase);

// The sort column of get_logs.
enum class LogSortField { created_at, ai_provider, model, time, accion, tokens };

// The member named by `name` ("created_at", "ai_provider", ...), if any.
std::optional<LogSortField> log_sort_field_from_name(std::string_view name);

// One history row.
struct LogEntry {
    std::int64_t id = 0;
    std::string created_at;   // UTC, YYYY-MM-DD HH:MM:SS
    std::string ai_provider;  // display name
    std::string model;
    std::string request;
    std::string response;
    std::int64_t tokens = 0;
    std::string time;  // such as "3s"
    std::string accion;

    bool operator==(const LogEntry&) const = default;
};

// Moves VELMORA_DB_ENCRYPTION_KEY out of the process environment into the store's keeping,
// where Database::open reads it as it would read the variable. The value's bytes in the
// environment are overwritten too, so neither a child process (the web processes, the link
// opener and what it starts) nor a look at this process's initial environment finds it. Call
// it once at start, before any other thread or child process exists.
void retain_passphrase_from_environment();

// The part of an opening that only reads, done ahead of Database::open: an existing encrypted
// file opened (never created), keyed and validated, which is SQLCipher's key derivation and most
// of an opening's time. Nothing is created, converted or written. Holds nothing when there is
// nothing to read ahead: encryption off, no file, a plaintext file (its conversion writes).
class KeyedAhead {
  public:
    KeyedAhead();
    [[nodiscard]] static KeyedAhead read(const std::filesystem::path& path, const StoreKey& key);
    KeyedAhead(KeyedAhead&&) noexcept;
    KeyedAhead& operator=(KeyedAhead&&) noexcept;
    ~KeyedAhead();

  private:
    friend class Database;
    struct State;
    std::unique_ptr<State> state_;
};

class Database {
  public:
    // Opens (creating when missing) the database at `path`: encryption switch and passphrase
    // from VELMORA_DB_ENCRYPTION / VELMORA_DB_ENCRYPTION_KEY (as retained, or the build's
    // fallback passphrase), a plaintext file converted in place, key validation, the two tables and
    // the seeded settings. Every failure is a message and leaves no connection open.
    [[nodiscard]] static std::expected<Database, std::string> open(
        const std::filesystem::path& path);
    // The same opening with the key resolved beforehand. A failed resolution ends the opening
    // with its message where the environment would be read: after the database directory is
    // made, before the file is touched. `ahead`, read ahead with the same key, stands in for the
    // steps it has done.
    [[nodiscard]] static std::expected<Database, std::string> open(
        const std::filesystem::path& path, std::expected<StoreKey, std::string> key,
        KeyedAhead ahead = {});

    // A moved-from Database may only be assigned to or destroyed.
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    // Settings. get_setting gives none for a key without a row, and the value unchanged.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> get_setting(
        std::string_view key) const;
    // Sets every row of `key`, or adds one when there is none.
    [[nodiscard]] std::expected<void, std::string> update_setting(std::string_view key,
                                                                  std::string_view value);
    // The active provider from `model_selected` and its configuration (two separate reads).
    [[nodiscard]] std::expected<SelectedProviderConfig, std::string> get_selected_provider_config()
        const;

    // Request history. insert_log writes only when `history_enabled` reads as on (a missing
    // row counts as on) and otherwise succeeds without writing.
    [[nodiscard]] std::expected<void, std::string> insert_log(
        std::string_view ai_provider, std::string_view model, std::string_view request,
        std::string_view response, std::int64_t tokens, std::string_view time,
        std::string_view accion);
    // Rows not marked deleted, sorted by the field, ties newest (highest id) first. A limit of
    // 0 gives none, a negative limit gives all.
    [[nodiscard]] std::expected<std::vector<LogEntry>, std::string> get_logs(
        std::int64_t limit, LogSortField sort_field, bool descending) const;
    [[nodiscard]] std::expected<void, std::string> delete_log(std::int64_t id);
    [[nodiscard]] std::expected<void, std::string> clear_logs();

  private:
    struct State;
    friend struct DatabaseTestAccess;  // lets tests end a holder of the mutex abnormally

    explicit Database(std::unique_ptr<State> state);

    // Runs `body` under the store's mutex (see the locking note above).
    template <class Body>
    auto with_connection(Body&& body) const;
    // with_connection for a body that gives nothing; what DatabaseTestAccess uses.
    [[nodiscard]] std::expected<void, std::string> run_locked(
        const std::function<void()>& body) const;

    std::unique_ptr<State> state_;
};

}  // namespace velmora
