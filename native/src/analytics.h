// Usage analytics: whether an event may leave the program (the user's sharing switch and the
// configured project token and endpoint), the properties the native side adds, the device id,
// and the wire form of one event posted to Mixpanel's tracking endpoint.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace velmora {

class Database;

inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::string_view kUnknownDeviceId = "unknown-macos-device";

struct MixpanelConfig {
    std::string project_token;  // setting `analytic_key`, trimmed
    std::string endpoint_url;   // setting `analytic_url`, trimmed, http(s) only
};

// The text trimmed; an absent value gives the empty text.
std::string normalize_setting_value(const std::optional<std::string>& value);

// `share_usage_statistics` reads as on (a missing row counts as on).
[[nodiscard]] std::expected<bool, std::string> should_share_usage_statistics(const Database& db);

// None when the token or the URL is blank (nothing is then sent); "Invalid analytic_url
// setting: only http(s) URLs are allowed." for a URL of another scheme.
[[nodiscard]] std::expected<std::optional<MixpanelConfig>, std::string> load_mixpanel_config(
    const Database& db);

// Adds `key` with `value` (untrimmed) when the key is not present and the value is not blank.
void insert_string_property_if_missing(nlohmann::json& properties, std::string_view key,
                                       std::string_view value);

// Adds `language` and `theme`, and for "ai_action_" events the active provider's id and model.
[[nodiscard]] std::expected<void, std::string> enrich_event_properties(const Database& db,
                                                                       std::string_view event_name,
                                                                       nlohmann::json& properties);

// The hardware UUID in upper case, read through `ioreg` on PATH.
[[nodiscard]] std::expected<std::string, std::string> get_macos_device_id();
// get_macos_device_id, or "unknown-macos-device" when it fails.
std::string analytics_device_id();

// The Base64 text of the compact JSON payload {event, properties} of one event.
std::string encode_event_payload(std::string_view event_name, const nlohmann::json& properties);

// Runs on the HTTP loop's thread, or at once on the caller's when nothing is sent.
using AnalyticsCompletion = std::move_only_function<void(std::expected<void, std::string>)>;

// Posts one encoded payload (5 s limit for the whole exchange); `done` learns whether it was
// accepted.
void send_mixpanel_event(const MixpanelConfig& config, std::string_view encoded_payload,
                         AnalyticsCompletion done);

// The checks, the property building and the sending of one event whose name is already
// trimmed and not empty. Success also when nothing is sent because of the user's choice or a
// missing configuration.
void track_event(const Database& db, std::string_view event_name, nlohmann::json properties,
                 AnalyticsCompletion done);

// The command: sends one usage event unless the user opted out, then calls `done`. Never fails
// towards the page: a failure is one line on standard error.
void track_analytics_event(shell::App& app, std::string event_name, nlohmann::json properties,
                           std::move_only_function<void()> done);

}  // namespace velmora
