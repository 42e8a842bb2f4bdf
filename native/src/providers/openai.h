// The chat-completions wire format, spoken by OpenAI, Grok, DeepSeek and LM Studio.
#pragma once

#include "providers/provider.h"

namespace velmora {

class OpenAiProvider final : public AiProvider {
  public:
    std::string build_url(const SelectedProviderConfig& config) const override;
    nlohmann::json build_body(std::string_view prompt,
                              const SelectedProviderConfig& config) const override;
    // Always the API key, also when it is empty: LM Studio then gets "Bearer " alone.
    std::optional<std::string> auth_header(const SelectedProviderConfig& config) const override;
    std::string parse_text(const nlohmann::json& response) const override;
    TokenUsage parse_tokens(const nlohmann::json& response) const override;
};

}  // namespace velmora
