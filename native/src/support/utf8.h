// Decoding of bytes that should be UTF-8 but may not be, such as a child process's output.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// `bytes` as valid UTF-8: every maximal invalid subsequence becomes one U+FFFD, as the
// Encoding Standard's UTF-8 decoder does.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace velmora
