#include <gtest/gtest.h>
#include <sys/epoll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "await_result.h"
#include "loopback_server.h"
#include "support/curl_library.h"
#include "support/http.h"
#include "support/http_loop.h"
#include "wait_until.h"

namespace velmora {
namespace {

using testing::await_result;
using testing::chunked_filler;
using testing::closed_port;
using testing::filler;
using testing::head_with_length;
using testing::http_response;
using testing::kChunkedHead;
using testing::LoopbackServer;
using testing::RawServer;
using testing::StreamingServer;
using testing::wait_until;

// The exchange's outcome, waited for.
HttpOutcome http_exchange(HttpRequest request, const CancelReceiver* cancel = nullptr) {
    return await_result<HttpOutcome>("The HTTP exchange", [&](auto done) {
        start_http_exchange(std::move(request),
                            cancel ? std::optional(*cancel) : std::optional<CancelReceiver>(),
                            std::move(done));
    });
}

// The exchange's outcome, waited for at most `limit`; none when it had not ended by then (the
// exchange then answers into nothing).
std::optional<HttpOutcome> http_exchange_within(HttpRequest request,
                                                std::chrono::milliseconds limit) {
    auto promise = std::make_shared<std::promise<HttpOutcome>>();
    auto future = promise->get_future();
    start_http_exchange(std::move(request), std::nullopt,
                        [promise](HttpOutcome outcome) { promise->set_value(std::move(outcome)); });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// Puts `replacement` in `slot` until the scope ends: one function of a table of C functions made
// to fail where the library seldom does.
template <class F>
class Replaced {
  public:
    Replaced(F& slot, F replacement) : slot_(slot), original_(slot) { slot_ = replacement; }
    ~Replaced() { slot_ = original_; }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;

  private:
    F& slot_;
    F original_;
};

bool libcurl_is_mapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
    return text.find("/libcurl.so.4") != std::string::npos;
}

// A start does not pay for libcurl and its libraries: they are opened by the first use. Run in
// a fresh process of this program, which no other test's exchange has touched.
TEST(HttpExchange, LibcurlIsOpenedByTheFirstUseNotByTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (libcurl_is_mapped()) {
                std::cerr << "mapped before any use";
                std::exit(1);
            }
            HttpRequest request;
            request.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
            const auto outcome = http_exchange(std::move(request));
            if (!libcurl_is_mapped()) {
                std::cerr << "not mapped after an exchange";
                std::exit(1);
            }
            // Nothing listens there: libcurl ran and reported it.
            std::exit(!outcome && outcome.error().kind == HttpError::Kind::no_response ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Quitting a process that made no request opens no library; an exchange asked for after the end
// is dropped unanswered, as after any end.
TEST(HttpExchange, AnEndBeforeAnyRequestOpensNothingAndDropsLaterOnes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            abandon_http_exchanges();
            if (libcurl_is_mapped()) {
                std::cerr << "opened by the end";
                std::exit(1);
            }
            std::atomic<bool> answered{false};
            auto witness = std::make_shared<int>(0);
            const std::weak_ptr<int> completion_held = witness;
            HttpRequest request;
            request.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
            start_http_exchange(
                std::move(request), std::nullopt,
                [&answered, witness = std::move(witness)](HttpOutcome) { answered = true; });
            // Dropped is let go of: a completion that is gone can no longer be answered.
            if (!wait_until([&] { return completion_held.expired(); })) {
                std::cerr << "the exchange is still held";
                std::exit(2);
            }
            std::exit(answered ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

std::string answer_or_failure(const HttpOutcome& outcome) {
    return outcome ? outcome->body : "failed: " + outcome.error().description;
}

CURLMcode refuse_multi_option(CURLM*, CURLMoption, ...) { return CURLM_UNKNOWN_OPTION; }

// One part of the loop that cannot be made, and what an exchange is told then.
struct LoopFault {
    const char* what;
    void (*make_it_fail)();
    const char* description;
};

// In a process whose loop has not been made: 0 when two exchanges fail with the fault's
// description, the second leaving no more descriptors open than the first, and one after the
// fault is mended makes the loop and runs.
int exchanges_without_a_loop(const LoopFault& fault) {
    const HttpRequest request{
        "GET", "http://127.0.0.1:" + std::to_string(closed_port()) + "/", {}, {}, std::nullopt};
    const CurlLibrary working_curl = curl();
    const HttpLoopSystemCalls working_calls = http_loop_system_calls();
    fault.make_it_fail();
    std::optional<std::size_t> descriptors;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto outcome = http_exchange(request);
        if (outcome || outcome.error().kind != HttpError::Kind::no_client ||
            outcome.error().description != fault.description) {
            std::cerr << "attempt " << attempt << ": " << answer_or_failure(outcome);
            return 1;
        }
        if (descriptors && open_descriptors() != *descriptors) {
            std::cerr << "attempt " << attempt << " left descriptors open";
            return 2;
        }
        descriptors = open_descriptors();
    }
    // Mended before any loop was made, so nothing else reads the tables yet.
    curl_for_tests() = working_curl;
    http_loop_system_calls() = working_calls;
    const auto outcome = http_exchange(request);
    // Nothing listens there: libcurl ran and reported it.
    if (outcome || outcome.error().kind != HttpError::Kind::no_response) {
        std::cerr << "once mended: " << answer_or_failure(outcome);
        return 3;
    }
    return 0;
}

// The process's loop cannot be made when any of its parts cannot: each exchange then fails with
// what failed instead of ending the process, and a later one tries again. Each fault in a fresh
// process of this program, whose loop no other test has made.
TEST(HttpExchange, ALoopThatCannotBeMadeFailsEachExchangeWithWhatFailed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LoopFault faults[] = {
        {"libcurl's set-up",
         [] { curl_for_tests().global_init = [](long) { return CURLE_FAILED_INIT; }; },
         "could not set up libcurl for the HTTP loop: Failed initialization"},
        {"epoll",
         [] {
             http_loop_system_calls().epoll_create1 = [](int) {
                 errno = EMFILE;
                 return -1;
             };
         },
         "could not create the HTTP loop's epoll instance: Too many open files"},
        {"eventfd",
         [] {
             http_loop_system_calls().eventfd = [](unsigned int, int) {
                 errno = EMFILE;
                 return -1;
             };
         },
         "could not create the HTTP loop's wake-up descriptor: Too many open files"},
        {"epoll_ctl",
         [] {
             http_loop_system_calls().epoll_ctl = [](int, int, int, epoll_event*) {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "could not watch the HTTP loop's wake-up descriptor: No space left on device"},
        {"the multi handle",
         [] { curl_for_tests().multi_init = []() -> CURLM* { return nullptr; }; },
         "could not create the HTTP loop's multi handle"},
        {"an option of the multi handle",
         [] { curl_for_tests().multi_setopt = refuse_multi_option; },
         "could not set up the HTTP loop's multi handle: Unknown option"},
    };
    for (const auto& fault : faults) {
        EXPECT_EXIT(std::exit(exchanges_without_a_loop(fault)), ::testing::ExitedWithCode(0), "")
            << fault.what;
    }
}

// Armed by a test: the loop's next new watch of a descriptor fails, as when the system has no
// room for it.
std::atomic<bool> refuse_next_watch{false};
int refusing_epoll_ctl(int epoll_fd, int operation, int fd, epoll_event* event) {
    if (operation == EPOLL_CTL_ADD && refuse_next_watch.exchange(false)) {
        errno = ENOSPC;
        return -1;
    }
    return ::epoll_ctl(epoll_fd, operation, fd, event);
}

// In a process whose loop has not been made: 0 when, with the loop's next watch refused, an
// exchange fails with `description` while those before and after it are answered.
int exchanges_around_a_refused_watch(bool cancellable, std::string_view description) {
    http_loop_system_calls().epoll_ctl = refusing_epoll_ctl;
    RawServer server([](const std::string&) { return http_response(200, "OK", "", "answered"); });
    const auto signal = make_cancel_signal();
    const auto exchange = [&] {
        return http_exchange({"GET", server.url("/"), {}, {}, std::nullopt},
                             cancellable ? &signal.second : nullptr);
    };
    // The first exchange makes the loop, which watches a descriptor of its own.
    if (const auto first = exchange(); answer_or_failure(first) != "answered") {
        std::cerr << "before: " << answer_or_failure(first);
        return 1;
    }
    refuse_next_watch = true;
    const auto refused = exchange();
    if (refused || refused.error().kind != HttpError::Kind::no_response ||
        refused.error().description != description) {
        std::cerr << "refused: " << answer_or_failure(refused);
        return 2;
    }
    if (const auto next = exchange(); answer_or_failure(next) != "answered") {
        std::cerr << "after: " << answer_or_failure(next);
        return 3;
    }
    return 0;
}

// A transfer whose connection or cancel signal the loop cannot watch would wait forever: it ends
// with what failed, and the loop carries the next one as before. Each in a fresh process, whose
// loop is made with the refusing call in place.
TEST(HttpExchange, ADescriptorTheLoopCannotWatchEndsItsExchangeAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(exchanges_around_a_refused_watch(
                    false, "could not watch the transfer's socket: No space left on device")),
                ::testing::ExitedWithCode(0), "")
        << "the connection";
    EXPECT_EXIT(std::exit(exchanges_around_a_refused_watch(
                    true, "could not watch the cancel signal: No space left on device")),
                ::testing::ExitedWithCode(0), "")
        << "the cancel signal";
}

TEST(HttpExchange, PostsTheBodyAndReadsStatusTypeAndBody) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.status = 201;
        response.set_content("{\"ok\":true}", "application/json; charset=utf-8");
    });
    HttpRequest request{"POST",
                        server.url("/v1/x?a=b"),
                        {{"Content-Type", "text/plain"}},
                        "exact \x01 bytes",
                        std::nullopt};
    const auto response = http_exchange(request);
    ASSERT_TRUE(response) << response.error().description;
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->content_type, "application/json; charset=utf-8");
    EXPECT_EQ(response->body, "{\"ok\":true}");

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/v1/x?a=b");
    EXPECT_EQ(received[0].body, "exact \x01 bytes");
    EXPECT_EQ(received[0].header("Content-Type"), "text/plain");
    EXPECT_FALSE(received[0].headers.contains("Expect"));
}

TEST(HttpExchange, SendsHeadersInOrderOnceEach) {
    RawServer server([](const std::string&) { return http_response(200, "OK", "", "x"); });
    HttpRequest request{"POST",
                        server.url("/"),
                        {{"Content-Type", "application/json"},
                         {"Authorization", "Bearer "},
                         {"x-api-key", "k"},
                         {"anthropic-version", "2023-06-01"}},
                        std::string(2000, 'a'),
                        std::nullopt};
    ASSERT_TRUE(http_exchange(request));
    const std::string raw = server.requests().at(0);
    const auto type = raw.find("\r\nContent-Type: application/json\r\n");
    const auto auth = raw.find("\r\nAuthorization: Bearer \r\n");
    const auto key = raw.find("\r\nx-api-key: k\r\n");
    const auto version = raw.find("\r\nanthropic-version: 2023-06-01\r\n");
    ASSERT_NE(type, std::string::npos) << raw;
    ASSERT_NE(auth, std::string::npos) << raw;
    EXPECT_LT(type, auth);
    EXPECT_LT(auth, key);
    EXPECT_LT(key, version);
    EXPECT_EQ(raw.find("Content-Type", type + 3), std::string::npos);
    EXPECT_EQ(raw.find("Expect:"), std::string::npos);
}

TEST(HttpExchange, RefusesHeaderValuesThatWouldSplitTheHeader) {
    RawServer server([](const std::string&) { return http_response(200, "OK", "", ""); });
    HttpRequest request{
        "POST", server.url("/"), {{"x-api-key", "k\r\nX-Injected: 1"}}, "", std::nullopt};
    const auto response = http_exchange(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::no_response);
    EXPECT_EQ(response.error().description.find("X-Injected"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpExchange, ARefusedConnectionIsDescribedWithoutTheUrl) {
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) +
                            "/models/m:generateContent?key=SECRET";
    const auto response = http_exchange({"POST", url, {}, "{}", std::nullopt});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::no_response);
    EXPECT_FALSE(response.error().description.empty());
    EXPECT_EQ(response.error().description.find("SECRET"), std::string::npos);
    EXPECT_EQ(response.error().description.find("generateContent"), std::string::npos);
}

// An address without a scheme libcurl would take for plain HTTP and send: the server below,
// which answers whatever reaches it, hears nothing until the address names http.
TEST(HttpExchange, OnlyHttpAndHttpsAreSpoken) {
    LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("answered", "text/plain");
    });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url : {host + "/v1", std::string("file:///etc/passwd")}) {
        const auto response = http_exchange({"GET", url, {}, {}, std::nullopt});
        ASSERT_FALSE(response) << url << " was answered";
        EXPECT_EQ(response.error().kind, HttpError::Kind::no_response) << url;
    }
    EXPECT_TRUE(server.requests().empty());

    const auto named = http_exchange({"GET", "http://" + host + "/v1", {}, {}, std::nullopt});
    ASSERT_TRUE(named) << named.error().description;
    EXPECT_EQ(named->body, "answered");
}

