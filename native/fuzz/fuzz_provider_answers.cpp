// A provider's answer body as each wire format reads it, and the error text of a failed answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai.h"
#include "base/drop_result.h"
#include "providers/provider.h"
#include "support/json_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    velmora::drop_result(velmora::extract_provider_error_message(body),
                         "a fuzzer looks for faults, not at answers");
    auto parsed = velmora::parse_json_document(body);
    if (!parsed) return 0;
    for (const auto* id : {"openai", "claude", "gemini"}) {
        const auto provider = velmora::get_provider(id);
        velmora::drop_result(provider->parse_text(*parsed),
                             "a fuzzer looks for faults, not at answers");
        velmora::drop_result(provider->parse_tokens(*parsed),
                             "a fuzzer looks for faults, not at answers");
    }
    return 0;
}
