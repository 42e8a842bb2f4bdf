#include "support/http.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "base/drop_result.h"
#include "support/cancellable_work.h"
#include "support/charset.h"
#include "support/curl_library.h"
#include "support/http_loop.h"
#include "support/text.h"

namespace velmora {
namespace {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl().global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
};

// What arrives while the exchange runs; the header callback resets it for every status line,
// so an interim 100 Continue leaves no trace.
struct Received {
    explicit Received(std::size_t limit) : limit(limit) {}
    std::size_t limit;  // of the body
    std::string body;
    std::string content_type;
    std::optional<std::size_t> declared_length;  // of the final response's body
    bool final_headers_done = false;
    bool in_final_response = false;
    bool too_large = false;  // the body is past the limit: the exchange was ended there
};

// What a callback of libcurl's returns to end the transfer: any count but the one it was given
// (which here is never 0).
constexpr std::size_t kEndTransfer = 0;

// The room a body of `needed` bytes grows into: the limit halved as often as the body still fits
// (16 KiB at the least). Doubling towards the limit this way, the last growth copies half the
// limit into room for all of it, which holds the limit in memory at most (pages not yet written
// take none); a doubling that missed the limit would hold nearly twice the limit for a moment.
std::size_t room_for(std::size_t needed, std::size_t limit) {
    constexpr std::size_t kLeastRoom = 16 * 1024;
    std::size_t room = limit;
    while (room / 2 >= needed && room / 2 >= kLeastRoom) room /= 2;
    return room;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    std::string& body = received.body;
    const std::size_t length = size * count;
    if (length > received.limit - body.size()) {
        received.too_large = true;
        return kEndTransfer;
    }
    if (body.size() + length > body.capacity()) {
        body.reserve(room_for(body.size() + length, received.limit));
    }
    body.append(data, length);
    return length;
}

// A Content-Length value: digits only; none for anything else (libcurl refuses those itself).
std::optional<std::size_t> parse_length(std::string_view value) {
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
        return std::nullopt;
    }
    return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        received.content_type.clear();
        received.declared_length.reset();
        // Status codes 1xx announce an interim response.
        const auto space = line.find(' ');
        received.in_final_response =
            space == std::string_view::npos || space + 1 >= line.size() || line[space + 1] != '1';
    } else if (line == "\r\n" || line == "\n") {
        if (!received.in_final_response) return size * count;
        received.final_headers_done = true;
        // Nothing asks for a content coding, so the declared length is the body's: one past the
        // limit ends the exchange before the body comes, and one within it is room made once.
        if (received.declared_length > received.limit) {
            received.too_large = true;
            return kEndTransfer;
        }
        if (received.declared_length) received.body.reserve(*received.declared_length);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        const auto name = trim_white_space(line.substr(0, colon));
        const auto value = trim_white_space(line.substr(colon + 1));
        if (equals_ignore_ascii_case(name, "content-type")) {
            received.content_type = std::string(value);
        } else if (equals_ignore_ascii_case(name, "content-length")) {
            received.declared_length = parse_length(value);
        }
    }
    return size * count;
}

// Header values may hold visible ASCII, tabs and bytes above 0x7F, never control characters:
// a line break inside a value would start a header of its own.
bool is_valid_header_value(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

bool is_valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    }
    return true;
}

// libcurl's own words for the failure, without any part of the URL it was given.
std::string describe(CURLcode code, const char* details, std::string_view url) {
    std::string text = details && *details ? std::string(trim_white_space(details)) : "";
    const auto query = url.find('?');
    const bool leaks =
        !text.empty() &&
        (text.find(url) != std::string::npos ||
         (query != std::string_view::npos && text.find(url.substr(query)) != std::string::npos));
    if (text.empty() || leaks) text = curl().easy_strerror(code);
    return text;
}

// libcurl would take an address without a scheme for plain HTTP and send it, API key and all:
// a user who leaves out "https://" must learn of it before anything leaves the machine. The
// scheme's letter case is no part of it.
bool has_http_scheme(std::string_view url) {
    return equals_ignore_ascii_case(url.substr(0, 7), "http://") ||
           equals_ignore_ascii_case(url.substr(0, 8), "https://");
}

HttpError no_response(std::string description) {
    return HttpError{HttpError::Kind::no_response, std::move(description), 0, {}};
}

// Sets options of an easy handle one after another: the first one libcurl refuses is kept as the
// failure, and none is tried after it.
class EasyOptions {
  public:
    explicit EasyOptions(CURL* easy) : easy_(easy) {}

