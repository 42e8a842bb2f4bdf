#include "lib/start_key.h"

#include <utility>

namespace velmora {

StartKey StartKey::read(std::expected<ConfiguredKey, std::string> configured,
                        const std::expected<std::filesystem::path, std::string>& database,
                        const UserPassphrases& own, std::ostream& notes) {
    StartKey start;
    if (!configured) {
        start.key_ = std::unexpected(std::move(configured.error()));
        return start;
    }
    if (auto* key = std::get_if<StoreKey>(&*configured)) {
        start.key_ = std::move(*key);
        return start;
    }
    auto kept = own.find();
    if (!kept) {
        start.key_ = std::unexpected(std::move(kept.error()));
    } else if (database && inspect_database_file(*database) == DatabaseFile::keyed) {
        const auto opens = [&](const std::string& passphrase) {
            return check_passphrase(*database, passphrase).has_value();
        };
        auto chosen = passphrase_for_database(*kept, *database, opens, notes);
        start.key_ = chosen ? user_store_key(*chosen) : std::unexpected(std::move(chosen.error()));
    } else if (auto passphrase = passphrase_for_new_database(*kept, notes)) {
        start.key_ = user_store_key(*passphrase);
    } else if (!database) {
        // Nowhere to keep a database: the data directory's own error stops the start first.
        start.key_ = std::unexpected(database.error());
    } else {
        start.make_ = [make = own.make, none_kept = std::move(*kept)] { return make(none_kept); };
    }
    return start;
}

std::optional<StoreKey> StartKey::known() const {
    if (make_ || !key_) return std::nullopt;
    return *key_;
}

std::expected<StoreKey, std::string> StartKey::settle() {
    if (auto make = std::exchange(make_, nullptr)) {
        auto made = make();
        if (!made) return std::unexpected(std::move(made.error()));
        return user_store_key(*made);
    }
    return key_;
}

}  // namespace velmora
