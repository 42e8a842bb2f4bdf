// The Gemini generate-content wire format: the model is part of the URL and the API key
// travels in its query, so the URL itself is a secret.
#pragma once

#include "providers/provider.h"

namespace velmora {

class GeminiProvider final : public AiProvider {
  public:
    // api_url without its trailing slashes + "/models/" + model + ":generateContent?key=" + key.
    std::string build_url(const SelectedProviderConfig& config) const override;
    nlohmann::json build_body(std::string_view prompt,
                              const SelectedProviderConfig& config) const override;
    std::optional<std::string> auth_header(const SelectedProviderConfig& config) const override;
    std::string parse_text(const nlohmann::json& response) const override;
    TokenUsage parse_tokens(const nlohmann::json& response) const override;
};

}  // namespace velmora
