// The source application's icon: finds the application's bundle (by its process, its fixed place
// or a search), picks the largest icon file in its resources, turns it into a PNG of at most 64
// pixels with the platform's icon tools, and gives it as a "data:image/png;base64," URL. Every
// failure is simply no icon; no temporary file outlives a call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_icons.hpp"

namespace velmora {

// The lookup above as the application-icon plug-in, for the platform whose tools it runs. Other
// platforms install an icon plug-in of their own and never run these tools.
class ToolAppIcons final : public shell::AppIcons {
  public:
    [[nodiscard]] shell::Status initialize(shell::App&) override { return {}; }
    std::optional<std::string> icon_data_url(std::string_view app_name,
                                             std::optional<std::uint32_t> pid) override;
};

// The icon of the application `app_name` (as reported by the capture, not trimmed), whose
// process is `pid` when known.
std::optional<std::string> app_icon_data_url(std::string_view app_name,
                                             std::optional<std::uint32_t> pid);

// A fresh name "velmora-<milliseconds>-<n>-<suffix>" in the temporary directory (TMPDIR, else
// /tmp); <n> tells apart names made in the same millisecond. Nothing is created on disk. None
// only when the clock reads before the Unix epoch.
std::optional<std::filesystem::path> create_temp_path(std::string_view suffix);

// Converts `source` to PNG at `destination`, then scales it to at most 64 pixels in place.
bool create_png_preview(const std::filesystem::path& source,
                        const std::filesystem::path& destination);

// A temporary PNG made from an .icns file, which the caller reads and deletes.
std::optional<std::filesystem::path> extract_png_from_icns(const std::filesystem::path& icns);

// "data:image/png;base64," and the file's bytes; none when unreadable or empty.
std::optional<std::string> encode_file_as_data_url(const std::filesystem::path& file);

}  // namespace velmora
