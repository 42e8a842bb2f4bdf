#include "bridge_protocol.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace shell::bridge {
namespace {

using nlohmann::json;

std::string script_value(const nlohmann::ordered_json& value) {
    // ASCII-only output: safe to place in a script whatever the text holds.
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Parses JSON text and notes a member name given twice in one object, which nlohmann would
// otherwise resolve silently by keeping the last value.
struct StrictParse {
    json value;
    bool duplicate_member = false;
    std::string duplicate_name;
};

std::optional<StrictParse> parse_strict(std::string_view text) {
    StrictParse result;
    std::vector<std::set<std::string>> open_objects;
    auto callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second &&
                    !result.duplicate_member) {
                    result.duplicate_member = true;
                    result.duplicate_name = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        return true;
    };
    result.value = json::parse(text, callback, false);
    if (result.value.is_discarded()) return std::nullopt;
    return result;
}

std::optional<std::int64_t> message_id(const json& message) {
    auto found = message.find("id");
    if (found == message.end() || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned()) {
        auto id = found->get<std::uint64_t>();
        if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(id);
    }
    auto id = found->get<std::int64_t>();
    if (id <= 0) return std::nullopt;
    return id;
}

}  // namespace

std::expected<Message, Rejection> parse_message(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed) return std::unexpected(Rejection{std::nullopt, "The message is not JSON."});
    const json& message = parsed->value;
    if (!message.is_object()) {
        return std::unexpected(Rejection{std::nullopt, "The message is not a JSON object."});
    }
    auto id = message_id(message);
    if (!id) {
        return std::unexpected(
            Rejection{std::nullopt, "The message has no positive integer \"id\"."});
    }
    if (parsed->duplicate_member) {
        return std::unexpected(Rejection{
            id, "The message gives the member \"" + parsed->duplicate_name + "\" twice."});
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return std::unexpected(Rejection{id, "The message has no command name \"cmd\"."});
    }
    json args = json::object();
    if (auto found = message.find("args"); found != message.end() && !found->is_null()) {
        if (!found->is_object()) {
            return std::unexpected(Rejection{
                id, "The arguments of " + cmd->get<std::string>() + " are not a JSON object."});
        }
        args = *found;
    }
    return Message{*id, Invocation{cmd->get<std::string>(), std::move(args)}};
}

std::string reply_script(std::int64_t id, const CommandOutcome& outcome) {
    const nlohmann::ordered_json& value = outcome.ok || outcome.value.is_string()
                                              ? outcome.value
                                              : nlohmann::ordered_json(outcome.value.dump());
    return "window.__velmora&&window.__velmora.reply(" + std::to_string(id) +
           (outcome.ok ? ",true," : ",false,") + script_value(value) + ");";
}

std::expected<std::string, std::string> event_script(std::string_view name,
                                                     std::string_view payload_json) {
    auto payload = nlohmann::ordered_json::parse(payload_json, nullptr, false);
    if (payload.is_discarded()) {
        return std::unexpected("The payload of event " + std::string(name) + " is not JSON.");
    }
    return "window.__velmora&&window.__velmora.event(" +
           script_value(nlohmann::ordered_json(std::string(name))) + "," + script_value(payload) +
           ");";
}

std::string origin_of(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    std::string_view scheme = uri.substr(0, scheme_end);
    std::string_view rest = uri.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) return {};
    std::string origin = std::string(scheme) + "://" + std::string(authority);
    std::ranges::transform(origin, origin.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return origin;
}

bool is_page_origin(std::string_view uri, std::string_view page_origin) {
    return !page_origin.empty() && origin_of(uri) == page_origin;
}

}  // namespace shell::bridge
