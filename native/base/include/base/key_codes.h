// The keyboard-event codes ("KeyK", "Digit4", "Numpad7", "F12") that follow a pattern, read in
// one place for the shortcut rules and for the desktop backend that maps codes to keys. The
// named codes ("ArrowUp", "MediaPlayPause") are listed where they are used.
#pragma once

#include <optional>
#include <string_view>

namespace velmora {

// KeyA-KeyZ, Digit0-Digit9, Numpad0-Numpad9 and F1-F35 (the highest function key a keyboard
// event names).
enum class KeyCodeFamily { letter, digit, numpad_digit, function };

struct PatternedKeyCode {
    KeyCodeFamily family;
    // 0 for KeyA to 25 for KeyZ; the digit; the function key's number, 1 to 35.
    int index;
};

namespace key_codes_detail {

constexpr std::optional<int> single_in(std::string_view rest, char first, char last) {
    if (rest.size() != 1 || rest[0] < first || rest[0] > last) return std::nullopt;
    return rest[0] - first;
}

// "1" to "35", without leading zeros.
constexpr std::optional<int> function_key_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > 35) return std::nullopt;
    return n;
}

}  // namespace key_codes_detail

constexpr std::optional<PatternedKeyCode> patterned_key_code(std::string_view code) {
    using namespace key_codes_detail;
    struct Pattern {
        std::string_view prefix;
        KeyCodeFamily family;
        char first, last;
    };
    constexpr Pattern single_character_patterns[] = {
        {"Key", KeyCodeFamily::letter, 'A', 'Z'},
        {"Digit", KeyCodeFamily::digit, '0', '9'},
        {"Numpad", KeyCodeFamily::numpad_digit, '0', '9'},
    };
    for (const Pattern& pattern : single_character_patterns) {
        if (!code.starts_with(pattern.prefix)) continue;
        if (auto index =
                single_in(code.substr(pattern.prefix.size()), pattern.first, pattern.last)) {
            return PatternedKeyCode{pattern.family, *index};
        }
    }
    if (code.starts_with("F")) {
        if (auto n = function_key_number(code.substr(1))) {
            return PatternedKeyCode{KeyCodeFamily::function, *n};
        }
    }
    return std::nullopt;
}

}  // namespace velmora
