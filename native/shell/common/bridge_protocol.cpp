#include "bridge_protocol.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/ascii.h"
#include "base/drop_result.h"
#include "base/json_member_names.h"
#include "base/json_nesting.h"

namespace shell::bridge {
namespace {

using nlohmann::json;

// JSON text is a JavaScript expression, so a value goes into a script as its JSON. Text stays
// UTF-8, bytes that are not replaced by U+FFFD: escaping every other character as \uXXXX would
// make a long text's script several times larger and slower to write and to read in the page.
std::string script_value(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool read_hex4(std::string_view text, std::size_t at, unsigned& unit) {
    if (at + 4 > text.size()) return false;
    unit = 0;
    for (char c : text.substr(at, 4)) {
        unit <<= 4;
        if (c >= '0' && c <= '9') {
            unit |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JSON.stringify writes a lone surrogate as its \u escape, which JSON readers refuse; the page
// reads such a text as holding U+FFFD, so the escape is read as that.
std::string with_lone_surrogates_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        unsigned unit = 0;
        if (c == '"') {
            in_string = !in_string;
        } else if (in_string && c == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
            out.append(text.substr(i, 2));
            ++i;
            continue;
        } else if (in_string && c == '\\' && read_hex4(text, i + 2, unit)) {
            unsigned low = 0;
            const bool paired = is_high_surrogate(unit) && text.substr(i + 6, 2) == "\\u" &&
                                read_hex4(text, i + 8, low) && is_low_surrogate(low);
            if (paired) {
                out.append(text.substr(i, 12));
                i += 11;
            } else {
                out.append(is_high_surrogate(unit) || is_low_surrogate(unit) ? "\\ufffd"
                                                                             : text.substr(i, 6));
                i += 5;
            }
            continue;
        }
        out += c;
    }
    return out;
}

// One reading of the message text that builds no value: whether it is readable and an object,
// how deep it nests, the member names given twice, and the top level's "id" members, which are
// read up to the point where the text stops being readable.
class MessageShape {
  public:
    bool null() { return value(std::nullopt); }
    bool boolean(bool) { return value(std::nullopt); }
    bool number_integer(json::number_integer_t number) {
        return value(number > 0 ? std::optional<std::int64_t>(number) : std::nullopt);
    }
    bool number_unsigned(json::number_unsigned_t number) {
        constexpr auto largest =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return value(number > 0 && number <= largest
                         ? std::optional<std::int64_t>(static_cast<std::int64_t>(number))
                         : std::nullopt);
    }
    bool number_float(json::number_float_t, const std::string&) { return value(std::nullopt); }
    bool string(std::string&) { return value(std::nullopt); }
    bool binary(json::binary_t&) { return value(std::nullopt); }

    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool key(std::string& name) {
        if (nesting_.depth() == 1 && name == "id") reading_id_ = true;
        if (member_names_.note(name) && !repeated_member_) repeated_member_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        number_out_of_range_ = error.id == 406;
        return false;
    }

    bool is_object() const { return top_is_object_; }
    bool too_deep() const { return too_deep_; }
    bool number_out_of_range() const { return number_out_of_range_; }
    const std::vector<std::int64_t>& ids() const { return ids_; }
    const std::optional<std::string>& repeated_member() const { return repeated_member_; }

  private:
    bool open(bool is_object) {
        velmora::drop_result(value(std::nullopt),
                             "a value only ends a pending id; reading goes on");
        if (nesting_.depth() == 0) top_is_object_ = is_object;
        member_names_.enter(is_object);
        if (!nesting_.enter()) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    bool close() {
        member_names_.leave();
        nesting_.leave();
        return true;
    }
    bool value(std::optional<std::int64_t> id) {
        if (reading_id_ && id && std::ranges::find(ids_, *id) == ids_.end()) ids_.push_back(*id);
        reading_id_ = false;
        return true;
    }

    velmora::JsonNesting nesting_;
    bool top_is_object_ = false;
    bool reading_id_ = false;
    bool too_deep_ = false;
    bool number_out_of_range_ = false;
    std::vector<std::int64_t> ids_;
    velmora::JsonMemberNames member_names_;
    std::optional<std::string> repeated_member_;
};

std::string unreadable_reason(const MessageShape& shape) {
    if (shape.too_deep()) {
        return "The message nests deeper than " + std::to_string(velmora::max_json_depth) +
               " levels.";
    }
    if (shape.number_out_of_range()) return "The message holds a number too large to read.";
    return "The message is not JSON.";
}

}  // namespace

std::expected<Message, Rejection> parse_message(std::string_view raw) {
    const std::string text = with_lone_surrogates_replaced(raw);
    MessageShape shape;
    const bool readable = json::sax_parse(text, &shape);
    if (readable && !shape.is_object()) {
        return std::unexpected(Rejection{{}, "The message is not a JSON object."});
    }
    if (!readable) return std::unexpected(Rejection{shape.ids(), unreadable_reason(shape)});
    const std::vector<std::int64_t>& ids = shape.ids();
    if (ids.empty()) {
        return std::unexpected(Rejection{{}, "The message has no positive integer \"id\"."});
    }
    if (const auto& repeated = shape.repeated_member()) {
        return std::unexpected(
            Rejection{ids, "The message gives the member \"" + *repeated + "\" twice."});
    }
    // Readable and bounded: building the value cannot fail or recurse too deep.
    json message = json::parse(text, nullptr, false);
    const std::vector<std::int64_t> id{ids.front()};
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
        args = std::move(*found);
    }
    return Message{ids.front(), Invocation{cmd->get<std::string>(), std::move(args)}};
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
    // Checked JSON goes into the script as it is: a payload is written once, not read into a
    // value and written again.
    if (!velmora::is_bounded_json(payload_json)) {
        return std::unexpected("The payload of event " + std::string(name) +
                               " is not JSON of at most " +
                               std::to_string(velmora::max_json_depth) + " levels.");
    }
    const std::string prefix = "window.__velmora&&window.__velmora.event(" +
                               script_value(nlohmann::ordered_json(std::string(name))) + ",";
    std::string script;
    script.reserve(prefix.size() + payload_json.size() + 2);
    script.append(prefix).append(payload_json).append(");");
    return script;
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
    return velmora::to_ascii_lower(std::string(scheme) + "://" + std::string(authority));
}

bool is_page_origin(std::string_view uri, std::string_view page_origin) {
    return !page_origin.empty() && origin_of(uri) == page_origin;
}

}  // namespace shell::bridge
