// ASCII-only case folding, for names that protocols and file formats define as ASCII (charset
// labels, provider ids, window classes, program names): the case of other letters is left alone,
// whatever the locale says.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace velmora {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases the ASCII letters A-Z and leaves every other byte unchanged.
inline std::string to_ascii_lower(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), ascii_lower);
    return lowered;
}

// Compares two texts ignoring the case of ASCII letters only.
constexpr bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace velmora
