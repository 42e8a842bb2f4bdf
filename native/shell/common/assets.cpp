#include "shell/assets.hpp"

#include <string>

namespace shell {

std::optional<Asset> find_asset(AssetTable table, std::string_view request_path) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("..") != std::string_view::npos) return std::nullopt;
    std::string absolute = path.front() == '/' ? std::string(path) : "/" + std::string(path);
    for (const Asset& asset : table) {
        if (asset.path == absolute) return asset;
    }
    return std::nullopt;
}

}  // namespace shell
