#include "commands.h"

#include <fmt/format.h>

#include <chrono>

#include "config.h"
#include "lib/command_args.h"
#include "prompts.h"
#include "support/http.h"
#include "support/text.h"

#ifndef VELMORA_VERSION_ENDPOINT
#error "VELMORA_VERSION_ENDPOINT must name the version endpoint (set by the build)"
#endif

namespace velmora {
namespace {

// One of the four actions (its command is named in the command table): its id, its prompt
// setting and the label its text gets.
struct Action {
    std::string_view id;
    std::string_view prompt_setting;
    std::string_view label;
};

constexpr Action kImprove{"improve", "prompt_improve", "Text to improve"};
constexpr Action kTranslate{"translate", "prompt_translate", "Text to translate"};
constexpr Action kRephrase{"rephrase", "prompt_rephrase", "Text to rephrase"};
constexpr Action kFixSpelling{"fix_spelling", "prompt_fix_spelling", "Text to check"};

constexpr auto kVersionTimeout = std::chrono::seconds(8);
// The answer is a version text such as 1.0.1; anything much longer is no version.
constexpr std::size_t kVersionMaxBytes = 4 * 1024;

void run_action(const Action& action, const Database& db, RequestCancellationState& cancellation,
                std::uint64_t order, std::string_view text, AiCompletion done) {
    // The built-in prompts are the seeded texts of the settings vocabulary, one copy for both.
    const auto builtin_prompt = default_prompt(action.id).value_or("");
    const auto prompt =
        resolve_prompt(db, action.prompt_setting, builtin_prompt, action.label, text);
    call_ai(db, cancellation, order, prompt, std::move(done));
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const AiResult& result) {
    json = {{"text", result.text},
            {"total_tokens", result.total_tokens},
            {"prompt_tokens", result.prompt_tokens},
            {"response_tokens", result.response_tokens}};
}

void to_json(nlohmann::ordered_json& json, const AiMetadata& metadata) {
    json = {{"provider_id", metadata.provider_id},
            {"provider", metadata.provider},
            {"model", metadata.model}};
}

void to_json(nlohmann::ordered_json& json, const LogEntry& entry) {
    json = {{"id", entry.id},
            {"created_at", entry.created_at},
            {"ai_provider", entry.ai_provider},
            {"model", entry.model},
            {"request", entry.request},
            {"response", entry.response},
            {"tokens", entry.tokens},
            {"time", entry.time},
            {"accion", entry.accion}};
}

std::string resolve_prompt(const Database& db, std::string_view prompt_setting,
                           std::string_view builtin_prompt, std::string_view label,
                           std::string_view text) {
    const auto stored = db.get_setting(prompt_setting);
    const bool usable = stored && *stored && !trim_white_space(**stored).empty();
    return render_prompt(usable ? std::string_view(**stored) : builtin_prompt, label, text);
}

void improve_text(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
                  std::string text, AiCompletion done) {
    run_action(kImprove, db, cancellation, order, text, std::move(done));
}

void translate_text(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
                    std::string text, AiCompletion done) {
    run_action(kTranslate, db, cancellation, order, text, std::move(done));
}

void rephrase_text(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
                   std::string text, AiCompletion done) {
    run_action(kRephrase, db, cancellation, order, text, std::move(done));
}

void fix_spelling_text(const Database& db, RequestCancellationState& cancellation,
                       std::uint64_t order, std::string text, AiCompletion done) {
    run_action(kFixSpelling, db, cancellation, order, text, std::move(done));
}

bool cancel_current_request(RequestCancellationState& cancellation) {
    return cancellation.cancel_current();
}

std::expected<AiMetadata, std::string> get_ai_metadata(const Database& db) {
    auto config = db.get_selected_provider_config();
    if (!config) return std::unexpected(config.error());
    return AiMetadata{std::move(config->provider_id), std::move(config->provider),
                      std::move(config->model)};
}

std::expected<void, std::string> insert_log(shell::App& app, std::string request,
                                            std::string response, std::int64_t tokens,
                                            std::string time, std::string accion) {
    const auto db = app.state<Database>();
    if (!db) return std::unexpected(missing_state_message("insert_log", "db"));
    const auto config = db->get_selected_provider_config();
    if (!config) return std::unexpected(config.error());
    return db->insert_log(config->provider, config->model, request, response, tokens, time, accion);
}

std::expected<std::vector<LogEntry>, std::string> get_logs(
    const Database& db, std::int64_t limit, std::optional<std::string> sort_field,
    std::optional<std::string> sort_direction) {
    const LogSortField field =
        sort_field ? log_sort_field_from_name(*sort_field).value_or(LogSortField::created_at)
                   : LogSortField::created_at;
    const bool descending = sort_direction != "asc";
    return db.get_logs(limit, field, descending);
}

std::expected<void, std::string> delete_log(Database& db, std::int64_t id) {
    return db.delete_log(id);
}

std::expected<void, std::string> clear_logs(Database& db) { return db.clear_logs(); }

std::expected<std::optional<std::string>, std::string> get_setting(const Database& db,
                                                                   std::string key) {
    return db.get_setting(key);
}

std::expected<void, std::string> update_setting(Database& db, std::string key, std::string value) {
    return db.update_setting(key, value);
}

std::string_view version_endpoint() { return VELMORA_VERSION_ENDPOINT; }

void get_latest_version(TextCompletion done) {
    fetch_latest_version(version_endpoint(), std::move(done));
}

void fetch_latest_version(std::string_view endpoint, TextCompletion done) {
    HttpRequest request;
    request.url = std::string(endpoint);
    request.timeout = kVersionTimeout;
    request.max_body_bytes = kVersionMaxBytes;
    start_fetch_text(
        std::move(request),
        {.no_client = "Failed to build HTTP client: ",
         .no_response = "Failed to fetch latest version: ",
         .bad_status = "Version endpoint returned status ",
         .unreadable = "Failed to read version response: "},
        [done = std::move(done)](std::expected<std::string, std::string> text) mutable {
            if (!text) return done(std::unexpected(std::move(text.error())));
            const auto version = trim_white_space(*text);
            if (version.empty()) {
                return done(std::unexpected("Version endpoint returned an empty response"));
            }
            done(std::string(version));
        });
}

}  // namespace velmora
