// The provider interface: one adapter per wire format turns the active provider's
// configuration and a finished prompt into a request, and a successful response into the answer
// text and its token counts. Adapters hold no state and are safe to use from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "support/http.h"

namespace velmora {

// The answer text given when a response holds no usable text; it is an answer, not an error.
inline constexpr std::string_view kNoResponseText = "No response from AI";

struct TokenUsage {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t response_tokens = 0;
    std::uint32_t total_tokens = 0;
};

namespace provider_format {
// The shared default of `extra_headers`: none.
std::vector<HttpHeader> no_extra_headers(const SelectedProviderConfig& config);
}  // namespace provider_format

// One wire format's operations, in the interface's order. A format is a table of plain functions,
// so that each adapter names its table instead of declaring the interface again.
struct WireFormat {
    std::string (*build_url)(const SelectedProviderConfig& config);
    nlohmann::json (*build_body)(std::string_view prompt, const SelectedProviderConfig& config);
    // The bearer token, when the format authenticates with one.
    std::optional<std::string> (*auth_header)(const SelectedProviderConfig& config);
    std::vector<HttpHeader> (*extra_headers)(const SelectedProviderConfig& config) =
        provider_format::no_extra_headers;
    std::string (*parse_text)(const nlohmann::json& response);
    TokenUsage (*parse_tokens)(const nlohmann::json& response);
};

// The adapter's interface. Each adapter hands its format's table to this base; the operations
// only forward to it.
class AiProvider {
  public:
    virtual ~AiProvider() = default;

    std::string build_url(const SelectedProviderConfig& config) const {
        return format_.build_url(config);
    }
    nlohmann::json build_body(std::string_view prompt, const SelectedProviderConfig& config) const {
        return format_.build_body(prompt, config);
    }
    std::optional<std::string> auth_header(const SelectedProviderConfig& config) const {
        return format_.auth_header(config);
    }
    std::vector<HttpHeader> extra_headers(const SelectedProviderConfig& config) const {
        return format_.extra_headers(config);
    }
    std::string parse_text(const nlohmann::json& response) const {
        return format_.parse_text(response);
    }
    TokenUsage parse_tokens(const nlohmann::json& response) const {
        return format_.parse_tokens(response);
    }

  protected:
    explicit AiProvider(const WireFormat& format) : format_(format) {}

  private:
    const WireFormat& format_;
};

// Helpers the formats share.
namespace provider_format {

// The `auth_header` of the formats whose key travels elsewhere: none.
std::optional<std::string> no_bearer_token(const SelectedProviderConfig& config);

// The single user message of the chat-style bodies: [{"content": prompt, "role": "user"}].
nlohmann::json user_messages(std::string_view prompt);

// The strings under `text` of the array's object elements, joined by line feeds and trimmed;
// "No response from AI" when that leaves nothing.
std::string join_text_parts(const nlohmann::json& parts);

// A JSON string trimmed, or "No response from AI" for anything else (including nothing).
std::string trimmed_string_or_no_response(const nlohmann::json* value);

// The member `key` of `object` when `object` is a JSON object holding it; null otherwise.
const nlohmann::json* member(const nlohmann::json* object, const char* key);
// Element `index` of `array` when `array` is a JSON array long enough; null otherwise.
const nlohmann::json* element(const nlohmann::json* array, std::size_t index);

// A usage member counts when it is written as a non-negative JSON integer, taken modulo 2^32;
// anything else counts 0.
std::uint32_t token_count(const nlohmann::json& usage, const char* key);

}  // namespace provider_format
}  // namespace velmora
