#pragma once
// Strict reading of small JSON records stored as text (provider configurations, key bindings):
// one JSON value with surrounding white space allowed and nothing after it, then declared
// members read by name. Error texts follow the wording of serde_json, which the stored
// documents' other readers use: "EOF while parsing a value at line 1 column 0",
// "trailing characters at line 1 column 12", "missing field `model`",
// "invalid type: string \"x\", expected struct StoredProviderConfig".

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_nesting.h"

namespace velmora {

// Parses `text` as exactly one JSON value of at most max_json_depth levels; deeper text fails
// with "recursion limit exceeded at line 1 column N", N the column of the first bracket too deep.
// A leading byte-order mark is not white space and fails like any other stray character.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text);

// As parse_json_document, except that a non-negative integer too wide for 64 bits is kept as
// its value modulo 2^64 (an unsigned integer) rather than as a floating-point approximation, so
// that readers taking counts modulo 2^32 see the right low bits.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json_document_wrapping_wide_integers(
    std::string_view text);

// As above, for text long enough to take a while: once `stop` is requested the reading ends
// within some 64 KiB of text, with kJsonReadingAbandoned.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json_document_wrapping_wide_integers(
    std::string_view text, std::stop_token stop);
inline constexpr std::string_view kJsonReadingAbandoned = "the reading was abandoned";

// Describes a value the way serde_json names an unexpected one: "integer `5`", "string \"x\"",
// "boolean `true`", "null", "sequence", "map", "floating point `1.5`".
std::string describe_json_value(const nlohmann::json& value);

// Reads the members of one JSON object that stands for the record `record_name`
// (for example "StoredProviderConfig"). Members not asked for are ignored.
class JsonRecordReader {
  public:
    // Fails with "invalid type: ..., expected struct NAME" unless `value` is an object.
    // `value` must outlive the reader.
    [[nodiscard]] static std::expected<JsonRecordReader, std::string> open(
        const nlohmann::json& value, std::string_view record_name);

    // A temporary value would leave the reader dangling.
    [[nodiscard]] static std::expected<JsonRecordReader, std::string> open(
        const nlohmann::json&&, std::string_view) = delete;

    [[nodiscard]] std::expected<std::string, std::string> required_string(
        std::string_view member) const;
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> required_string_list(
        std::string_view member) const;
    // An absent or null member gives no value. `alias` is a second accepted name; both
    // present is an error ("duplicate field `NAME`").
    [[nodiscard]] std::expected<std::optional<bool>, std::string> optional_bool(
        std::string_view member, std::string_view alias = {}) const;

  private:
    explicit JsonRecordReader(const nlohmann::json& object) : object_(&object) {}
    const nlohmann::json* find(std::string_view member) const;

    const nlohmann::json* object_;
};

}  // namespace velmora
