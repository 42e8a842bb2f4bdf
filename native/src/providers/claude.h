// The Claude messages wire format: the key travels in "x-api-key", not as a bearer token.
#pragma once

#include "providers/provider.h"

namespace velmora {

class ClaudeProvider final : public AiProvider {
  public:
    std::string build_url(const SelectedProviderConfig& config) const override;
    nlohmann::json build_body(std::string_view prompt,
                              const SelectedProviderConfig& config) const override;
    std::optional<std::string> auth_header(const SelectedProviderConfig& config) const override;
    std::vector<HttpHeader> extra_headers(const SelectedProviderConfig& config) const override;
    std::string parse_text(const nlohmann::json& response) const override;
    TokenUsage parse_tokens(const nlohmann::json& response) const override;
};

}  // namespace velmora
