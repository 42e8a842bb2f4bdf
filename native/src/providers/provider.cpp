#include "providers/provider.h"

#include "support/text.h"

namespace velmora {

namespace provider_format {

std::vector<HttpHeader> no_extra_headers(const SelectedProviderConfig&) { return {}; }

std::optional<std::string> no_bearer_token(const SelectedProviderConfig&) { return std::nullopt; }

nlohmann::json user_messages(std::string_view prompt) {
    return nlohmann::json::array({{{"content", prompt}, {"role", "user"}}});
}

std::string join_text_parts(const nlohmann::json& parts) {
    std::string joined;
    bool first = true;
    for (const auto& part : parts) {
        const auto* text = member(&part, "text");
        if (!text || !text->is_string()) continue;
        if (!first) joined += '\n';
        joined += text->get_ref<const std::string&>();
        first = false;
    }
    const auto trimmed = trim_white_space(joined);
    return trimmed.empty() ? std::string(kNoResponseText) : std::string(trimmed);
}

std::string trimmed_string_or_no_response(const nlohmann::json* value) {
    if (!value || !value->is_string()) return std::string(kNoResponseText);
    return std::string(trim_white_space(value->get_ref<const std::string&>()));
}

const nlohmann::json* member(const nlohmann::json* object, const char* key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

const nlohmann::json* element(const nlohmann::json* array, std::size_t index) {
    if (!array || !array->is_array() || index >= array->size()) return nullptr;
    return &(*array)[index];
}

std::uint32_t token_count(const nlohmann::json& usage, const char* key) {
    // The JSON reader keeps non-negative integer literals as unsigned numbers; negative ones,
    // fractions and exponents (12.0 included) and integers beyond 64 bits are other kinds.
    const auto* count = member(&usage, key);
    if (!count || !count->is_number_unsigned()) return 0;
    return static_cast<std::uint32_t>(count->get<std::uint64_t>());
}

}  // namespace provider_format
}  // namespace velmora
