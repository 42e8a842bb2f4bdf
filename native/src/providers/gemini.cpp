#include "providers/gemini.h"

namespace velmora {

using namespace provider_format;

std::string GeminiProvider::build_url(const SelectedProviderConfig& config) const {
    std::string_view base = config.api_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string url(base);
    url += "/models/";
    url += config.model;
    url += ":generateContent?key=";
    url += config.api_key;
    return url;
}

nlohmann::json GeminiProvider::build_body(std::string_view prompt,
                                          const SelectedProviderConfig&) const {
    return {{"contents",
             nlohmann::json::array({{{"parts", nlohmann::json::array({{{"text", prompt}}})}}})}};
}

std::optional<std::string> GeminiProvider::auth_header(const SelectedProviderConfig&) const {
    return std::nullopt;
}

std::string GeminiProvider::parse_text(const nlohmann::json& response) const {
    const auto* candidate = element(member(&response, "candidates"), 0);
    const auto* first_part = element(member(member(candidate, "content"), "parts"), 0);
    return trimmed_string_or_no_response(member(first_part, "text"));
}

TokenUsage GeminiProvider::parse_tokens(const nlohmann::json& response) const {
    const auto* usage = member(&response, "usageMetadata");
    if (!usage) return {};
    return {token_count(*usage, "promptTokenCount"), token_count(*usage, "candidatesTokenCount"),
            token_count(*usage, "totalTokenCount")};
}

}  // namespace velmora