// libcurl takes no URL longer than 8,000,000 bytes: its refusal is the answer, and nothing is sent.
TEST(HttpExchange, AnOptionLibcurlRefusesIsTheExchangesError) {
    RawServer server([](const std::string&) { return http_response(200, "OK", "", "x"); });
    const auto response =
        http_exchange({"GET", server.url("/") + std::string(8'000'000, 'a'), {}, {}, std::nullopt});
    ASSERT_FALSE(response) << "answered " << response->status;
    EXPECT_EQ(response.error().kind, HttpError::Kind::no_response);
    EXPECT_EQ(response.error().description,
              "could not set the libcurl option URL: A libcurl function was given a bad argument");
    EXPECT_TRUE(server.requests().empty());
}

// libcurl's list of headers grows only while it can allocate: a header it could not add fails
// the exchange rather than sending the request without it.
TEST(HttpExchange, AHeaderLibcurlCouldNotAddIsTheExchangesError) {
    static decltype(CurlLibrary::slist_append) real_slist_append = curl().slist_append;
    const Replaced out_of_memory(
        curl_for_tests().slist_append, +[](curl_slist* list, const char* line) -> curl_slist* {
            if (std::string_view(line).starts_with("x-api-key")) return nullptr;
            return real_slist_append(list, line);
        });
    RawServer server([](const std::string&) { return http_response(200, "OK", "", "x"); });
    const auto response = http_exchange({"POST",
                                         server.url("/"),
                                         {{"Content-Type", "application/json"}, {"x-api-key", "k"}},
                                         "{}",
                                         std::nullopt});
    ASSERT_FALSE(response) << "answered " << response->status;
    EXPECT_EQ(response.error().kind, HttpError::Kind::no_response);
    EXPECT_EQ(response.error().description, "could not add the HTTP header x-api-key");
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpExchange, ABodyCutShortAfterTheHeadersIsUnread) {
    RawServer server([](const std::string&) {
        return std::string(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n"
            "\r\nshort");
    });
    const auto response = http_exchange({"GET", server.url("/"), {}, {}, std::nullopt});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::body_unread);
    EXPECT_EQ(response.error().status, 200);
    EXPECT_EQ(response.error().content_type, "text/plain");
}

