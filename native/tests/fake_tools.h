// Recording fake command-line tools for tests: each tool is a small shell script placed in a
// directory of its own that becomes the whole PATH; it appends its argument vector to a log and
// then runs the behaviour the test gave it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

class FakeTools {
  public:
    // `bin` becomes the directory of the tools.
    explicit FakeTools(std::filesystem::path bin);

    // Installs `name`; `body` is POSIX shell run after the arguments were logged ("$@" holds
    // them). The scripts find their helpers by absolute path: PATH holds only the fakes.
    void add(std::string_view name, std::string_view body);

    // Every argument vector `name` was run with, in order.
    std::vector<std::vector<std::string>> calls(std::string_view name) const;

    const std::filesystem::path& bin() const { return bin_; }

  private:
    std::filesystem::path bin_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora::testing
