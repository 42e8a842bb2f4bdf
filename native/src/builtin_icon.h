// The application's own 32 by 32 RGBA picture (native/icons/32x32.png), built into the
// executable: the tray icon and the default window icon.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

std::span<const std::uint8_t> builtin_icon_png();

}  // namespace velmora