// A body is kept up to the request's limit and no further: one byte more ends the exchange where
// the limit is crossed, whether the length is declared, the body comes in chunks or its end is
// the connection's close. The kernel's socket buffers are all that may be sent beyond it.
TEST(HttpExchange, ABodyPastItsLimitEndsTheExchangeWhereItCrossesIt) {
    constexpr std::size_t kLimit = 1 << 20;
    constexpr std::size_t kSocketBuffers = 16 << 20;  // both ends of a loopback connection
    const auto get = [](std::string url) {
        HttpRequest request{"GET", std::move(url), {}, {}, std::nullopt};
        request.max_body_bytes = kLimit;
        return request;
    };
    for (const std::size_t size : {kLimit, kLimit + 1}) {
        RawServer server([&](const std::string&) {
            return http_response(200, "OK", "text/plain", std::string(size, 'a'));
        });
        const auto response = http_exchange(get(server.url("/")));
        if (size == kLimit) {
            ASSERT_TRUE(response) << response.error().description;
            EXPECT_EQ(response->body.size(), kLimit);
            continue;
        }
        EXPECT_FALSE(response) << "one byte past the limit was kept";
        if (response) continue;
        EXPECT_EQ(response.error().kind, HttpError::Kind::body_unread);
        EXPECT_EQ(response.error().description, "the response is larger than 1 MiB");
        EXPECT_EQ(response.error().status, 200);
        EXPECT_EQ(response.error().content_type, "text/plain");
    }

    struct Case {
        const char* what;
        std::string head;
        StreamingServer::NextPiece body;
    };
    const Case cases[] = {
        {"declared", head_with_length(std::size_t{1} << 30), filler('a', 256 * kLimit)},
        {"chunked", kChunkedHead, chunked_filler('a', 256 * kLimit)},
        {"until the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
         filler('a', 256 * kLimit)},
    };
    for (const auto& c : cases) {
        StreamingServer server(c.head, c.body);
        const auto response = http_exchange_within(get(server.url("/")), std::chrono::seconds(30));
        EXPECT_TRUE(response) << c.what << ": still reading";
        if (!response) continue;
        EXPECT_FALSE(*response) << c.what << ": " << response->value().body.size() << " bytes kept";
        if (*response) continue;
        EXPECT_EQ(response->error().kind, HttpError::Kind::body_unread) << c.what;
        EXPECT_EQ(response->error().description, "the response is larger than 1 MiB") << c.what;
        EXPECT_LT(server.body_bytes_sent(), kLimit + kSocketBuffers) << c.what;
        EXPECT_TRUE(server.wait_for_closes(1)) << c.what;
    }
}

