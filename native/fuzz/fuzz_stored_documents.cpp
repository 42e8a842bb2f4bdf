// The stored documents the native side reads: the `shortcuts` document (its `showApp` binding,
// and the document rewritten around a new binding) and a provider configuration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/drop_result.h"
#include "config.h"
#include "shortcut.h"
#include "support/json_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto binding = velmora::read_show_app_from_document(text)) {
        velmora::drop_result(velmora::resolve_binding(*binding),
                             "a fuzzer looks for faults, not at answers");
    }
    velmora::drop_result(velmora::parse_stored_provider_config(text),
                         "a fuzzer looks for faults, not at answers");
    // What a rewrite of the document does with it: read, change one member, write.
    if (auto document = velmora::parse_json_document(text); document && document->is_object()) {
        (*document)["showApp"] = nlohmann::json{{"code", "KeyK"}, {"modifiers", {"Meta"}}};
        const std::string written =
            document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        velmora::drop_result(velmora::parse_json_document(written),
                             "a fuzzer looks for faults, not at answers");
    }
    return 0;
}
