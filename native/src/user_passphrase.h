#pragma once
// The user's own database passphrase, for a start without VELMORA_DB_ENCRYPTION_KEY and without
// a passphrase built in (a start at login, from the application menu): kept in the user's secret
// store (the Secret Service, which the login keyring unlocks), or where no secret store answers
// in a per-user file that only the user can read. Made once, as a random value, by the first
// start that needs it, and never while a database exists: a start that cannot reach the
// passphrase of an existing database stops instead.

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class SecretStore;
}

namespace velmora {

// The name and label of the passphrase in the secret store.
inline constexpr std::string_view passphrase_secret_name = "database-passphrase";
inline constexpr std::string_view passphrase_secret_label = "Velmora database passphrase";

// `$XDG_CONFIG_HOME/velmora/db-passphrase` when XDG_CONFIG_HOME is an absolute path, else
// `$HOME/.config/velmora/db-passphrase`; "Could not determine user home directory." without HOME.
[[nodiscard]] std::expected<std::filesystem::path, std::string> passphrase_file_path();

// The passphrase kept for the user, found without making one: the secret store's entry, else
// the per-user file's (made by an earlier start without a secret store, or by the start script of
// older versions, whose databases are keyed with it). A store that is there but does not answer
// (timed out, locked and the prompt dismissed) is an error unless the file holds one, since the
// database may be keyed with the one the store holds; using the file for that reason writes one
// line to `notes`. `secrets` may be null (no store on this platform).
struct KeptPassphrase {
    std::optional<std::string> passphrase;  // none when neither keeps one
    // When there is none: where the user's passphrase is kept and what each place gave, as a
    // clause ("in the Secret Service ..., which gave none (...), or in FILE, which does not
    // exist").
    std::string where_kept;
    // Whether the secret store answered (and held none), so that a new passphrase can go there.
    bool store_answered = false;
};
[[nodiscard]] std::expected<KeptPassphrase, std::string> find_user_passphrase(
    shell::SecretStore* secrets, const std::filesystem::path& file, std::ostream& notes);

// A new random passphrase, kept in the secret store when it keeps one (pass the store only when
// it answered the search), else in a new per-user file with mode 0600 (replacing one that holds
// only blanks); a file that another first start made meanwhile wins. Only for a start that finds
// no database: one keyed with the passphrase that could not be found would never open with a new
// one.
[[nodiscard]] std::expected<std::string, std::string> make_user_passphrase(
    shell::SecretStore* secrets, const std::filesystem::path& file);

// Why a start that finds the database at `database` cannot open it without
// VELMORA_DB_ENCRYPTION_KEY.
std::string unreachable_passphrase_message(const std::filesystem::path& database,
                                           std::string_view where_kept);

}  // namespace velmora
