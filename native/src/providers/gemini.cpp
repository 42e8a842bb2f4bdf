#include "providers/gemini.h"

namespace velmora {

using namespace provider_format;

namespace {

std::string build_url(const SelectedProviderConfig& config) {
    std::string_view base = config.api_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string url(base);
    url += "/models/";
    url += config.model;
    url += ":generateContent?key=";
    url += config.api_key;
    return url;
}

nlohmann::json build_body(std::string_view prompt, const SelectedProviderConfig&) {
    return {{"contents",
             nlohmann::json::array({{{"parts", nlohmann::json::array({{{"text", prompt}}})}}})}};
}

std::string parse_text(const nlohmann::json& response) {
    const auto* candidate = element(member(&response, "candidates"), 0);
    const auto* first_part = element(member(member(candidate, "content"), "parts"), 0);
    return trimmed_string_or_no_response(member(first_part, "text"));
}

TokenUsage parse_tokens(const nlohmann::json& response) {
    const auto* usage = member(&response, "usageMetadata");
    if (!usage) return {};
    return {token_count(*usage, "promptTokenCount"), token_count(*usage, "candidatesTokenCount"),
            token_count(*usage, "totalTokenCount")};
}

constexpr WireFormat generate_content{.build_url = build_url,
                                      .build_body = build_body,
                                      .auth_header = no_bearer_token,
                                      .parse_text = parse_text,
                                      .parse_tokens = parse_tokens};

}  // namespace

GeminiProvider::GeminiProvider() : AiProvider(generate_content) {}

}  // namespace velmora
