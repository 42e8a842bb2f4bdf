#include "providers/openai.h"

namespace velmora {

using namespace provider_format;

std::string OpenAiProvider::build_url(const SelectedProviderConfig& config) const {
    return config.api_url;
}

nlohmann::json OpenAiProvider::build_body(std::string_view prompt,
                                          const SelectedProviderConfig& config) const {
    return {{"messages", user_messages(prompt)}, {"model", config.model}};
}

std::optional<std::string> OpenAiProvider::auth_header(const SelectedProviderConfig& config) const {
    return config.api_key;
}

std::string OpenAiProvider::parse_text(const nlohmann::json& response) const {
    const auto* first_choice = element(member(&response, "choices"), 0);
    const auto* content = member(member(first_choice, "message"), "content");
    if (content && content->is_array()) return join_text_parts(*content);
    return trimmed_string_or_no_response(content);
}

TokenUsage OpenAiProvider::parse_tokens(const nlohmann::json& response) const {
    const auto* usage = member(&response, "usage");
    if (!usage) return {};
    return {token_count(*usage, "prompt_tokens"), token_count(*usage, "completion_tokens"),
            token_count(*usage, "total_tokens")};
}

}  // namespace velmora
