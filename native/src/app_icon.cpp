#include "app_icon.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "support/base64.h"
#include "support/process.h"
#include "support/text.h"
#include "support/utf8.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::array kIconSetMembers = {
    "icon_32x32@2x.png", "icon_32x32.png",   "icon_16x16@2x.png",
    "icon_16x16.png",    "icon_128x128.png",
};

struct IconCandidate {
    std::uint64_t size;
    fs::path path;
};

bool has_extension(const fs::path& path, std::string_view extension) {
    auto ext = path.extension().string();
    return !ext.empty() && equals_ignore_ascii_case(std::string_view(ext).substr(1), extension);
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

void remove_quietly(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

void remove_tree_quietly(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// A tool that prints a path or a list of paths; its output decoded, none when it fails.
std::optional<std::string> tool_output(std::string_view tool, std::span<const std::string> args,
                                       bool& started) {
    auto outcome = run_child(tool, args, ChildStreams::capture_output);
    started = outcome.has_value();
    if (!outcome || !outcome->succeeded()) return std::nullopt;
    return decode_utf8_lossy(outcome->output);
}

bool tool_succeeds(std::string_view tool, std::span<const std::string> args) {
    auto outcome = run_child(tool, args, ChildStreams::inherit);
    return outcome && outcome->succeeded();
}

std::vector<fs::path> application_folders() {
    std::vector<fs::path> folders = {"/Applications", "/System/Applications"};
    if (const char* home = std::getenv("HOME")) folders.push_back(fs::path(home) / "Applications");
    return folders;
}

fs::path temp_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    return "/tmp";
}

// The text up to its first white space character.
std::string_view first_word(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // `trim` removes a white space character only where one starts.
        if (trim_white_space(text.substr(i)).data() != text.data() + i) return text.substr(0, i);
    }
    return text;
}

// The bundle that holds the executable of process `pid`, from its command line.
std::optional<fs::path> bundle_of_process(std::uint32_t pid) {
    const std::array<std::string, 4> args = {"-p", std::to_string(pid), "-o", "args="};
    bool started = false;
    auto output = tool_output("ps", args, started);
    if (!output) return std::nullopt;
    auto command_line = trim_white_space(*output);
    auto executable = first_word(command_line);
    if (executable.empty()) return std::nullopt;
    for (fs::path folder = fs::path(executable).parent_path();
         !folder.empty() && folder != folder.parent_path(); folder = folder.parent_path()) {
        if (has_extension(folder, "app")) return folder;
    }
    return std::nullopt;
}

// `find -name` takes a pattern; escaping its metacharacters makes it match the name exactly.
std::string find_pattern_for(std::string_view name) {
    std::string pattern;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern;
}

enum class SearchOutcome { found, not_found, tool_missing };

SearchOutcome search_bundle(const std::vector<fs::path>& folders, const std::string& bundle_name,
                            fs::path& bundle) {
    for (const auto& folder : folders) {
        if (!path_exists(folder)) continue;
        const std::array<std::string, 7> args = {
            folder.string(), "-maxdepth", "4", "-type", "d", "-name", find_pattern_for(bundle_name),
        };
        bool started = false;
        auto output = tool_output("find", args, started);
        if (!started) return SearchOutcome::tool_missing;
        if (!output) continue;
        std::string_view rest = *output;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            line = trim_white_space(line);
            if (!line.empty()) {
                bundle = fs::path(line);
                return SearchOutcome::found;
            }
        }
    }
    return SearchOutcome::not_found;
}

std::optional<fs::path> find_bundle(std::string_view app_name, std::optional<std::uint32_t> pid) {
    if (pid) {
        if (auto bundle = bundle_of_process(*pid)) return bundle;
    }
    if (trim_white_space(app_name).empty()) return std::nullopt;
    const std::string bundle_name = std::string(app_name) + ".app";
    const auto folders = application_folders();
    for (const auto& folder : folders) {
        if (path_exists(folder / bundle_name)) return folder / bundle_name;
    }
    fs::path bundle;
    if (search_bundle(folders, bundle_name, bundle) == SearchOutcome::found) return bundle;
    return std::nullopt;
}

