#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora {
namespace {

std::string error_text(int error) { return std::strerror(error); }

// Closes a descriptor when it leaves scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

std::vector<char*> argv_of(const std::string& program, std::span<const std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

[[nodiscard]] std::expected<pid_t, std::string> spawn(const std::string& program,
                                                      std::span<const std::string> args,
                                                      posix_spawn_file_actions_t* actions) {
    auto argv = argv_of(program, args);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
    if (error != 0) return std::unexpected(error_text(error));
    return pid;
}

std::optional<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

std::string read_all(int fd) {
    std::string data;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return data;
        }
    }
}

}  // namespace

std::expected<ChildOutcome, std::string> run_child(std::string_view program,
                                                   std::span<const std::string> args,
                                                   ChildStreams streams) {
    const std::string name(program);
    FileActions actions;
    if (streams == ChildStreams::inherit) {
        auto pid = spawn(name, args, nullptr);
        if (!pid) return std::unexpected(pid.error());
        return ChildOutcome{wait_for(*pid), {}};
    }

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(error_text(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pid = spawn(name, args, actions.get());
    if (!pid) return std::unexpected(pid.error());
    write_end.reset();  // the child holds the only write end now, so EOF marks its exit
    std::string output = read_all(read_end.get());
    return ChildOutcome{wait_for(*pid), std::move(output)};
}

std::expected<void, std::string> start_child(std::string_view program,
                                             std::span<const std::string> args) {
    auto pid = spawn(std::string(program), args, nullptr);
    if (!pid) return std::unexpected(pid.error());
    std::thread([child = *pid] { wait_for(child); }).detach();
    return {};
}

}  // namespace velmora
