#include "shell/command.hpp"

#include <atomic>
#include <exception>

namespace shell {

struct Reply::State {
    std::string command;
    Sink sink;
    std::atomic<bool> answered{false};

    void answer(CommandOutcome outcome) {
        if (answered.exchange(true)) return;
        sink(std::move(outcome));
    }

    ~State() {
        if (!answered.load()) {
            answer({false, "Command " + command + " ended without an answer."});
        }
    }
};

Reply::Reply(std::string command, Sink sink)
    : state_(std::make_shared<State>(std::move(command), std::move(sink))) {}

void Reply::ok(nlohmann::ordered_json value) const { state_->answer({true, std::move(value)}); }

void Reply::error(std::string message) const { state_->answer({false, std::move(message)}); }

bool Reply::answered() const { return state_->answered.load(); }

std::string unknown_command_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

void dispatch_to(CommandHandler& handler, App& app, const Invocation& invocation,
                 const Reply& reply) {
    try {
        if (!handler.dispatch(app, invocation, reply)) {
            reply.error(unknown_command_message(invocation.name));
        }
    } catch (const std::exception& failure) {
        reply.error("Command " + invocation.name + " failed: " + failure.what());
    } catch (...) {
        reply.error("Command " + invocation.name + " failed.");
    }
}

}  // namespace shell