    template <class Value>
    void set(CURLoption option, Value value) {
        if (refusal_) return;
        if (const CURLcode code = curl().easy_setopt(easy_, option, value); code != CURLE_OK) {
            const curl_easyoption* known = curl().easy_option_by_id(option);
            const std::string name = known ? known->name : std::to_string(option);
            refusal_ =
                "could not set the libcurl option " + name + ": " + curl().easy_strerror(code);
        }
    }

    // Why the first refused option was refused, if one was.
    const std::optional<std::string>& refusal() const { return refusal_; }

  private:
    CURL* easy_;
    std::optional<std::string> refusal_;
};

}  // namespace

namespace {

// One exchange on the HTTP loop: its easy handle, the buffers libcurl writes into and the
// callback that gets the outcome.
class Exchange final : public HttpTransfer {
  public:
    Exchange(HttpRequest request, std::optional<CancelReceiver> cancel, HttpCompletion done)
        : request_(std::move(request)),
          cancel_(std::move(cancel)),
          done_(std::move(done)),
          received_(request_.max_body_bytes) {}
    ~Exchange() override {
        if (easy_) curl().easy_cleanup(easy_);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sets up the handle; a failure is the error to answer with.
    std::optional<HttpError> prepare();
    // Answers with a failure found before the loop had the exchange.
    void refuse(HttpError error) { done_(std::unexpected(std::move(error))); }

    CURL* easy() const override { return easy_; }
    const CancelReceiver* cancel() const override { return cancel_ ? &*cancel_ : nullptr; }
    void finish(std::optional<CURLcode> result) override;
    void fail(std::string description) override;

  private:
    long response_status() const;
    // Answers with a failure once the request was under way: the body is what could not be read
    // when the server's own status line and headers had come.
    void fail_under_way(long status, std::string description);

    HttpRequest request_;
    std::optional<CancelReceiver> cancel_;
    HttpCompletion done_;
    CURL* easy_ = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
    Received received_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
};

std::optional<HttpError> Exchange::prepare() {
    easy_ = curl().easy_init();
    if (!easy_) return HttpError{HttpError::Kind::no_client, "libcurl could not be set up", 0, {}};
    if (!has_http_scheme(request_.url)) {
        return no_response("the address does not begin with http:// or https://");
    }

    // libcurl gives back the same list one line longer, its old head now inside it; or null, and
    // the list as it was.
    const auto add_header = [&](const std::string& line) {
        curl_slist* longer = curl().slist_append(headers_.get(), line.c_str());
        if (!longer) return false;
        drop_result(headers_.release(), "the longer list holds it");
        headers_.reset(longer);
        return true;
    };
    for (const auto& header : request_.headers) {
        if (!is_valid_header_name(header.name)) return no_response("invalid HTTP header name");
        if (!is_valid_header_value(header.value)) {
            return no_response("invalid value for HTTP header " + header.name);
        }
        // "Name;" is libcurl's way of sending a header whose value is empty.
        if (!add_header(header.value.empty() ? header.name + ";"
                                             : header.name + ": " + header.value)) {
            return no_response("could not add the HTTP header " + header.name);
        }
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    if (!add_header("Expect:")) return no_response("could not add the HTTP header Expect");

    EasyOptions options(easy_);
    options.set(CURLOPT_ERRORBUFFER, error_buffer_);
    options.set(CURLOPT_URL, request_.url.c_str());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_NOSIGNAL, 1L);
    // A fresh client for every request: no connection, TLS session or name lookup is kept for
    // another one, although all of them share the loop's multi handle.
    options.set(CURLOPT_FRESH_CONNECT, 1L);
    options.set(CURLOPT_FORBID_REUSE, 1L);
    options.set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    options.set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // A proxy's reply to CONNECT is not the server's answer: only the tunnelled response's
    // status line and headers reach on_header.
    options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    options.set(CURLOPT_HTTPHEADER, headers_.get());
    options.set(CURLOPT_WRITEFUNCTION, on_body);
    options.set(CURLOPT_WRITEDATA, &received_);
    options.set(CURLOPT_HEADERFUNCTION, on_header);
    options.set(CURLOPT_HEADERDATA, &received_);
    if (request_.method == "POST") {
        if (!request_.body) request_.body.emplace();
        options.set(CURLOPT_POST, 1L);
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
        options.set(CURLOPT_POSTFIELDS, request_.body->c_str());
    } else if (request_.method != "GET") {
        return no_response("unsupported HTTP method");
    }
    if (request_.timeout) {
        options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout->count()));
    }
    if (options.refusal()) return no_response(*options.refusal());
    return std::nullopt;
}

