#include "shell/xdg/xdg_autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/ascii.h"

namespace shell::xdg {
namespace {

namespace fs = std::filesystem;

std::string lower_file_name(std::string_view app_name) {
    std::string name;
    for (unsigned char c : app_name) {
        const char lowered = velmora::ascii_lower(static_cast<char>(c));
        const bool kept = (lowered >= 'a' && lowered <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.';
        name += kept ? lowered : '-';
    }
    return name.empty() ? std::string("app") : name;
}

// Escapes of a desktop entry string value (backslash and control characters).
std::string string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string exec_value(std::string_view program) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    if (program.find_first_of(reserved) == std::string_view::npos) {
        argument = program;
    } else {
        argument = "\"";
        for (char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    std::string escaped_percent;
    for (char c : argument) {
        escaped_percent += c;
        if (c == '%') escaped_percent += '%';  // a literal percent, not a field code
    }
    return string_value(escaped_percent);
}

std::string desktop_entry(std::string_view app_name, const fs::path& executable) {
    // TryExec: once the program is removed, desktops skip the entry instead of failing to start
    // it at every login. It is a file name, so it takes only the string escapes.
    return "[Desktop Entry]\nType=Application\nName=" + string_value(app_name) +
           "\nExec=" + exec_value(executable.string()) +
           "\nTryExec=" + string_value(executable.string()) +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<fs::path, std::string> autostart_directory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
        fs::path path(config);
        if (path.is_absolute()) return path / "autostart";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::unexpected(std::string("Could not determine user home directory."));
    }
    return fs::path(home) / ".config" / "autostart";
}

AutostartLaunchAtLogin::AutostartLaunchAtLogin(std::string app_name, fs::path executable)
    : app_name_(std::move(app_name)), executable_(std::move(executable)) {}

Status AutostartLaunchAtLogin::initialize(App&) { return resolve_executable(); }

Status AutostartLaunchAtLogin::resolve_executable() {
    if (!executable_.empty()) return {};
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("Could not find the program's own path: " + error.message());
    }
    executable_ = std::move(self);
    return {};
}

std::expected<fs::path, std::string> AutostartLaunchAtLogin::entry_path() const {
    auto directory = autostart_directory();
    if (!directory) return std::unexpected(directory.error());
    return *directory / (lower_file_name(app_name_) + ".desktop");
}

Status AutostartLaunchAtLogin::enable() {
    if (auto resolved = resolve_executable(); !resolved) return resolved;
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) {
        return std::unexpected("Could not create " + path->parent_path().string() + ": " +
                               error.message());
    }
    // Written beside the entry and renamed over it, so a reader never sees half an entry.
    fs::path partial = *path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << desktop_entry(app_name_, executable_);
        out.close();
        if (!out) {
            int cause = errno;
            fs::remove(partial, error);
            return std::unexpected("Could not write " + partial.string() + ": " +
                                   std::strerror(cause));
        }
    }
    fs::rename(partial, *path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return std::unexpected("Could not write " + path->string() + ": " + error.message());
    }
    return {};
}

Status AutostartLaunchAtLogin::disable() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    fs::remove(*path, error);  // an absent entry is already disabled
    if (error) {
        return std::unexpected("Could not remove " + path->string() + ": " + error.message());
    }
    return {};
}

std::expected<bool, std::string> AutostartLaunchAtLogin::is_enabled() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    bool exists = fs::exists(*path, error);
    if (error) {
        return std::unexpected("Could not read " + path->string() + ": " + error.message());
    }
    return exists;
}

}  // namespace shell::xdg
