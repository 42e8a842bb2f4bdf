#pragma once
// Conversion of a plaintext SQLite file into an encrypted SQLCipher database in place.
// Private to the store. The plaintext file is never written: the data is exported into a new
// keyed file beside it, the copy is checked table by table, and only then renamed over the
// original, so a failure at any step leaves the plaintext file as it was. A path that is a link
// converts the file the link leads to, beside it, and leaves the link as it is.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Points between the steps where a caller may stop the conversion (tests inject failures).
enum class ConversionStep { exported, verified };
using ConversionCheckpoint = std::function<std::expected<void, std::string>(ConversionStep step)>;

// The file the export writes beside the database file `path` (the file itself, not a link to
// it) before it takes the file's place.
std::filesystem::path conversion_target_path(const std::filesystem::path& path);

// Gives the engine's or the system's error text on failure.
[[nodiscard]] std::expected<void, std::string> encrypt_plaintext_database(
    const std::filesystem::path& path, std::string_view passphrase,
    const ConversionCheckpoint& checkpoint = {});

}  // namespace velmora
