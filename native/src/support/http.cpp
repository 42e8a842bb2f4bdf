#include "support/http.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <mutex>
#include <random>

#include "support/charset.h"
#include "support/text.h"

namespace velmora {
namespace {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// What arrives while the exchange runs; the header callback resets it for every status line,
// so an interim 100 Continue leaves no trace.
struct Received {
    std::string body;
    std::string content_type;
    bool final_headers_done = false;
    bool in_final_response = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Received*>(user)->body.append(data, size * count);
    return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        received.content_type.clear();
        // Status codes 1xx announce an interim response.
        const auto space = line.find(' ');
        received.in_final_response =
            space == std::string_view::npos || space + 1 >= line.size() || line[space + 1] != '1';
    } else if (line == "\r\n" || line == "\n") {
        if (received.in_final_response) received.final_headers_done = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        if (equals_ignore_ascii_case(trim_white_space(line.substr(0, colon)), "content-type")) {
            received.content_type = std::string(trim_white_space(line.substr(colon + 1)));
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
    if (text.empty() || leaks) text = curl_easy_strerror(code);
    return text;
}

bool coin_flip() {
    thread_local std::minstd_rand engine{std::random_device{}()};
    return (engine() & 1) != 0;
}

HttpError no_response(std::string description) {
    return HttpError{HttpError::Kind::no_response, std::move(description), 0, {}};
}

}  // namespace

std::expected<HttpResponse, HttpError> http_exchange(const HttpRequest& request,
                                                     const CancelReceiver* cancel) {
    ensure_curl_initialised();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        return std::unexpected(
            HttpError{HttpError::Kind::no_client, "libcurl could not be set up", 0, {}});
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    const auto add_header = [&](std::string line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const auto& header : request.headers) {
        if (!is_valid_header_name(header.name)) {
            return std::unexpected(no_response("invalid HTTP header name"));
        }
        if (!is_valid_header_value(header.value)) {
            return std::unexpected(no_response("invalid value for HTTP header " + header.name));
        }
        // "Name;" is libcurl's way of sending a header whose value is empty.
        add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    add_header("Expect:");

    Received received;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &received);
    if (request.method == "POST") {
        const std::string& body = request.body ? *request.body : std::string();
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body ? request.body->c_str() : "");
    } else if (request.method != "GET") {
        return std::unexpected(no_response("unsupported HTTP method"));
    }
    if (request.timeout) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        return std::unexpected(no_response("could not start the HTTP request"));
    }

    const auto cancelled = [&] { return cancel && cancel->is_signalled(); };
    std::optional<CURLcode> outcome;
    const auto advance = [&] {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            outcome = CURLE_FAILED_INIT;
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) outcome = message->data.result;
        }
    };

    curl_waitfd wake{};
    wake.fd = cancel ? cancel->wake_descriptor() : -1;
    wake.events = CURL_WAIT_POLLIN;
    while (true) {
        if (coin_flip()) {
            if (cancelled()) break;
            advance();
            if (outcome) break;
        } else {
            advance();
            if (outcome) break;
            if (cancelled()) break;
        }
        curl_multi_poll(multi.get(), wake.fd >= 0 ? &wake : nullptr, wake.fd >= 0 ? 1 : 0, INT_MAX,
                        nullptr);
    }
    curl_multi_remove_handle(multi.get(), e);
    if (!outcome) return std::unexpected(HttpError{HttpError::Kind::cancelled, "cancelled", 0, {}});

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (*outcome != CURLE_OK) {
        auto description = describe(*outcome, error_buffer, request.url);
        if (received.final_headers_done) {
            return std::unexpected(HttpError{HttpError::Kind::body_unread, std::move(description),
                                             status, std::move(received.content_type)});
        }
        return std::unexpected(no_response(std::move(description)));
    }
    return HttpResponse{status, std::move(received.content_type), std::move(received.body)};
}

std::expected<std::string, std::string> fetch_text(const HttpRequest& request,
                                                   const TextExchangeMessages& messages) {
    const auto failure = [](std::string_view prefix, std::string_view details) {
        return std::unexpected(std::string(prefix) + std::string(details));
    };
    const auto response = http_exchange(request);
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
    return decode_body_text(response->body, response->content_type);
}

std::expected<std::string, std::string> append_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
    ensure_curl_initialised();
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::unexpected("could not parse the URL");
    const std::string text(url);
    if (const auto rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
        rc != CURLUE_OK) {
        return std::unexpected(std::string("invalid URL: ") + curl_url_strerror(rc));
    }
    for (const auto& [name, value] : pairs) {
        const auto pair = form_urlencode(name, value);
        curl_url_set(handle.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY);
    }
    char* joined = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK || !joined) {
        return std::unexpected("could not build the URL");
    }
    std::string result(joined);
    curl_free(joined);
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