TEST(HttpExchange, TheTimeOutBoundsTheWholeExchange) {
    RawServer silent([](const std::string&) { return std::string(); });
    const auto response =
        http_exchange({"GET", silent.url("/"), {}, {}, std::chrono::milliseconds(100)});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::no_response);
}

TEST(HttpExchange, ACancelSignalEndsAWaitingExchangeAtOnce) {
    RawServer silent([](const std::string&) { return std::string(); });
    auto [sender, receiver] = make_cancel_signal();
    std::chrono::steady_clock::time_point cancelled_at;
    // Joined however the test leaves this frame, a wait that gave up included.
    std::jthread canceller([&, &sender = sender] {
        ASSERT_TRUE(silent.wait_for_requests(1));
        cancelled_at = std::chrono::steady_clock::now();
        sender.send();
    });
    const auto response = http_exchange({"GET", silent.url("/"), {}, {}, std::nullopt}, &receiver);
    const auto ended_at = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::cancelled);
    // At once: well before any time-out could play a part (the server never answers).
    EXPECT_LT(ended_at - cancelled_at, std::chrono::milliseconds(250));
}

TEST(HttpExchange, DroppingTheSenderCancelsToo) {
    RawServer silent([](const std::string&) { return std::string(); });
    auto signal = make_cancel_signal();
    auto receiver = signal.second;
    std::jthread dropper([&, sender = std::move(signal.first)]() mutable {
        ASSERT_TRUE(silent.wait_for_requests(1));
        sender = CancelSender();
    });
    const auto response = http_exchange({"GET", silent.url("/"), {}, {}, std::nullopt}, &receiver);
    dropper.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::cancelled);
}

