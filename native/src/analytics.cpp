#include "analytics.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "db.h"
#include "lib/command_args.h"
#include "support/base64.h"
#include "support/http.h"
#include "support/json_record.h"
#include "support/process.h"
#include "support/text.h"
#include "support/utf8.h"

namespace velmora {
namespace {

constexpr auto kMixpanelTimeout = std::chrono::seconds(5);
// Mixpanel's reply is "1" or a small JSON object with a status and an error text.
constexpr std::size_t kMixpanelReplyMaxBytes = 64 * 1024;
constexpr std::string_view kAiActionPrefix = "ai_action_";

std::int64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : seconds;
}

void insert_if_missing(nlohmann::json& properties, const char* key, nlohmann::json value) {
    if (!properties.contains(key)) properties[key] = std::move(value);
}

// Mixpanel answers "1" in plain mode and {"status": 1, ...} in verbose mode.
bool is_accepted_reply(std::string_view reply) {
    if (reply == "1") return true;
    const auto parsed = parse_json_document(reply);
    if (!parsed || !parsed->is_object()) return false;
    const auto status = parsed->find("status");
    return status != parsed->end() && status->is_number_integer() && *status == 1;
}

// ioreg prints the value as: "IOPlatformUUID" = "XXXXXXXX-...". Splitting the line at every
// double quote, the value is the fourth piece.
std::optional<std::string_view> fourth_quoted_piece(std::string_view line) {
    std::size_t start = 0;
    for (int quote = 0; quote < 3; ++quote) {
        start = line.find('"', start);
        if (start == std::string_view::npos) return std::nullopt;
        ++start;
    }
    const auto end = line.find('"', start);
    return line.substr(start, end == std::string_view::npos ? end : end - start);
}

std::string to_ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace

std::string normalize_setting_value(const std::optional<std::string>& value) {
    return value ? std::string(trim_white_space(*value)) : std::string();
}

std::expected<bool, std::string> should_share_usage_statistics(const Database& db) {
    const auto value = db.get_setting("share_usage_statistics");
    if (!value) return std::unexpected(value.error());
    return setting_is_true(*value, /*missing_means=*/true);
}

std::expected<std::optional<MixpanelConfig>, std::string> load_mixpanel_config(const Database& db) {
    const auto key = db.get_setting("analytic_key");
    if (!key) return std::unexpected(key.error());
    const auto url = db.get_setting("analytic_url");
    if (!url) return std::unexpected(url.error());
    MixpanelConfig config{normalize_setting_value(*key), normalize_setting_value(*url)};
    if (config.project_token.empty() || config.endpoint_url.empty()) {
        return std::optional<MixpanelConfig>();
    }
    if (!config.endpoint_url.starts_with("http://") &&
        !config.endpoint_url.starts_with("https://")) {
        return std::unexpected("Invalid analytic_url setting: only http(s) URLs are allowed.");
    }
    return config;
}

void insert_string_property_if_missing(nlohmann::json& properties, std::string_view key,
                                       std::string_view value) {
    if (trim_white_space(value).empty() || properties.contains(key)) return;
    properties[std::string(key)] = value;
}

std::expected<void, std::string> enrich_event_properties(const Database& db,
                                                         std::string_view event_name,
                                                         nlohmann::json& properties) {
    for (const char* key : {"language", "theme"}) {
        const auto value = db.get_setting(key);
        if (!value) return std::unexpected(value.error());
        insert_string_property_if_missing(properties, key, normalize_setting_value(*value));
    }
    if (event_name.starts_with(kAiActionPrefix)) {
        const auto config = db.get_selected_provider_config();
        if (!config) return std::unexpected(config.error());
        insert_string_property_if_missing(properties, "ai_provider", config->provider_id);
        insert_string_property_if_missing(properties, "ai_model", config->model);
    }
    return {};
}

std::expected<std::string, std::string> get_macos_device_id() {
    const std::string args[] = {"-rd1", "-c", "IOPlatformExpertDevice"};
    const auto outcome = run_child("ioreg", args, ChildStreams::capture_output);
    if (!outcome) return std::unexpected(outcome.error());
    if (!outcome->succeeded()) return std::unexpected("ioreg failed");

    const std::string output = decode_utf8_lossy(outcome->output);
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.find("IOPlatformUUID") == std::string_view::npos) continue;
        const auto piece = fourth_quoted_piece(line);
        if (!piece) continue;
        const auto uuid = trim_white_space(*piece);
        if (!uuid.empty()) return to_ascii_upper(uuid);
    }
    return std::unexpected("no IOPlatformUUID in the ioreg output");
}

