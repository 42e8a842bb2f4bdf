#include "providers/claude.h"

namespace velmora {

using namespace provider_format;

namespace {
constexpr int kMaxTokens = 1024;
constexpr const char* kApiVersion = "2023-06-01";
}  // namespace

std::string ClaudeProvider::build_url(const SelectedProviderConfig& config) const {
    return config.api_url;
}

nlohmann::json ClaudeProvider::build_body(std::string_view prompt,
                                          const SelectedProviderConfig& config) const {
    return {
        {"max_tokens", kMaxTokens}, {"messages", user_messages(prompt)}, {"model", config.model}};
}

std::optional<std::string> ClaudeProvider::auth_header(const SelectedProviderConfig&) const {
    return std::nullopt;
}

std::vector<HttpHeader> ClaudeProvider::extra_headers(const SelectedProviderConfig& config) const {
    return {{"x-api-key", config.api_key}, {"anthropic-version", kApiVersion}};
}

std::string ClaudeProvider::parse_text(const nlohmann::json& response) const {
    const auto* content = member(&response, "content");
    if (content && content->is_array()) return join_text_parts(*content);
    return std::string(kNoResponseText);
}

TokenUsage ClaudeProvider::parse_tokens(const nlohmann::json& response) const {
    const auto* usage = member(&response, "usage");
    if (!usage) return {};
    TokenUsage tokens{token_count(*usage, "input_tokens"), token_count(*usage, "output_tokens"), 0};
    tokens.total_tokens = tokens.prompt_tokens + tokens.response_tokens;  // wraps modulo 2^32
    return tokens;
}

}  // namespace velmora
