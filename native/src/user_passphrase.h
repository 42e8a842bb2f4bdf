#pragma once
// The user's own database passphrase, for a start without VELMORA_DB_ENCRYPTION_KEY and without
// a passphrase built in (a start at login, from the application menu): kept in the user's secret
// store (the Secret Service, which the login keyring unlocks), or where no secret store answers
// in a per-user file that only the user can read. Made once, as a random value, by the first
// start that needs it.

#include <expected>
#include <filesystem>
#include <iosfwd>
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

// The passphrase, from the first of these that gives one:
// 1. the secret store's entry;
// 2. the per-user file, when it holds one (made by an earlier start without a secret store, or
//    by the start script of older versions, whose databases are keyed with it);
// 3. a new random passphrase, kept in the secret store when the store answered;
// 4. a new random passphrase, kept in a new per-user file with mode 0600.
// A store that is there but does not answer (timed out, locked and the prompt dismissed) never
// leads to a new passphrase: the database may be keyed with the one it holds. Using the file
// for that reason writes one line to `notes`. `secrets` may be null (no store on this platform).
[[nodiscard]] std::expected<std::string, std::string> user_passphrase(
    shell::SecretStore* secrets, const std::filesystem::path& file, std::ostream& notes);

}  // namespace velmora
