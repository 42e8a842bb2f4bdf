// The user's store of secrets: the desktop's Secret Service here (the login keyring, unlocked at
// login), the Keychain on macOS. Secrets are kept under a name of the application's choosing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct SecretStoreError {
    enum class Kind {
        // Nobody provides the store: no session bus, or no Secret Service on it.
        absent,
        // The store is there but did not answer: it timed out or reported an error.
        failed,
        // The store holds the secret but keeps it locked: the keyring that holds it was not
        // unlocked (not at login, and its unlock prompt was dismissed or could not be shown).
        locked,
    };
    Kind kind;
    std::string message;
};

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The secret kept under `name`; none when the store answered and holds no such secret (a
    // secret it holds locked is an error of kind `locked`, not none).
    [[nodiscard]] virtual std::expected<std::optional<std::string>, SecretStoreError> lookup(
        std::string_view name) = 0;
    // Keeps `secret` under `name` (replacing any earlier one), shown to the user as `label`.
    [[nodiscard]] virtual std::expected<void, SecretStoreError> store(std::string_view name,
                                                                      std::string_view label,
                                                                      std::string_view secret) = 0;
};

}  // namespace shell
