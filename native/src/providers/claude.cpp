#include "providers/claude.h"

namespace velmora {

using namespace provider_format;

namespace {

constexpr int kMaxTokens = 1024;
constexpr const char* kApiVersion = "2023-06-01";

std::string build_url(const SelectedProviderConfig& config) { return config.api_url; }

nlohmann::json build_body(std::string_view prompt, const SelectedProviderConfig& config) {
    return {
        {"max_tokens", kMaxTokens}, {"messages", user_messages(prompt)}, {"model", config.model}};
}

std::vector<HttpHeader> extra_headers(const SelectedProviderConfig& config) {
    return {{"x-api-key", config.api_key}, {"anthropic-version", kApiVersion}};
}

std::string parse_text(const nlohmann::json& response) {
    const auto* content = member(&response, "content");
    if (content && content->is_array()) return join_text_parts(*content);
    return std::string(kNoResponseText);
}

TokenUsage parse_tokens(const nlohmann::json& response) {
    const auto* usage = member(&response, "usage");
    if (!usage) return {};
    TokenUsage tokens{token_count(*usage, "input_tokens"), token_count(*usage, "output_tokens"), 0};
    tokens.total_tokens = tokens.prompt_tokens + tokens.response_tokens;  // wraps modulo 2^32
    return tokens;
}

constexpr WireFormat messages{.build_url = build_url,
                              .build_body = build_body,
                              .auth_header = no_bearer_token,
                              .extra_headers = extra_headers,
                              .parse_text = parse_text,
                              .parse_tokens = parse_tokens};

}  // namespace

ClaudeProvider::ClaudeProvider() : AiProvider(messages) {}

}  // namespace velmora
