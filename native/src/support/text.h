#pragma once
// Text rules shared by the modules: trimming by the Unicode White_Space property, ASCII-only
// case folding, and UTF-8 validity. Texts are UTF-8 byte strings; nothing here allocates
// unless it returns a new string.

#include <string>
#include <string_view>

namespace velmora {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes White_Space code points at both ends and nothing inside. Bytes that are not valid
// UTF-8 are never white space, so an invalid text is trimmed only up to its first bad byte.
std::string_view trim_white_space(std::string_view text);
// The same at the end only.
std::string_view trim_white_space_end(std::string_view text);

// Lower-cases the ASCII letters A-Z and leaves every other byte unchanged.
std::string to_ascii_lower(std::string_view text);

// Compares two texts ignoring the case of ASCII letters only.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view text);

}  // namespace velmora
