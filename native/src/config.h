#pragma once
// The settings vocabulary: the defaults seeded at every start (in seeding order), the four
// built-in prompts, the provider table (ids, display names, seeds and fallbacks), the stored
// provider configuration record and the rule by which a boolean setting reads as on.
// The store (db.h) applies these; nothing here touches the database.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct SettingSeed {
    std::string_view key;
    std::string_view value;
};

// The 25 settings inserted when their key is missing, in seeding order.
std::span<const SettingSeed> default_settings();

// The built-in prompt of an action id (`improve`, `translate`, `rephrase`, `fix_spelling`):
// the seeded value of its setting `prompt_<id>`. None for any other id.
std::optional<std::string_view> default_prompt(std::string_view action_id);

struct ProviderInfo {
    std::string_view id;             // the settings key holding its configuration
    std::string_view display_name;   // "OpenAI", "LM Studio", ...
    std::string_view seed_json;      // seeded `StoredProviderConfig`, compact JSON
    std::string_view fallback_json;  // used when the key has no row; differs only for Gemini
};

// The six providers, in seeding order.
std::span<const ProviderInfo> providers();

// Maps a `model_selected` value to its provider: trimmed, ASCII lower-cased, and anything
// that is not one of the other five ids (including the empty text) is `gemini`.
const ProviderInfo& provider_for_selection(std::string_view model_selected);

// The JSON document stored under a provider id.
struct StoredProviderConfig {
    std::string api_url;
    std::string api_key;
    std::string model;
};

// Reads a stored configuration: all three members required JSON strings, others ignored,
// surrounding blanks allowed, nothing after the object. Gives the JSON reader's error text.
[[nodiscard]] std::expected<StoredProviderConfig, std::string> parse_stored_provider_config(
    std::string_view json);

// The active provider as resolved from the settings (Database::get_selected_provider_config).
struct SelectedProviderConfig {
    std::string provider_id;
    std::string provider;  // display name
    std::string api_url;
    std::string api_key;
    std::string model;
};

// How the native side reads a boolean setting: on only when the trimmed value is "true",
// ignoring ASCII case. A missing row counts as `missing_means` (true for `history_enabled`
// and `share_usage_statistics`).
bool setting_is_true(const std::optional<std::string>& value, bool missing_means = false);

}  // namespace velmora
