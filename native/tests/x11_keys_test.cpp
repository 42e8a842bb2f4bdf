// The accepted key codes against the X11 key table: every code a binding may name is one the
// desktop backend can grab, or it is on the list below of keys X11 has no symbol for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "shortcut.h"

// Last: X11's headers define macros (None, Status) that would clash with the headers above.
// clang-format off
#include "x11_keys.hpp"
#include <X11/Xlib.h>
// clang-format on

namespace {

// Accepted codes that X11 names no symbol for. A binding on one is grabbed at the key's evdev
// position where the keyboard has one (NumpadParenLeft, Props, ...), and refused with a message
// otherwise; it is never grabbed on another key.
constexpr std::array<std::string_view, 24> kWithoutSymbol = {
    "Abort",
    "Fn",
    "FnLock",
    "KeyboardLayoutSelect",
    "LaunchAssistant",
    "LaunchControlPanel",
    "NumpadBackspace",
    "NumpadClearEntry",
    "NumpadHash",
    "NumpadMemoryAdd",
    "NumpadMemoryClear",
    "NumpadMemoryRecall",
    "NumpadMemoryStore",
    "NumpadMemorySubtract",
    "NumpadParenLeft",
    "NumpadParenRight",
    "PrivacyScreenToggle",
    "Props",
    "Resume",
    "SelectTask",
    "ShowAllWindows",
    "Turbo",
    "Unidentified",
    "ZoomToggle",
};

std::vector<std::string> accepted_codes() {
    std::vector<std::string> codes;
    for (char letter = 'A'; letter <= 'Z'; ++letter) codes.push_back(std::string("Key") + letter);
    for (char digit = '0'; digit <= '9'; ++digit) {
        codes.push_back(std::string("Digit") + digit);
        codes.push_back(std::string("Numpad") + digit);
    }
    for (int n = 1; n <= 35; ++n) codes.push_back("F" + std::to_string(n));
    for (std::string_view code : velmora::named_key_codes()) codes.emplace_back(code);
    return codes;
}

TEST(X11Keys, EveryAcceptedCodeHasASymbolOrIsListedWithout) {
    const auto codes = accepted_codes();
    ASSERT_EQ(codes.size(), 215u);
    for (const std::string& code : codes) {
        ASSERT_TRUE(velmora::is_supported_key_code(code)) << code;
        const bool listed = std::ranges::find(kWithoutSymbol, code) != kWithoutSymbol.end();
        EXPECT_EQ(shell::gtk::keysym_for_code(code).has_value(), !listed)
            << code
            << (listed ? " is listed as having no X11 symbol, but has one" : " has no X11 symbol");
    }
}

TEST(X11Keys, PatternedCodesMapToTheirOwnSymbols) {
    struct Case {
        std::string_view code;
        const char* symbol;
    };
    for (auto [code, symbol] :
         {Case{"KeyA", "a"}, Case{"KeyZ", "z"}, Case{"Digit0", "0"}, Case{"Digit9", "9"},
          Case{"Numpad0", "KP_0"}, Case{"Numpad9", "KP_9"}, Case{"F1", "F1"}, Case{"F12", "F12"},
          Case{"F35", "F35"}}) {
        EXPECT_EQ(shell::gtk::keysym_for_code(code), XStringToKeysym(symbol)) << code;
    }
    for (std::string_view code : {"F0", "F36", "F01", "Key", "KeyAB", "Keya", "Digit10"}) {
        EXPECT_FALSE(shell::gtk::keysym_for_code(code).has_value()) << code;
        EXPECT_FALSE(velmora::is_supported_key_code(code)) << code;
    }
}

}  // namespace
