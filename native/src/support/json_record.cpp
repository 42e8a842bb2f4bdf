#include "support/json_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace velmora {
namespace {

// serde_json counts lines from 1 and columns as the characters read on the current line.
std::string position_after(std::string_view text, std::size_t consumed) {
    consumed = std::min(consumed, text.size());
    const auto before = text.substr(0, consumed);
    const auto line = 1 + std::ranges::count(before, '\n');
    const auto last_break = before.rfind('\n');
    const auto column = last_break == std::string_view::npos ? consumed : consumed - last_break - 1;
    return fmt::format("at line {} column {}", line, column);
}

// The reader's own description of a syntax error, without its position prefix and without
// the echo of the input (which may hold a secret such as an API key).
std::string syntax_error_text(std::string_view what) {
    if (const auto dash = what.find(" - "); dash != std::string_view::npos) {
        what.remove_prefix(dash + 3);
    }
    if (const auto echo = what.find("; last read:"); echo != std::string_view::npos) {
        what = what.substr(0, echo);
    }
    return std::string(what);
}

// What the input ended inside, in serde_json's words.
std::string_view unfinished_part(std::string_view what) {
    if (what.find("missing closing quote") != std::string_view::npos) return "a string";
    if (what.find("while parsing object") != std::string_view::npos) return "an object";
    if (what.find("while parsing array") != std::string_view::npos) return "a list";
    return "a value";
}

// Where the bracket that opens level max_json_depth + 1 stands, for text the reader refused
// as too deep (so the scan meets it before anything unreadable).
std::size_t too_deep_offset(std::string_view text) {
    JsonNesting nesting;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (!nesting.enter()) return i;
        } else if (c == ']' || c == '}') {
            nesting.leave();
        }
    }
    return text.size();
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

struct TooDeep {};

// The DOM builder of the JSON library, except that nesting deeper than max_json_depth is refused
// and, when asked, an integer wider than 64 bits (which the library reads as a floating-point
// number) keeps its low 64 bits.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  public:
    BoundedDomParser(nlohmann::json& document, bool wrap_wide_integers)
        : json_sax_dom_parser(document), wrap_wide_integers_(wrap_wide_integers) {}

    bool start_object(std::size_t elements) {
        enter();
        return json_sax_dom_parser::start_object(elements);
    }
    bool end_object() {
        nesting_.leave();
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        enter();
        return json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        nesting_.leave();
        return json_sax_dom_parser::end_array();
    }
    bool number_float(double value, const std::string& text) {
        if (wrap_wide_integers_ && !text.empty() &&
            std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
            std::uint64_t wrapped = 0;
            for (const char digit : text) {
                wrapped = wrapped * 10 + static_cast<unsigned>(digit - '0');
            }
            return number_unsigned(wrapped);
        }
        return json_sax_dom_parser::number_float(value, text);
    }

  private:
    void enter() {
        if (!nesting_.enter()) throw TooDeep{};
    }
    bool wrap_wide_integers_;
    JsonNesting nesting_;
};

// Walks the text as a pointer would and, each time it enters another 64 KiB block, looks
// whether the reading is still wanted.
class StoppableCursor {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    struct Stopped {};

    StoppableCursor(const char* at, const std::stop_token* stop) : at_(at), stop_(stop) {}
    reference operator*() const { return *at_; }
    StoppableCursor& operator++() {
        ++at_;
        if ((reinterpret_cast<std::uintptr_t>(at_) & 0xFFFF) == 0 && stop_->stop_requested()) {
            throw Stopped{};
        }
        return *this;
    }
    StoppableCursor operator++(int) {
        StoppableCursor before = *this;
        ++*this;
        return before;
    }
    bool operator==(const StoppableCursor& other) const { return at_ == other.at_; }

