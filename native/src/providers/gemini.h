// The Gemini generate-content wire format: the model is part of the URL and the API key
// travels in its query, so the URL itself is a secret: api_url without its trailing slashes +
// "/models/" + model + ":generateContent?key=" + key.
#pragma once

#include "providers/provider.h"

namespace velmora {

class GeminiProvider final : public AiProvider {
  public:
    GeminiProvider();
};

}  // namespace velmora
