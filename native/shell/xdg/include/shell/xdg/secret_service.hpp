// The secret store on freedesktop desktops: the Secret Service (org.freedesktop.secrets, as
// gnome-keyring and KeePassXC provide it) through libsecret, kept in the default collection (the
// login keyring, which the desktop unlocks at login). Each secret carries the application's
// schema and its name. Every call is bounded in time: D-Bus may hang on a service that never
// answers, and the caller is a start-up that must go on.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/secret_store.hpp"

namespace shell::xdg {

class SecretService final : public SecretStore {
  public:
    // Long enough for a locked keyring's unlock prompt to be answered.
    static constexpr std::chrono::milliseconds default_bound{20'000};

    // `application` (the application identifier) names the schema of the secrets.
    explicit SecretService(std::string application,
                           std::chrono::milliseconds bound = default_bound);

    // Absent when there is no session bus or no Secret Service on it (neither running nor
    // activatable); failed when it does not answer within the bound or reports an error; locked
    // when the secret is there but its collection stays locked after the service was asked to
    // unlock it.
    [[nodiscard]] std::expected<std::optional<std::string>, SecretStoreError> lookup(
        std::string_view name) override;
    [[nodiscard]] std::expected<void, SecretStoreError> store(std::string_view name,
                                                              std::string_view label,
                                                              std::string_view secret) override;

  private:
    std::string schema_name_;
    std::chrono::milliseconds bound_;
};

}  // namespace shell::xdg
