// The bodies of the commands that need no window: the four AI actions with their prompts,
// cancellation, the active provider's metadata, history, settings, and the version check
// (usage analytics: analytics.h). The dispatcher (lib/command_table.h) reads their parameters and
// serialises what they give; records keep their declared member order in JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai.h"
#include "db.h"
#include "shell/app.hpp"
#include "support/http.h"

namespace velmora {

// The active provider as the page shows it; never its URL or key.
struct AiMetadata {
    std::string provider_id;
    std::string provider;
    std::string model;
};

void to_json(nlohmann::ordered_json& json, const AiResult& result);
void to_json(nlohmann::ordered_json& json, const AiMetadata& metadata);
void to_json(nlohmann::ordered_json& json, const LogEntry& entry);

// The stored prompt when it is not blank (as stored, untrimmed), else the built-in one; a
// failed read counts as blank. Rendered with the label and the text.
std::string resolve_prompt(const Database& db, std::string_view prompt_setting,
                           std::string_view builtin_prompt, std::string_view label,
                           std::string_view text);

// The four actions: `done` gets the answer once it arrives (see call_ai, also for `order`).
void improve_text(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
                  std::string text, AiCompletion done);
void translate_text(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
                    std::string text, AiCompletion done);
void rephrase_text(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
                   std::string text, AiCompletion done);
void fix_spelling_text(const Database& db, RequestCancellationState& cancellation,
                       std::uint64_t order, std::string text, AiCompletion done);

// True when a request was in flight and has been signalled.
bool cancel_current_request(RequestCancellationState& cancellation);

[[nodiscard]] std::expected<AiMetadata, std::string> get_ai_metadata(const Database& db);

// History rows carry the provider's display name and model as active at insertion time.
[[nodiscard]] std::expected<void, std::string> insert_log(shell::App& app, std::string request,
                                                          std::string response, std::int64_t tokens,
                                                          std::string time, std::string accion);
// `sortField` by exact name (anything else sorts by created_at); descending unless "asc".
[[nodiscard]] std::expected<std::vector<LogEntry>, std::string> get_logs(
    const Database& db, std::int64_t limit, std::optional<std::string> sort_field,
    std::optional<std::string> sort_direction);
[[nodiscard]] std::expected<void, std::string> delete_log(Database& db, std::int64_t id);
[[nodiscard]] std::expected<void, std::string> clear_logs(Database& db);
[[nodiscard]] std::expected<std::optional<std::string>, std::string> get_setting(const Database& db,
                                                                                 std::string key);
[[nodiscard]] std::expected<void, std::string> update_setting(Database& db, std::string key,
                                                              std::string value);

// The maker's version endpoint, fixed when the program is built.
std::string_view version_endpoint();
// `done` gets the trimmed text of the version endpoint (8 s limit for the whole exchange).
void get_latest_version(TextCompletion done);
// The same against another address; what the command does with version_endpoint().
void fetch_latest_version(std::string_view endpoint, TextCompletion done);

}  // namespace velmora
