// HTTP exchanges through libcurl, all on the process's one HTTP loop (support/http_loop.h):
// starting one never blocks, and its outcome arrives through a callback on the loop's thread.
// Every exchange is a fresh client of its own (no connection, TLS session or name lookup is
// reused between requests), reads the standard proxy variables when it starts and, unless a
// time-out is given, waits as long as the server takes. A cancel signal ends it at once. Only
// an address that begins with http:// or https:// is sent; any other fails before anything is.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cancel_signal.h"

namespace velmora {

// The body limit of a request that names none of its own.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} << 20;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order, each once
    std::optional<std::string> body;
    // Limit for the whole exchange, from connecting to the end of the body; none waits forever.
    std::optional<std::chrono::milliseconds> timeout;
    // The most of the body that is kept, counted after any content decoding. A longer body ends
    // the exchange as `body_unread` where it crosses the limit (at once when its declared length
    // is past it), so no answer costs more memory than this.
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

struct HttpResponse {
    long status = 0;
    std::string content_type;  // the Content-Type header value, empty when absent
    std::string body;          // the raw bytes
};

struct HttpError {
    enum class Kind {
        no_client,    // the HTTP client (or the loop it runs on) could not be created
        no_response,  // the request could not be sent or no response arrived
        body_unread,  // the status line and headers arrived, the body could not be read (or
                      // was past the request's limit)
        cancelled,    // the cancel signal won
    };
    Kind kind;
    // A short description of the failure; it never contains the request URL.
    std::string description;
    long status = 0;           // for `body_unread`
    std::string content_type;  // for `body_unread`
};

using HttpOutcome = std::expected<HttpResponse, HttpError>;
// Runs on the HTTP loop's thread (or at once on the caller's, for a request that cannot be
// sent or when the loop cannot be made); it must not wait.
using HttpCompletion = std::move_only_function<void(HttpOutcome)>;
using TextCompletion = std::move_only_function<void(std::expected<std::string, std::string>)>;

// Starts one exchange. With `cancel`, the exchange is dropped as soon as the signal completes
// (nothing more is sent or read); when both the answer and the signal are there, which one is
// looked at first is chosen at random with equal odds.
void start_http_exchange(HttpRequest request, std::optional<CancelReceiver> cancel,
                         HttpCompletion done);

// How a caller that reads the answer as text names each failure; each prefix is followed by
// the failure's description (for `bad_status`: the status code and its reason phrase).
struct TextExchangeMessages {
    std::string_view no_client;
    std::string_view no_response;
    std::string_view bad_status;  // a status outside 200 to 299; the body is not read
    std::string_view unreadable;  // a body that could not be read
};

// Starts the exchange; `done` gets a successful answer's body decoded by its declared charset
// (UTF-8 when none), or the caller's message for the failure. The messages are texts of static
// storage. The decoding runs on the HTTP loop's thread: keep such a request's body limit small.
void start_fetch_text(HttpRequest request, TextExchangeMessages messages, TextCompletion done);

// At the end of the process: every exchange in flight is dropped without its callback running,
// and the HTTP loop stops; so is the reading of answers that have arrived and are still being
// read under a cancel signal (support/cancellable_work.h). Nothing waits for the network.
void abandon_http_exchanges();

// `url` with the query pairs appended after any query it already has; fails with a short
// description when the URL does not parse or a pair cannot be appended.
[[nodiscard]] std::expected<std::string, std::string> append_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs);

// The application/x-www-form-urlencoded form of one name and value.
std::string form_urlencode(std::string_view name, std::string_view value);

// "64 MiB", "4 KiB" or "1000 bytes": a size as a limit is named in messages.
std::string size_in_words(std::size_t bytes);

// "404 Not Found": the status code followed by its standard reason phrase, when it has one.
std::string status_with_reason(long status);

}  // namespace velmora