// The largest .icns file of the bundle's resources, else its largest .png file; equal sizes keep
// the listing's order.
std::optional<fs::path> choose_icon_file(const fs::path& bundle) {
    std::error_code error;
    fs::directory_iterator listing(bundle / "Contents" / "Resources", error);
    if (error) return std::nullopt;
    std::vector<IconCandidate> icns;
    std::vector<IconCandidate> png;
    for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(error)) {
        if (error) break;
        const fs::path path = it->path();
        std::error_code kind_error;
        if (!fs::is_regular_file(path, kind_error)) continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (has_extension(path, "icns")) {
            icns.push_back({size, path});
        } else if (has_extension(path, "png")) {
            png.push_back({size, path});
        }
    }
    auto largest_first = [](const IconCandidate& a, const IconCandidate& b) {
        return a.size > b.size;
    };
    std::ranges::stable_sort(icns, largest_first);
    std::ranges::stable_sort(png, largest_first);
    if (!icns.empty()) return icns.front().path;
    if (!png.empty()) return png.front().path;
    return std::nullopt;
}

// A preview of `source` in a fresh temporary PNG; the PNG is removed again when it fails.
std::optional<fs::path> preview_in_temp_file(const fs::path& source) {
    auto png = create_temp_path("app-icon.png");
    if (!png) return std::nullopt;
    if (create_png_preview(source, *png)) return png;
    remove_quietly(*png);
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> create_temp_path(std::string_view suffix) {
    static std::atomic<std::uint64_t> sequence{0};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return std::nullopt;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    const auto n = sequence.fetch_add(1, std::memory_order_relaxed);
    std::string name = "velmora-" + std::to_string(millis) + "-" + std::to_string(::getpid()) +
                       "." + std::to_string(n) + "-" + std::string(suffix);
    return temp_directory() / name;
}

bool create_png_preview(const fs::path& source, const fs::path& destination) {
    const std::array<std::string, 6> convert = {
        "-s", "format", "png", source.string(), "--out", destination.string()};
    if (!tool_succeeds("sips", convert) || !path_exists(destination)) return false;
    const std::array<std::string, 5> scale = {"-Z", "64", destination.string(), "--out",
                                              destination.string()};
    return tool_succeeds("sips", scale) && path_exists(destination);
}

std::optional<fs::path> extract_png_from_icns(const fs::path& icns) {
    auto iconset = create_temp_path("iconset");
    if (!iconset) return std::nullopt;
    const std::array<std::string, 5> args = {"-c", "iconset", icns.string(), "-o",
                                             iconset->string()};
    auto outcome = run_child("iconutil", args, ChildStreams::inherit);
    if (!outcome) return std::nullopt;
    if (outcome->succeeded() && path_exists(*iconset)) {
        for (const char* member : kIconSetMembers) {
            const fs::path picture = *iconset / member;
            if (!path_exists(picture)) continue;
            if (auto png = preview_in_temp_file(picture)) {
                remove_tree_quietly(*iconset);
                return png;
            }
        }
    }
    remove_tree_quietly(*iconset);
    return preview_in_temp_file(icns);
}

std::optional<std::string> encode_file_as_data_url(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || bytes.empty()) return std::nullopt;
    return "data:image/png;base64," + base64_encode(bytes);
}

std::optional<std::string> app_icon_data_url(std::string_view app_name,
                                             std::optional<std::uint32_t> pid) {
    auto bundle = find_bundle(app_name, pid);
    if (!bundle) return std::nullopt;
    auto icon_file = choose_icon_file(*bundle);
    if (!icon_file) return std::nullopt;
    auto png = has_extension(*icon_file, "icns") ? extract_png_from_icns(*icon_file)
                                                 : preview_in_temp_file(*icon_file);
    if (!png) return std::nullopt;
    auto url = encode_file_as_data_url(*png);
    remove_quietly(*png);
    return url;
}

std::optional<std::string> ToolAppIcons::icon_data_url(std::string_view app_name,
                                                       std::optional<std::uint32_t> pid) {
    return app_icon_data_url(app_name, pid);
}

}  // namespace velmora
