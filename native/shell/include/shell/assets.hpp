// The page's files embedded in the executable, keyed by their path ("/index.html"). The table is
// generated at build time by velmora_embed_assets() (native/shell/cmake/EmbedAssets.cmake).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace shell {

struct Asset {
    std::string_view path;       // absolute within the page, e.g. "/assets/index-1a2b.js"
    std::string_view mime_type;  // e.g. "text/javascript"
    std::string_view content;    // the file's bytes
};

using AssetTable = std::span<const Asset>;

// Finds the asset for a request path; "" and "/" mean "/index.html". A query or fragment is
// ignored. Paths that try to leave the page ("..") find nothing.
std::optional<Asset> find_asset(AssetTable table, std::string_view request_path);

}  // namespace shell