void Exchange::finish(std::optional<CURLcode> result) {
    if (!result) {
        done_(std::unexpected(HttpError{HttpError::Kind::cancelled, "cancelled", 0, {}}));
        return;
    }
    const long status = response_status();
    if (received_.too_large) {
        received_.body = std::string();  // let go of what came at once
        done_(std::unexpected(
            HttpError{HttpError::Kind::body_unread,
                      "the response is larger than " + size_in_words(request_.max_body_bytes),
                      status, std::move(received_.content_type)}));
        return;
    }
    if (*result != CURLE_OK) {
        fail_under_way(status, describe(*result, error_buffer_, request_.url));
        return;
    }
    if (status <= 0) {
        done_(std::unexpected(no_response("no HTTP response")));
        return;
    }
    done_(HttpResponse{status, std::move(received_.content_type), std::move(received_.body)});
}

void Exchange::fail(std::string description) {
    fail_under_way(response_status(), std::move(description));
}

// The final response's status code; 0 while none has come.
long Exchange::response_status() const {
    long status = 0;
    if (curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
}

void Exchange::fail_under_way(long status, std::string description) {
    // Only the server's own status line counts as a response; a proxy's never does.
    if (received_.final_headers_done && status > 0) {
        done_(std::unexpected(HttpError{HttpError::Kind::body_unread, std::move(description),
                                        status, std::move(received_.content_type)}));
    } else {
        done_(std::unexpected(no_response(std::move(description))));
    }
}

}  // namespace

void start_http_exchange(HttpRequest request, std::optional<CancelReceiver> cancel,
                         HttpCompletion done) {
    ensure_curl_initialised();
    auto exchange =
        std::make_unique<Exchange>(std::move(request), std::move(cancel), std::move(done));
    if (auto failure = exchange->prepare()) {
        exchange->refuse(std::move(*failure));
        return;
    }
    const auto loop = HttpLoop::shared();
    if (!loop) {
        exchange->refuse(HttpError{HttpError::Kind::no_client, loop.error(), 0, {}});
        return;
    }
    (*loop)->start(std::move(exchange));
}

void start_fetch_text(HttpRequest request, TextExchangeMessages messages, TextCompletion done) {
    start_http_exchange(
        std::move(request), std::nullopt,
        [messages, done = std::move(done)](HttpOutcome response) mutable {
            const auto failure = [&](std::string_view prefix, std::string_view details) {
                done(std::unexpected(std::string(prefix) + std::string(details)));
            };
            if (!response) {
                const HttpError& error = response.error();
                switch (error.kind) {
                    case HttpError::Kind::no_client:
                        return failure(messages.no_client, error.description);
                    case HttpError::Kind::body_unread:
                        if (error.status < 200 || error.status > 299) {
                            return failure(messages.bad_status, status_with_reason(error.status));
                        }
                        return failure(messages.unreadable, error.description);
                    default:
                        return failure(messages.no_response, error.description);
                }
            }
            if (response->status < 200 || response->status > 299) {
                return failure(messages.bad_status, status_with_reason(response->status));
            }
            done(decode_body_text(response->body, response->content_type));
        });
}

void abandon_http_exchanges() {
    HttpLoop::end_shared();
    abandon_cancellable_work();
}

std::string size_in_words(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = kKiB * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::expected<std::string, std::string> append_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
    ensure_curl_initialised();
    std::unique_ptr<CURLU, UrlDeleter> handle(curl().url());
    if (!handle) return std::unexpected("could not parse the URL");
    const std::string text(url);
    if (const auto rc = curl().url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
        rc != CURLUE_OK) {
        return std::unexpected(std::string("invalid URL: ") + curl().url_strerror(rc));
    }
    for (const auto& [name, value] : pairs) {
        const auto pair = form_urlencode(name, value);
        if (const auto rc =
                curl().url_set(handle.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY);
            rc != CURLUE_OK) {
            return std::unexpected(std::string("could not append the query: ") +
                                   curl().url_strerror(rc));
        }
    }
    char* joined = nullptr;
    if (curl().url_get(handle.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK || !joined) {
        return std::unexpected("could not build the URL");
    }
    std::string result(joined);
    curl().free(joined);
    return result;
}

std::string form_urlencode(std::string_view name, std::string_view value) {
    const auto encode = [](std::string_view text, std::string& out) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    };
    std::string out;
    encode(name, out);
    out += '=';
    encode(value, out);
    return out;
}

std::string status_with_reason(long status) {
    struct Reason {
        long code;
        std::string_view phrase;
    };
    static constexpr Reason kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    std::string text = std::to_string(status);
    for (const auto& reason : kReasons) {
        if (reason.code == status) {
            text += ' ';
            text += reason.phrase;
        }
    }
    return text;
}

}  // namespace velmora
