// The chat-completions wire format, spoken by OpenAI, Grok, DeepSeek and LM Studio. It always
// authenticates with the API key, also when it is empty: LM Studio then gets "Bearer " alone.
#pragma once

#include "providers/provider.h"

namespace velmora {

class OpenAiProvider final : public AiProvider {
  public:
    OpenAiProvider();
};

}  // namespace velmora
