#include "providers/openai.h"

namespace velmora {

using namespace provider_format;

namespace {

std::string build_url(const SelectedProviderConfig& config) { return config.api_url; }

nlohmann::json build_body(std::string_view prompt, const SelectedProviderConfig& config) {
    return {{"messages", user_messages(prompt)}, {"model", config.model}};
}

std::optional<std::string> auth_header(const SelectedProviderConfig& config) {
    return config.api_key;
}

std::string parse_text(const nlohmann::json& response) {
    const auto* first_choice = element(member(&response, "choices"), 0);
    const auto* content = member(member(first_choice, "message"), "content");
    if (content && content->is_array()) return join_text_parts(*content);
    return trimmed_string_or_no_response(content);
}

TokenUsage parse_tokens(const nlohmann::json& response) {
    const auto* usage = member(&response, "usage");
    if (!usage) return {};
    return {token_count(*usage, "prompt_tokens"), token_count(*usage, "completion_tokens"),
            token_count(*usage, "total_tokens")};
}

constexpr WireFormat chat_completions{.build_url = build_url,
                                      .build_body = build_body,
                                      .auth_header = auth_header,
                                      .parse_text = parse_text,
                                      .parse_tokens = parse_tokens};

}  // namespace

OpenAiProvider::OpenAiProvider() : AiProvider(chat_completions) {}

}  // namespace velmora
