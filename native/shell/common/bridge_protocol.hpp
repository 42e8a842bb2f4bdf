// The native half of the page bridge, without a toolkit: reading the page's messages
// ({"id": N, "cmd": NAME, "args": {...}}), writing the scripts that answer them
// (window.__velmora.reply) and deliver events (window.__velmora.event), and the origin rule that
// decides which page may talk to the native side.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.hpp"

namespace shell::bridge {

struct Message {
    std::int64_t id = 0;
    Invocation invocation;
};

// A message that cannot become an invocation. It is answered with `message` under each distinct
// id it gives (in their order); without one there is nobody to answer.
struct Rejection {
    std::vector<std::int64_t> ids;
    std::string message;
};

// Reads a message as the page's JSON.stringify writes it. A lone UTF-16 surrogate escape (what a
// cut through an emoji leaves) reads as U+FFFD, as a browser's decoder reads it. The id is read
// even when the rest of the message cannot be used, so that the page's call is still settled.
// Nesting deeper than velmora::max_json_depth is refused.
[[nodiscard]] std::expected<Message, Rejection> parse_message(std::string_view text);

// JavaScript that settles the page's call `id` with the outcome.
std::string reply_script(std::int64_t id, const CommandOutcome& outcome);

// JavaScript that delivers an event; fails when the payload is not JSON text of at most
// velmora::max_json_depth levels.
[[nodiscard]] std::expected<std::string, std::string> event_script(std::string_view name,
                                                                   std::string_view payload_json);

// "scheme://host[:port]" of an absolute URI, scheme and host in lower case; empty when the URI
// has no authority (about:, data:, file without host).
std::string origin_of(std::string_view uri);

// True when `uri` belongs to the page's origin (which must not be empty).
bool is_page_origin(std::string_view uri, std::string_view page_origin);

}  // namespace shell::bridge
