// HTTP exchanges through libcurl. Every call builds a fresh client of its own (nothing is
// shared between requests), honours the standard proxy variables and, unless a time-out is
// given, waits as long as the server takes. A cancel signal ends a waiting exchange at once.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cancel_signal.h"

namespace velmora {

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
};

struct HttpResponse {
    long status = 0;
    std::string content_type;  // the Content-Type header value, empty when absent
    std::string body;          // the raw bytes
};

struct HttpError {
    enum class Kind {
        no_client,    // the HTTP client could not be created
        no_response,  // the request could not be sent or no response arrived
        body_unread,  // the status line and headers arrived, the body could not be read
        cancelled,    // the cancel signal won
    };
    Kind kind;
    // A short description of the failure; it never contains the request URL.
    std::string description;
    long status = 0;           // for `body_unread`
    std::string content_type;  // for `body_unread`
};

// Performs one exchange. With `cancel`, the exchange is abandoned as soon as the signal
// completes; each time both could have decided the outcome, which is looked at first is chosen
// at random with equal odds.
std::expected<HttpResponse, HttpError> http_exchange(const HttpRequest& request,
                                                     const CancelReceiver* cancel = nullptr);

// How a caller that reads the answer as text names each failure; each prefix is followed by
// the failure's description (for `bad_status`: the status code and its reason phrase).
struct TextExchangeMessages {
    std::string_view no_client;
    std::string_view no_response;
    std::string_view bad_status;  // a status outside 200 to 299; the body is not read
    std::string_view unreadable;  // a body that could not be read
};

// Performs the exchange and gives a successful answer's body decoded by its declared charset
// (UTF-8 when none), or the caller's message for the failure.
std::expected<std::string, std::string> fetch_text(const HttpRequest& request,
                                                   const TextExchangeMessages& messages);

// `url` with the query pairs appended after any query it already has; fails with a short
// description when the URL does not parse.
std::expected<std::string, std::string> append_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs);

// The application/x-www-form-urlencoded form of one name and value.
std::string form_urlencode(std::string_view name, std::string_view value);

// "404 Not Found": the status code followed by its standard reason phrase, when it has one.
std::string status_with_reason(long status);

}  // namespace velmora
