#include "lib/command_args.h"

#include <fmt/format.h>

#include <limits>

#include "support/json_record.h"

namespace velmora {
namespace {

std::string invalid_args(const CommandCall& call, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason);
}

std::string missing_key(const CommandCall& call, std::string_view key) {
    return invalid_args(call, key,
                        fmt::format("command {} missing required key {}", call.command, key));
}

std::string wrong_type(const CommandCall& call, std::string_view key, const nlohmann::json& value,
                       std::string_view expected) {
    return invalid_args(
        call, key,
        fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

// The argument under `key`; null when absent (the reader treats both alike where allowed).
const nlohmann::json* find(const CommandCall& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    const auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

bool absent(const nlohmann::json* value) { return !value || value->is_null(); }

[[nodiscard]] std::expected<std::string, std::string> read_string(const CommandCall& call,
                                                                  std::string_view key,
                                                                  const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(wrong_type(call, key, value, "a string"));
    return value.get<std::string>();
}

}  // namespace

std::expected<std::string, std::string> read_param(const CommandCall& call, param::Text p) {
    const auto* value = find(call, p.key);
    if (!value) return std::unexpected(missing_key(call, p.key));
    return read_string(call, p.key, *value);
}

std::expected<std::optional<std::string>, std::string> read_param(const CommandCall& call,
                                                                  param::OptionalText p) {
    const auto* value = find(call, p.key);
    if (absent(value)) return std::optional<std::string>();
    return read_string(call, p.key, *value);
}

std::expected<std::int64_t, std::string> read_param(const CommandCall& call, param::Integer p) {
    const auto* value = find(call, p.key);
    if (!value) return std::unexpected(missing_key(call, p.key));
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    return std::unexpected(wrong_type(call, p.key, *value, "i64"));
}

std::expected<bool, std::string> read_param(const CommandCall& call, param::Boolean p) {
    const auto* value = find(call, p.key);
    if (!value) return std::unexpected(missing_key(call, p.key));
    if (!value->is_boolean()) return std::unexpected(wrong_type(call, p.key, *value, "a boolean"));
    return value->get<bool>();
}

std::expected<std::optional<double>, std::string> read_param(const CommandCall& call,
                                                             param::OptionalNumber p) {
    const auto* value = find(call, p.key);
    if (absent(value)) return std::optional<double>();
    if (!value->is_number()) return std::unexpected(wrong_type(call, p.key, *value, "f64"));
    return value->get<double>();
}

std::expected<nlohmann::json, std::string> read_param(const CommandCall& call,
                                                      param::OptionalJson p) {
    const auto* value = find(call, p.key);
    return value ? *value : nlohmann::json(nullptr);
}

std::expected<nlohmann::json, std::string> read_param(const CommandCall& call, param::Json p) {
    const auto* value = find(call, p.key);
    if (absent(value)) return std::unexpected(missing_key(call, p.key));
    return *value;
}

std::expected<std::reference_wrapper<shell::App>, std::string> read_param(const CommandCall& call,
                                                                          param::App) {
    return std::ref(call.app);
}

std::expected<std::uint64_t, std::string> read_param(const CommandCall& call, param::Arrival) {
    return call.arrival;
}

std::string invalid_args_message(const CommandCall& call, std::string_view key,
                                 std::string_view reason) {
    return invalid_args(call, key, reason);
}

std::string missing_state_message(std::string_view command, std::string_view name) {
    return fmt::format("state not managed for field `{}` on command `{}`", name, command);
}

nlohmann::ordered_json to_reply_value(std::optional<std::string> value) {
    if (!value) return nullptr;
    return std::move(*value);
}

}  // namespace velmora
