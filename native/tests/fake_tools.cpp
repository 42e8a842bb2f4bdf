#include "fake_tools.h"

#include <fstream>
#include <iterator>

namespace velmora::testing {

namespace fs = std::filesystem;

FakeTools::FakeTools(fs::path bin) : bin_(std::move(bin)) { fs::create_directories(bin_); }

void FakeTools::add(std::string_view name, std::string_view body) {
    const fs::path script = bin_ / name;
    const fs::path log = bin_ / (std::string(name) + ".log");
    // Arguments end with \037, calls with \036; one write per call, so that children running
    // side by side do not mix their records.
    std::string text =
        "#!/bin/sh\nrecord=\nif [ $# -gt 0 ]; then record=$(printf '%s\\037' \"$@\"); fi\n"
        "printf '%s\\036' \"$record\" >> '" +
        log.string() + "'\n";
    text += body;
    text += "\n";
    write_file(script, text);
    fs::permissions(script, fs::perms::owner_all);
}

std::vector<std::vector<std::string>> FakeTools::calls(std::string_view name) const {
    std::vector<std::vector<std::string>> calls;
    const fs::path log = bin_ / (std::string(name) + ".log");
    if (!fs::exists(log)) return calls;
    std::vector<std::string> current;
    std::string arg;
    for (char c : read_file(log)) {
        if (c == '\037') {
            current.push_back(std::move(arg));
            arg.clear();
        } else if (c == '\036') {
            calls.push_back(std::move(current));
            current.clear();
        } else {
            arg.push_back(c);
        }
    }
    return calls;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::testing
