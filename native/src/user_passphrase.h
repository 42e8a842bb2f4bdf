#pragma once
// The user's own database passphrase, for a start without VELMORA_DB_ENCRYPTION_KEY and without
// a passphrase built in (a start at login, from the application menu): kept in the user's secret
// store (the Secret Service, which the login keyring unlocks), or where no secret store answers
// in a per-user file that only the user can read. Made once, as a random value, by the first
// start that needs it, and never while an encrypted database exists: a start that cannot reach
// the passphrase of such a database stops instead. A database with no passphrase of its own yet
// (an empty or a plaintext file) is keyed with a new one, as at a first start.

#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "shell/secret_store.hpp"

namespace velmora {

// The name and label of the passphrase in the secret store.
inline constexpr std::string_view passphrase_secret_name = "database-passphrase";
inline constexpr std::string_view passphrase_secret_label = "Velmora database passphrase";

// `$XDG_CONFIG_HOME/velmora/db-passphrase` when XDG_CONFIG_HOME is an absolute path, else
// `$HOME/.config/velmora/db-passphrase`; "Could not determine user home directory." without HOME.
[[nodiscard]] std::expected<std::filesystem::path, std::string> passphrase_file_path();

// What the user's two places keep, found without making or changing anything: the secret
// store's passphrase and the per-user file's (made by a start that found no store to keep it, or
// by the start script of older versions, whose databases are keyed with it). Both are read, since
// they may disagree: a start that could not reach the store (locked, not answering) keeps its new
// passphrase in the file, and the store may hold another, an earlier install's or one it took
// only after the start had given up on it.
struct KeptPassphrases {
    std::filesystem::path file;
    bool has_store = false;  // a secret store on this platform
    // The store's passphrase, trimmed; none when it holds none or gave none (`store_error`).
    std::optional<std::string> in_store;
    std::optional<shell::SecretStoreError> store_error;
    // The file's passphrase, trimmed; none when the file is missing or holds only blanks.
    std::optional<std::string> in_file;
    bool file_exists = false;

    // Whether the store answered (and held none, or held one), so that a new one can go there.
    [[nodiscard]] bool store_answered() const { return has_store && !store_error; }
};

// Reads both places; fails only when the file is there but cannot be read. `secrets` may be null
// (no store on this platform).
[[nodiscard]] std::expected<KeptPassphrases, std::string> find_user_passphrases(
    shell::SecretStore* secrets, const std::filesystem::path& file);

// Whether a passphrase opens the database it is meant for (the opening's validation read).
using OpensDatabase = std::function<bool(const std::string& passphrase)>;

// The kept passphrase for the existing encrypted database `database`: the one kept, or, when the
// store and the file keep different ones, the one that `opens` it; both are left as they are, and
// `notes` is told which one does not fit. The file's is tried first: the two differ only after a
// start had to put its passphrase in the file, and that one keyed the database. Fails when
// neither place keeps one: with the store's error when it did not answer, or with
// unreachable_passphrase_message (a locked keyring with its own message); a new passphrase would
// never open the database.
[[nodiscard]] std::expected<std::string, std::string> passphrase_for_database(
    const KeptPassphrases& kept, const std::filesystem::path& database, const OpensDatabase& opens,
    std::ostream& notes);

// The kept passphrase for a start whose database needs none of its own yet (none there, an empty
// or a plaintext file): the store's, else the file's; none when neither keeps one.
[[nodiscard]] std::optional<std::string> passphrase_for_new_database(const KeptPassphrases& kept,
                                                                     std::ostream& notes);

// A new random passphrase, for a start that found none kept (`kept`) and no database that would
// need its own: kept in the secret store when it answered, else, or when it cannot keep it, the
// same passphrase in a new per-user file with mode 0600 (replacing one that holds only blanks),
// and `notes` is told when a store that is there could not have it. A file that another first
// start made meanwhile wins.
[[nodiscard]] std::expected<std::string, std::string> make_user_passphrase(
    const KeptPassphrases& kept, shell::SecretStore* secrets, std::ostream& notes);

// Why a start that finds the database at `database` cannot open it without
// VELMORA_DB_ENCRYPTION_KEY.
std::string unreachable_passphrase_message(const std::filesystem::path& database,
                                           std::string_view where_kept);

}  // namespace velmora
