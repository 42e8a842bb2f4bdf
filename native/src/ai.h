// The AI request flow: the active provider's configuration is read and checked, the single
// request in flight is registered (cancelling the one before it), and the provider is asked
// over HTTP while a cancel signal is listened for. Also the readiness check, the choice of
// adapter by provider id and the extraction of a provider's error message.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config.h"
#include "providers/provider.h"
#include "support/cancel_signal.h"

namespace velmora {

class Database;

// The exact error text of a request that lost the race to a cancel signal; the page compares
// against it.
inline constexpr std::string_view kRequestCancelled = "REQUEST_CANCELLED";

// The answer of one action, in the member order the page receives.
struct AiResult {
    std::string text;
    std::uint32_t total_tokens = 0;
    std::uint32_t prompt_tokens = 0;
    std::uint32_t response_tokens = 0;
};

// Keeps at most one AI request in flight: starting a request signals the one before it. Its
// mutex is held only for the few steps of each operation, and no other lock is taken inside.
//
// Each request comes with its `order`, the place of its call in the order the page sent them:
// the tasks of calls sent together start in any order, and the page waits only for the last
// one, so a request never cancels one that was asked for after it.
class RequestCancellationState {
  public:
    struct StartedRequest {
        std::uint64_t request_id;
        CancelReceiver cancel;
    };

    // Signals the active request, if any, and registers a new one with the next id (1 first).
    // No value when a request of a later order has already begun: this one is out of date, and
    // nothing changes.
    std::optional<StartedRequest> begin_request(std::uint64_t order);
    // Signals the active request and forgets it; false when none was active.
    bool cancel_current();
    // Forgets the active request, without signalling it, when it has this id.
    void finish_request(std::uint64_t request_id);

  private:
    struct ActiveRequest {
        std::uint64_t request_id;
        CancelSender cancel;
    };
    struct RequestCancellationInner {
        std::optional<ActiveRequest> active_request;
        std::uint64_t last_request_id = 0;
        std::uint64_t newest_order = 0;  // of the last request begun
    };

    std::mutex mutex_;
    RequestCancellationInner inner_;
};

// "openai", "grok", "deepseek" and "lmstudio" speak the chat-completions format, "claude" the
// Claude messages format, every other id the Gemini format.
std::unique_ptr<AiProvider> get_provider(std::string_view provider_id);

// Blank key (except for LM Studio), blank URL or blank model, first failure wins:
// "{} API key is not configured.", "{} API URL is not configured.", "No model selected for {}."
[[nodiscard]] std::expected<void, std::string> ensure_provider_ready(
    const SelectedProviderConfig& config);

// The text to show for the decoded body of an unsuccessful response: a `message` or
// `error`.`message` of a JSON object, else the trimmed body, or a fixed sentence for a blank one.
std::string extract_provider_error_message(std::string_view body);

// Runs on the HTTP loop's thread, or at once on the caller's for a request that never left.
using AiCompletion = std::move_only_function<void(std::expected<AiResult, std::string>)>;

// Reads and checks the active provider's configuration on the calling thread, then sends the
// prompt on the HTTP loop without waiting: `done` gets the answer, an error text or
// "REQUEST_CANCELLED" once a cancel signal wins, or at once when a request of a later `order`
// has already begun. Error texts never contain the request URL (the Gemini URL carries the API
// key). `cancellation` must outlive the request.
void call_ai(const Database& db, RequestCancellationState& cancellation, std::uint64_t order,
             std::string_view prompt, AiCompletion done);

}  // namespace velmora
