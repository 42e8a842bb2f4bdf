// How deep JSON from outside may nest, and the count of it that a reader keeps while it reads.
// Writing, copying and comparing a JSON value recurse once per level of arrays and objects, so
// deeper text is refused while it is read, before anything recursive touches it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr int max_json_depth = 512;

// The levels of arrays and objects that an event-driven (SAX) reader is inside.
class JsonNesting {
  public:
    // Enters an array or object; false when it would be deeper than max_json_depth.
    [[nodiscard]] bool enter() { return ++depth_ <= max_json_depth; }
    void leave() { --depth_; }
    // 0 outside every array and object, 1 inside the outermost one.
    int depth() const { return depth_; }

  private:
    int depth_ = 0;
};

namespace json_nesting_detail {

// Reads without building a value, only to see whether the text is JSON and how deep it nests.
class BoundCheck {
  public:
    using json = nlohmann::json;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return nesting_.enter(); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return nesting_.enter(); }
    bool end_array() { return leave(); }
    bool key(std::string&) { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    bool leave() {
        nesting_.leave();
        return true;
    }
    JsonNesting nesting_;
};

}  // namespace json_nesting_detail

// True for text that is one JSON value (white space around it allowed) nesting no deeper than
// max_json_depth.
[[nodiscard]] inline bool is_bounded_json(std::string_view text) {
    json_nesting_detail::BoundCheck check;
    return nlohmann::json::sax_parse(text, &check);
}

}  // namespace velmora
