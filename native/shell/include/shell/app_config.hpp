// What a desktop shell is started with: the product, its windows and where the page comes from.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/window.hpp"

namespace shell {

struct WindowConfig {
    std::string label;
    std::string page = "index.html";  // path of the entry document within the page's files
    std::string title;
    Size size{800, 600};
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool visible = true;
    bool resizable = true;
};

struct AppConfig {
    std::string product_name;
    std::string identifier;  // reverse-domain application identifier
    std::string version;
    std::vector<WindowConfig> windows;
    AssetTable assets;
    std::vector<std::uint8_t> window_icon_png;  // default icon of every window; may be empty
    // When set, pages load from this loopback development server instead of the embedded files.
    std::optional<std::string> dev_server_url;
};

// The variable that names the development server, e.g. "http://127.0.0.1:5173".
inline constexpr const char* dev_server_env = "VELMORA_DEV_SERVER_URL";
// Set to "1" to let WebKitWebDriver drive the application (end-to-end tests only).
inline constexpr const char* automation_env = "VELMORA_ALLOW_AUTOMATION";

// Reads dev_server_env: nothing when unset or empty, the URL when it is an http URL on
// 127.0.0.1, and an error for anything else (the page is never loaded from another host).
[[nodiscard]] std::expected<std::optional<std::string>, std::string>
dev_server_url_from_environment();

}  // namespace shell
