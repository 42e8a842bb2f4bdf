// Commands invoked by the page. The shell hands every accepted invocation to the one
// CommandHandler on a worker thread of its thread pool, one task per call, except the instant
// ones, which it runs where the message arrives. The handler answers through the Reply exactly
// once, at once or later from any thread: a JSON value that resolves the page's call, or an
// error text that rejects it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {

class App;

// What the page receives: ok with a JSON value, or an error message (sent as a JSON string).
struct CommandOutcome {
    bool ok = false;
    nlohmann::ordered_json value;  // the result when ok, else the message as a JSON string
};

// Answers one invocation. Copies share one answer: the first ok() or error() wins, later calls
// are ignored, and when the last copy goes away unanswered the page gets an error naming the
// command, so no call is ever left hanging.
class Reply {
  public:
    using Sink = std::function<void(CommandOutcome)>;

    Reply(std::string command, Sink sink);

    // Members of an ordered_json keep their insertion order; a plain nlohmann::json converts.
    void ok(nlohmann::ordered_json value = nullptr) const;
    void error(std::string message) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string name;
    nlohmann::json args;  // always an object; duplicate member names are refused by the shell
    // The call's place in the order the shell received the page's calls, counted where they
    // arrive (1 first), so a later call has a larger number whichever task starts first; 0 for
    // a call that came some other way.
    std::uint64_t arrival = 0;
};

class CommandHandler {
  public:
    virtual ~CommandHandler() = default;
    // Returns whether the name is a command. When it is not, the shell answers with
    // unknown_command_message(name) (unless the handler already replied).
    virtual bool dispatch(App& app, const Invocation& invocation, const Reply& reply) = 0;
    // Commands that only look at memory and never wait: the shell runs them on the thread that
    // receives the message, so they are never queued behind commands waiting for the store or
    // the network.
    virtual bool is_instant(std::string_view /*name*/) const { return false; }
};

// The shell's rejection of a name that no command carries.
std::string unknown_command_message(std::string_view name);

// Hands one invocation to the handler, as every shell does: the boundary between the page and the
// commands. A name that is no command gets unknown_command_message, and a failure thrown out of
// the handler becomes the call's answer ("Command NAME failed: ...") instead of reaching the
// thread that runs it.
void dispatch_to(CommandHandler& handler, App& app, const Invocation& invocation,
                 const Reply& reply);

}  // namespace shell
