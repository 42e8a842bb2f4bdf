#include "ai.h"

#include <fmt/format.h>

#include <new>

#include "db.h"
#include "providers/claude.h"
#include "providers/gemini.h"
#include "providers/openai.h"
#include "support/cancellable_work.h"
#include "support/charset.h"
#include "support/http.h"
#include "support/json_record.h"
#include "support/text.h"

namespace velmora {

std::optional<RequestCancellationState::StartedRequest> RequestCancellationState::begin_request(
    std::uint64_t order) {
    auto [sender, receiver] = make_cancel_signal();
    std::lock_guard lock(mutex_);
    if (order < inner_.newest_order) return std::nullopt;
    inner_.newest_order = order;
    if (inner_.active_request) inner_.active_request->cancel.send();
    const std::uint64_t request_id = ++inner_.last_request_id;
    inner_.active_request = ActiveRequest{request_id, std::move(sender)};
    return StartedRequest{request_id, std::move(receiver)};
}

bool RequestCancellationState::cancel_current() {
    std::lock_guard lock(mutex_);
    if (!inner_.active_request) return false;
    inner_.active_request->cancel.send();
    inner_.active_request.reset();
    return true;
}

void RequestCancellationState::finish_request(std::uint64_t request_id) {
    std::lock_guard lock(mutex_);
    if (inner_.active_request && inner_.active_request->request_id == request_id) {
        inner_.active_request.reset();
    }
}

std::unique_ptr<AiProvider> get_provider(std::string_view provider_id) {
    if (provider_id == "openai" || provider_id == "grok" || provider_id == "deepseek" ||
        provider_id == "lmstudio") {
        return std::make_unique<OpenAiProvider>();
    }
    if (provider_id == "claude") return std::make_unique<ClaudeProvider>();
    return std::make_unique<GeminiProvider>();
}

std::expected<void, std::string> ensure_provider_ready(const SelectedProviderConfig& config) {
    if (config.provider_id != "lmstudio" && trim_white_space(config.api_key).empty()) {
        return std::unexpected(fmt::format("{} API key is not configured.", config.provider));
    }
    if (trim_white_space(config.api_url).empty()) {
        return std::unexpected(fmt::format("{} API URL is not configured.", config.provider));
    }
    if (trim_white_space(config.model).empty()) {
        return std::unexpected(fmt::format("No model selected for {}.", config.provider));
    }
    return {};
}

std::string extract_provider_error_message(std::string_view body) {
    const auto trimmed = trim_white_space(body);
    if (trimmed.empty()) return "The AI provider returned an empty error response.";
    const auto parsed = parse_json_document(trimmed);
    if (!parsed) return std::string(trimmed);

    const auto non_blank_message = [](const nlohmann::json& object) -> std::optional<std::string> {
        const auto* message = provider_format::member(&object, "message");
        if (!message || !message->is_string()) return std::nullopt;
        const auto text = trim_white_space(message->get_ref<const std::string&>());
        if (text.empty()) return std::nullopt;
        return std::string(text);
    };
    if (auto message = non_blank_message(*parsed)) return *message;
    if (const auto* error = provider_format::member(&*parsed, "error")) {
        if (auto message = non_blank_message(*error)) return *message;
    }
    return std::string(trimmed);
}

namespace {

// The largest answer read. The longest outputs models write are some hundred thousand tokens,
// a few MiB of text even as JSON with every character escaped; a body past this is no answer,
// and reading it whole would cost memory without bound.
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

HttpRequest build_request(const AiProvider& provider, const SelectedProviderConfig& config,
                          std::string_view prompt) {
    HttpRequest request;
    request.method = "POST";
    request.url = provider.build_url(config);
    const auto body = provider.build_body(prompt, config);
    const auto bearer = provider.auth_header(config);
    request.headers.push_back({"Content-Type", "application/json"});
    if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
    for (auto& header : provider.extra_headers(config)) request.headers.push_back(header);
    // Compact, members sorted by name (the JSON type keeps them so); text that is not UTF-8
    // is sent with U+FFFD in place of the bad bytes rather than failing the request.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.max_body_bytes = kMaxAnswerBytes;
    return request;
}

// Reads a response that has arrived; `stop` asks a long reading to end early, its result
// unwanted.
[[nodiscard]] std::expected<AiResult, std::string> read_answer(const AiProvider& provider,
                                                               const HttpResponse& response,
                                                               std::stop_token stop) {
    if (response.status < 200 || response.status > 299) {
        return std::unexpected(
            extract_provider_error_message(decode_body_text(response.body, response.content_type)));
    }
    // Token counts are read modulo 2^32, also when they are wider than 64 bits.
    const auto parsed = parse_json_document_wrapping_wide_integers(response.body, std::move(stop));
    if (!parsed) return std::unexpected("Failed to parse response: " + parsed.error());
    const TokenUsage tokens = provider.parse_tokens(*parsed);
    return AiResult{provider.parse_text(*parsed), tokens.total_tokens, tokens.prompt_tokens,
                    tokens.response_tokens};
}

// A failed exchange's error text.
[[nodiscard]] std::string read_failure(const HttpError& error) {
    switch (error.kind) {
        case HttpError::Kind::cancelled:
            return std::string(kRequestCancelled);
        case HttpError::Kind::no_client:
        case HttpError::Kind::no_response:
            return "HTTP request failed: " + error.description;
        case HttpError::Kind::body_unread:
            if (error.status >= 200 && error.status <= 299) {
                return "Failed to parse response: " + error.description;
            }
            return extract_provider_error_message("");
    }
    return "HTTP request failed: " + error.description;
}

}  // namespace

void call_ai(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
             std::string_view prompt, AiCompletion done) {
    auto config = db.get_selected_provider_config();
    if (!config) return done(std::unexpected(config.error()));
    if (auto ready = ensure_provider_ready(*config); !ready) {
        return done(std::unexpected(ready.error()));
    }
    std::shared_ptr<const AiProvider> provider = get_provider(config->provider_id);
    HttpRequest request = build_request(*provider, *config, prompt);

    auto started = cancellation.begin_request(order);
    // A newer action has begun already: this one was replaced before it could be sent.
    if (!started) return done(std::unexpected(std::string(kRequestCancelled)));
    using Outcome = std::expected<AiResult, std::string>;
    auto finish = [&cancellation, request_id = started->request_id,
                   done = std::move(done)](Outcome outcome) mutable {
        cancellation.finish_request(request_id);
        done(std::move(outcome));
    };
    CancelReceiver cancel = started->cancel;
    start_http_exchange(
        std::move(request), std::move(started->cancel),
        [provider, cancel = std::move(cancel),
         finish = std::move(finish)](HttpOutcome response) mutable {
            if (!response) return finish(std::unexpected(read_failure(response.error())));
            // Decoding and parsing a large body takes a while: off the HTTP loop, so that the
            // other exchanges go on meanwhile, and raced against the cancel signal still.
            run_unless_cancelled<Outcome>(
                std::move(cancel),
                [provider, response = std::move(*response)](std::stop_token stop) -> Outcome {
                    try {
                        return read_answer(*provider, response, std::move(stop));
                    } catch (const std::bad_alloc&) {
                        return std::unexpected("Failed to parse response: out of memory");
                    }
                },
                [finish = std::move(finish)](std::optional<Outcome> outcome) mutable {
                    finish(outcome ? std::move(*outcome)
                                   : std::unexpected(std::string(kRequestCancelled)));
                });
        });
}

}  // namespace velmora
