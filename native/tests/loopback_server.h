// Real HTTP servers on the loopback interface for tests: an HTTP server that records every
// request it answers (method, target, headers, exact body bytes), a raw TCP server that keeps
// the request bytes exactly as sent (header order included) and can stay silent, and a
// streaming server that sends a body of any length piece by piece, counting what it sent.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace velmora::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class LoopbackServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        const auto record_and_answer = [this](const httplib::Request& request,
                                              httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(
                    {request.method, request.target, request.path, request.headers, request.body});
            }
            handler_(request, response);
        };
        server_.Get(".*", record_and_answer);
        server_.Post(".*", record_and_answer);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        if (!wait_until([this] { return server_.is_running(); })) {
            server_.stop();
            thread_.join();
            throw std::runtime_error("the loopback HTTP server did not start listening");
        }
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path_and_query = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
    }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    Handler handler_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

// Accepts connections one after the other, reads each request (head and Content-Length body)
// and answers with `reply` of the raw request; an empty reply keeps the connection open and
// silent until the server goes away.
class RawServer {
  public:
    using Reply = std::function<std::string(const std::string& raw_request)>;
    // Writes the whole answer to the client's socket itself, in place of `reply`.
    using Answer = std::function<void(int client)>;

    explicit RawServer(Reply reply, Answer answer = nullptr)
        : reply_(std::move(reply)), answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        {
            std::lock_guard lock(mutex_);
            for (const int client : clients_) shutdown(client, SHUT_RDWR);
        }
        thread_.join();
        for (const int client : clients_) close(client);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string url(const std::string& path_and_query = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits (within `limit`) until `count` requests have arrived in full.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }

  private:
    void serve() {
        while (!stopping_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            {
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
            }
            const std::string request = read_request(client);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            arrived_.notify_all();
            if (answer_) {
                answer_(client);
                shutdown(client, SHUT_WR);
                continue;
            }
            const std::string answer = reply_(request);
            if (answer.empty()) continue;  // silent: the client waits until the server ends
            [[maybe_unused]] const auto sent = send(client, answer.data(), answer.size(), 0);
            shutdown(client, SHUT_WR);
        }
    }

    static std::string read_request(int client) {
        std::string data;
        char buffer[4096];
        std::size_t expected = std::string::npos;
        while (expected == std::string::npos || data.size() < expected) {
            const auto n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
            const auto head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos && expected == std::string::npos) {
                std::size_t length = 0;
                const auto at = data.find("Content-Length: ");
                if (at != std::string::npos && at < head_end) {
                    length = std::stoul(data.substr(at + 16));
                }
                expected = head_end + 4 + length;
            }
        }
        return data;
    }

    Reply reply_;
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<int> clients_;
    std::vector<std::string> requests_;
};

// Answers each request with `head` (status line and headers, up to the blank line), then with
// the body's pieces as `next_piece` gives them, given the bytes of this body sent so far, until
// it gives an empty piece; then it waits for the client to close the connection. Counts the body
// bytes it has handed to the connections, and the connections the client has closed, also in
// mid-body.
class StreamingServer {
  public:
    using NextPiece = std::function<std::string(std::size_t sent)>;

    StreamingServer(std::string head, NextPiece next_piece)
        : head_(std::move(head)),
          next_piece_(std::move(next_piece)),
          raw_(nullptr, [this](int client) { stream(client); }) {}

    std::string url(const std::string& path_and_query = "/") const {
        return raw_.url(path_and_query);
    }
    // The body bytes of every answer so far.
    std::size_t body_bytes_sent() const { return sent_.load(); }
    // Waits (within `limit`) until at least `count` body bytes went out.
    bool wait_for_body_bytes(std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sent_.load() >= count; });
    }
    // Waits (within `limit`) until the client has closed `count` connections.
    bool wait_for_closes(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return closes_ >= count; });
    }
    // How many connections the client closed before their whole body was sent.
    std::size_t closes_in_mid_body() const {
        std::lock_guard lock(mutex_);
        return closes_in_mid_body_;
    }

  private:
    void stream(int client) {
        bool whole = send_all(client, head_, nullptr);
        std::size_t sent_here = 0;
        while (whole) {
            const std::string piece = next_piece_(sent_here);
            if (piece.empty()) break;
            whole = send_all(client, piece, &sent_here);
        }
        if (whole) {
            char byte;
            while (recv(client, &byte, 1, 0) > 0) {
            }
        }
        std::lock_guard lock(mutex_);
        ++closes_;
        if (!whole) ++closes_in_mid_body_;
        changed_.notify_all();
    }

    // False once the client has gone away.
    bool send_all(int client, std::string_view data, std::size_t* sent_here) {
        while (!data.empty()) {
            const auto n = send(client, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
            if (sent_here) {
                *sent_here += static_cast<std::size_t>(n);
                sent_ += static_cast<std::size_t>(n);
                std::lock_guard lock(mutex_);
                changed_.notify_all();
            }
        }
        return true;
    }

    std::string head_;
    NextPiece next_piece_;
    std::atomic<std::size_t> sent_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t closes_ = 0;
    std::size_t closes_in_mid_body_ = 0;
    RawServer raw_;  // last: its thread may call stream() as soon as it exists
};

// The head of a 200 answer whose body has the declared length.
inline std::string head_with_length(std::size_t length, const std::string& content_type = "") {
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (!content_type.empty()) head += "Content-Type: " + content_type + "\r\n";
    return head + "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// The head of a 200 answer in chunks (pieces from `chunked_filler`).
inline const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Pieces of a body that goes on for as long as the client reads: `fill` bytes, 64 KiB a piece.
// It stops after `guard` bytes, so that a client that never stops reading cannot take all the
// machine's memory.
inline StreamingServer::NextPiece filler(char fill, std::size_t guard) {
    return [fill, guard](std::size_t sent) {
        return sent >= guard ? std::string() : std::string(64 * 1024, fill);
    };
}

// As `filler`, each piece an HTTP chunk.
inline StreamingServer::NextPiece chunked_filler(char fill, std::size_t guard) {
    return [fill, guard](std::size_t sent) {
        return sent >= guard ? std::string() : "10000\r\n" + std::string(64 * 1024, fill) + "\r\n";
    };
}

// Whether a connection to the loopback port is refused.
inline bool refuses(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    close(probe);
    return refused;
}

// A loopback port on which nothing listens, for the whole test. Not a port that was free a moment
// ago: tests run side by side, and the kernel may give that one to the next server of another
// test that asks for any port. Ports below 1024 are never handed out that way, and these carry no
// common service.
inline int closed_port() {
    constexpr int candidates[] = {9, 1, 3, 5, 11, 13};
    for (const int port : candidates) {
        if (refuses(port)) return port;
    }
    std::string tried;
    for (const int port : candidates) tried += " " + std::to_string(port);
    throw std::runtime_error("every one of the loopback ports" + tried + " accepts connections");
}

// A raw HTTP/1.1 response with a body and its length.
inline std::string http_response(int status, const std::string& reason,
                                 const std::string& content_type, const std::string& body) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (!content_type.empty()) response += "Content-Type: " + content_type + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return response + body;
}

}  // namespace velmora::testing
