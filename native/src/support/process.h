// Child processes of the platform's command-line tools: found through PATH, given an argument
// list (never a shell), and either waited for or started and left to run.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// What a tool's standard streams are connected to.
enum class ChildStreams {
    // Standard output captured; standard error discarded; no input.
    capture_output,
    // The program's own standard streams.
    inherit,
};

struct ChildOutcome {
    // The exit status; none when the child ended through a signal.
    std::optional<int> exit_status;
    // Standard output as raw bytes (empty unless captured).
    std::string output;

    bool succeeded() const { return exit_status == 0; }
};

// Runs `program` (looked up through PATH) with `args` and waits for it without a time limit.
// Fails only when the program cannot be started, with the system's error text.
[[nodiscard]] std::expected<ChildOutcome, std::string> run_child(std::string_view program,
                                                                 std::span<const std::string> args,
                                                                 ChildStreams streams);

// Starts `program` with `args` and returns once it runs; its outcome is never looked at.
// The child is reaped in the background so that it leaves no zombie behind.
[[nodiscard]] std::expected<void, std::string> start_child(std::string_view program,
                                                           std::span<const std::string> args);

}  // namespace velmora
