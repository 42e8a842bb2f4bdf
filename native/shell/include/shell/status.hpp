// The result type every fallible shell operation returns: nothing or a message text.
#pragma once

#include <expected>
#include <string>

namespace shell {

using Status = std::expected<void, std::string>;

}  // namespace shell
