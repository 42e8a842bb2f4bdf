// The key the store opens with at a start, in the start's two steps: read before the start knows
// it can run (the encryption switch, the variable, the build's fallback, the user's own passphrase
// where it is kept), and made only afterwards (the user's own passphrase at a first start, when
// none is kept yet and there is no database it would have to open).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "db.h"
#include "user_passphrase.h"

namespace velmora {

class StartKey {
  public:
    // How the user's own passphrase is found and made (user_passphrase.h), for a start where
    // neither the variable nor the build gives one. `make` gets what the search found.
    struct UserPassphrases {
        std::function<std::expected<KeptPassphrases, std::string>()> find;
        std::function<std::expected<std::string, std::string>(const KeptPassphrases& none_kept)>
            make;
    };

    // Reads the key and makes nothing. `configured` is configured_store_key's answer; `own` is
    // asked only when that is NoConfiguredPassphrase. A database file at `database` that needs the
    // passphrase it was keyed with (neither empty nor plaintext) is opened with the kept one that
    // fits it (passphrase_for_database, tried with the opening's validation read; `notes` hears
    // which did not fit), and one whose passphrase is kept nowhere reachable ends in the message
    // why: a new passphrase would never open it. An empty or a plaintext file is keyed like a
    // first start's new database.
    [[nodiscard]] static StartKey read(
        std::expected<ConfiguredKey, std::string> configured,
        const std::expected<std::filesystem::path, std::string>& database,
        const UserPassphrases& own, std::ostream& notes);

    // The key when it is known without making anything; none while the user's own passphrase is
    // still to be made, or when reading it failed.
    [[nodiscard]] std::optional<StoreKey> known() const;

    // The key: as read, or made now of a new passphrase of the user's own. Called once the start
    // knows it can run, and once.
    [[nodiscard]] std::expected<StoreKey, std::string> settle();

  private:
    std::expected<StoreKey, std::string> key_;
    // Set while the user's own passphrase is still to be made.
    std::function<std::expected<std::string, std::string>()> make_;
};

}  // namespace velmora