  private:
    const char* at_;
    const std::stop_token* stop_;
};

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Reads `text` into a value and words the failures as serde_json does.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_document_with(
    std::string_view text, bool wrap_wide_integers, const std::stop_token& stop = {}) {
    // The library skips a byte-order mark; as one JSON value with white space around it, the
    // text has a stray character in front.
    if (text.starts_with(kUtf8ByteOrderMark)) {
        return std::unexpected("expected value " + position_after(text, 1));
    }
    try {
        nlohmann::json document;
        BoundedDomParser builder(document, wrap_wide_integers);
        if (stop.stop_possible()) {
            nlohmann::json::sax_parse(StoppableCursor(text.data(), &stop),
                                      StoppableCursor(text.data() + text.size(), &stop), &builder);
        } else {
            nlohmann::json::sax_parse(text, &builder);
        }
        return document;
    } catch (const StoppableCursor::Stopped&) {
        return std::unexpected(std::string(kJsonReadingAbandoned));
    } catch (const TooDeep&) {
        return std::unexpected("recursion limit exceeded " +
                               position_after(text, too_deep_offset(text) + 1));
    } catch (const nlohmann::json::parse_error& error) {
        const std::string_view what = error.what();
        const std::size_t offending = error.byte == 0 ? 0 : error.byte - 1;
        if (what.find("unexpected end of input") != std::string_view::npos ||
            what.find("missing closing quote") != std::string_view::npos) {
            return std::unexpected(fmt::format("EOF while parsing {} {}", unfinished_part(what),
                                               position_after(text, text.size())));
        }
        if (what.find("expected end of input") != std::string_view::npos) {
            return std::unexpected("trailing characters " + position_after(text, offending + 1));
        }
        return std::unexpected(syntax_error_text(what) + " " + position_after(text, offending + 1));
    } catch (const nlohmann::json::out_of_range&) {  // a number beyond the double range
        return std::unexpected(std::string("number out of range"));
    }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text) {
    return parse_document_with(text, false);
}

std::expected<nlohmann::json, std::string> parse_json_document_wrapping_wide_integers(
    std::string_view text) {
    return parse_document_with(text, true);
}

std::expected<nlohmann::json, std::string> parse_json_document_wrapping_wide_integers(
    std::string_view text, std::stop_token stop) {
    return parse_document_with(text, true, stop);
}

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.dump());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", value.dump());
        case nlohmann::json::value_t::string:
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::expected<JsonRecordReader, std::string> JsonRecordReader::open(const nlohmann::json& value,
                                                                    std::string_view record_name) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, fmt::format("struct {}", record_name)));
    }
    return JsonRecordReader(value);
}

const nlohmann::json* JsonRecordReader::find(std::string_view member) const {
    const auto found = object_->find(member);
    return found == object_->end() ? nullptr : &*found;
}

std::expected<std::string, std::string> JsonRecordReader::required_string(
    std::string_view member) const {
    const auto* value = find(member);
    if (value == nullptr) return std::unexpected(fmt::format("missing field `{}`", member));
    if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
    return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> JsonRecordReader::required_string_list(
    std::string_view member) const {
    const auto* value = find(member);
    if (value == nullptr) return std::unexpected(fmt::format("missing field `{}`", member));
    if (!value->is_array()) return std::unexpected(invalid_type(*value, "a sequence"));
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
        items.push_back(item.get<std::string>());
    }
    return items;
}

std::expected<std::optional<bool>, std::string> JsonRecordReader::optional_bool(
    std::string_view member, std::string_view alias) const {
    const auto* value = find(member);
    if (!alias.empty()) {
        if (const auto* aliased = find(alias)) {
            if (value != nullptr)
                return std::unexpected(fmt::format("duplicate field `{}`", member));
            value = aliased;
        }
    }
    if (value == nullptr || value->is_null()) return std::optional<bool>{};
    if (!value->is_boolean()) return std::unexpected(invalid_type(*value, "a boolean"));
    return std::optional<bool>{value->get<bool>()};
}

}  // namespace velmora