std::string analytics_device_id() {
    auto id = get_macos_device_id();
    return id ? std::move(*id) : std::string(kUnknownDeviceId);
}

std::string encode_event_payload(std::string_view event_name, const nlohmann::json& properties) {
    const nlohmann::json payload = {{"event", event_name}, {"properties", properties}};
    return base64_encode(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void send_mixpanel_event(const MixpanelConfig& config, std::string_view encoded_payload,
                         AnalyticsCompletion done) {
    const auto url = append_query(config.endpoint_url, {{"ip", "1"}, {"verbose", "1"}});
    if (!url) return done(std::unexpected("Failed to send Mixpanel event: " + url.error()));

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = form_urlencode("data", encoded_payload);
    request.timeout = kMixpanelTimeout;
    request.max_body_bytes = kMixpanelReplyMaxBytes;
    start_fetch_text(
        std::move(request),
        {.no_client = "Failed to build Mixpanel client: ",
         .no_response = "Failed to send Mixpanel event: ",
         .bad_status = "Mixpanel returned status ",
         .unreadable = "Failed to read Mixpanel response: "},
        [done = std::move(done)](std::expected<std::string, std::string> text) mutable {
            if (!text) return done(std::unexpected(std::move(text.error())));
            const auto reply = trim_white_space(*text);
            if (!is_accepted_reply(reply)) {
                return done(
                    std::unexpected(fmt::format("Mixpanel rejected event payload: {}", reply)));
            }
            done({});
        });
}

void track_event(const Database& db, std::string_view event_name, nlohmann::json properties,
                 AnalyticsCompletion done) {
    const auto share = should_share_usage_statistics(db);
    if (!share) return done(std::unexpected(share.error()));
    if (!*share) return done({});
    const auto config = load_mixpanel_config(db);
    if (!config) return done(std::unexpected(config.error()));
    if (!*config) return done({});

    if (!properties.is_object()) properties = nlohmann::json::object();
    const std::string device_id = analytics_device_id();
    if (auto enriched = enrich_event_properties(db, event_name, properties); !enriched) {
        return done(std::move(enriched));
    }
    properties["token"] = (*config)->project_token;
    insert_if_missing(properties, "distinct_id", device_id);
    insert_if_missing(properties, "device_id", device_id);
    insert_if_missing(properties, "app_version", kAppVersion);
    insert_if_missing(properties, "$os", "macos");
    insert_if_missing(properties, "time", unix_seconds_now());
    send_mixpanel_event(**config, encode_event_payload(event_name, properties), std::move(done));
}

void track_analytics_event(shell::App& app, std::string event_name, nlohmann::json properties,
                           std::move_only_function<void()> done) {
    const std::string name(trim_white_space(event_name));
    if (name.empty()) return done();
    auto report = [name, done = std::move(done)](std::expected<void, std::string> tracked) mutable {
        if (!tracked) {
            std::fputs(
                fmt::format("Failed to track analytics event '{}': {}\n", name, tracked.error())
                    .c_str(),
                stderr);
        }
        done();
    };
    const auto db = app.state<Database>();
    if (!db) return report(std::unexpected(missing_state_message("track_analytics_event", "db")));
    track_event(*db, name, std::move(properties), std::move(report));
}

}  // namespace velmora
