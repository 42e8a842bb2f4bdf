// A provider's answer body as each wire format reads it, and the error text of a failed answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai.h"
#include "providers/provider.h"
#include "support/json_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)velmora::extract_provider_error_message(body);
    auto parsed = velmora::parse_json_document(body);
    if (!parsed) return 0;
    for (const auto* id : {"openai", "claude", "gemini"}) {
        const auto provider = velmora::get_provider(id);
        (void)provider->parse_text(*parsed);
        (void)provider->parse_tokens(*parsed);
    }
    return 0;
}
