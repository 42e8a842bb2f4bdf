// The source application's icon: the picture of the application a capture came from, given by
// its name (as the capture reports it) and its process id when known. Each platform finds it its
// own way; the result is a "data:image/png;base64," URL of a PNG at most 64 pixels on its longer
// side, or none. Every failure is simply no icon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace shell {

class AppIcons : public Plugin {
  public:
    virtual std::optional<std::string> icon_data_url(std::string_view app_name,
                                                     std::optional<std::uint32_t> pid) = 0;
};

}  // namespace shell
