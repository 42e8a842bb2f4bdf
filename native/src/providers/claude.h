// The Claude messages wire format: the key travels in "x-api-key", not as a bearer token.
#pragma once

#include "providers/provider.h"

namespace velmora {

class ClaudeProvider final : public AiProvider {
  public:
    ClaudeProvider();
};

}  // namespace velmora