TEST(HttpHelpers, AppendQueryKeepsTheExistingQuery) {
    EXPECT_EQ(append_query("https://api.example.test/track", {{"ip", "1"}, {"verbose", "1"}}),
              "https://api.example.test/track?ip=1&verbose=1");
    EXPECT_EQ(append_query("http://h/track?x=y", {{"ip", "1"}}), "http://h/track?x=y&ip=1");
    EXPECT_FALSE(append_query("not a url", {{"ip", "1"}}));
}

// libcurl takes no URL part longer than 8,000,000 bytes: the pair it refuses is an error, never a
// URL that leaves it out, whether it comes first or after one it took.
TEST(HttpHelpers, AppendQueryFailsOnAPairLibcurlRefuses) {
    const std::pair<std::string, std::string> too_long{"data", std::string(8'000'000, 'a')};
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {too_long},
        {{"ip", "1"}, too_long},
    };
    for (const auto& pairs : cases) {
        const auto url = append_query("https://api.example.test/track", pairs);
        EXPECT_FALSE(url) << pairs.size() << " pairs: gave a URL of " << url->size() << " bytes";
        if (url) continue;
        EXPECT_EQ(url.error(), "could not append the query: Malformed input to a URL function");
    }
}

TEST(HttpHelpers, FormEncodingEscapesTheBase64Signs) {
    EXPECT_EQ(form_urlencode("data", "ab+/c=="), "data=ab%2B%2Fc%3D%3D");
    EXPECT_EQ(form_urlencode("a b", "*-._~"), "a+b=*-._%7E");
}

TEST(HttpHelpers, StatusWithReasonPhrase) {
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
    EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
    EXPECT_EQ(status_with_reason(599), "599");
}

}  // namespace
}  // namespace velmora
