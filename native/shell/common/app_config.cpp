#include "shell/app_config.hpp"

#include <cstdlib>
#include <string_view>

namespace shell {

std::expected<std::optional<std::string>, std::string> dev_server_url_from_environment() {
    const char* value = std::getenv(dev_server_env);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string_view url(value);
    constexpr std::string_view prefix = "http://127.0.0.1";
    // Only the loopback host, optionally with a port, then the end or a path: anything else
    // (user information, another host after the prefix) could point elsewhere.
    bool loopback = url.starts_with(prefix);
    std::string_view rest = loopback ? url.substr(prefix.size()) : std::string_view{};
    if (loopback && rest.starts_with(':')) {
        std::size_t digits = rest.find_first_not_of("0123456789", 1);
        loopback = rest.size() > 1 && digits != 1;  // at least one digit
        rest = digits == std::string_view::npos ? std::string_view{} : rest.substr(digits);
    }
    loopback = loopback && (rest.empty() || rest.front() == '/');
    if (!loopback) {
        return std::unexpected(std::string(dev_server_env) +
                               " must name a development server on http://127.0.0.1, not " +
                               std::string(url));
    }
    return std::string(url);
}

}  // namespace shell
