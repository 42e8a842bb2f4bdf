// The command table and the dispatcher: the one handler the shell calls for every command
// the page invokes. A name is recognised by length (8 to 24 bytes) and exact comparison with
// the table; a recognised call reads its parameters and runs its body in the task the shell
// gave it, and every outcome, an unexpected failure included, answers the page exactly once.
#pragma once

#include <span>
#include <string_view>

#include "lib/command_args.h"
#include "shell/command.hpp"

namespace velmora {

// A command answers through what `run` gives or, when it waits on the network, `start` hands
// the call's reply to the body, which answers once it ends; exactly one of the two is set.
struct CommandEntry {
    std::string_view name;
    CommandResult (*run)(const CommandCall& call) = nullptr;
    void (*start)(const CommandCall& call) = nullptr;
    // Reads only memory and never waits, so it may run where the page's message arrives.
    bool instant = false;
};

// All twenty-two commands, in the order of the command table.
std::span<const CommandEntry> command_table();

// The entry of `name`, or null when the name is no command.
const CommandEntry* find_command(std::string_view name);

// Runs a recognised command and answers through `reply`; gives false, without answering, for
// a name that is not in the table (the shell then rejects it as not found).
bool dispatch_command(shell::App& app, const shell::Invocation& invocation,
                      const shell::Reply& reply);

class CommandDispatcher final : public shell::CommandHandler {
  public:
    bool dispatch(shell::App& app, const shell::Invocation& invocation,
                  const shell::Reply& reply) override {
        return dispatch_command(app, invocation, reply);
    }
    bool is_instant(std::string_view name) const override {
        const CommandEntry* entry = find_command(name);
        return entry != nullptr && entry->instant;
    }
};

}  // namespace velmora
