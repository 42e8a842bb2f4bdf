#pragma once
// Text rules shared by the modules: trimming by the Unicode White_Space property and UTF-8
// validity, beside the ASCII-only case folding that the shell shares (base/ascii.h). Texts are
// UTF-8 byte strings; nothing here allocates unless it returns a new string.

#include <string>
#include <string_view>

#include "base/ascii.h"

namespace velmora {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes White_Space code points at both ends and nothing inside. Bytes that are not valid
// UTF-8 are never white space, so an invalid text is trimmed only up to its first bad byte.
std::string_view trim_white_space(std::string_view text);
// The same at the end only.
std::string_view trim_white_space_end(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace velmora
