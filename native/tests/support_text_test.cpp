#include <gtest/gtest.h>

#include "support/text.h"

namespace velmora {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\u00a0\u2003\u3000text\u2029\u0085", "text"},
        {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not White_Space
        {"\ufeffbom", "\ufeffbom"},                            // not White_Space
        {"", ""},
        {" \u1680 ", ""},
        {" caf\u00e9 ", "caf\u00e9"},
        {" \xff ", "\xff"},  // invalid bytes stop the trim
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trim_white_space(input), expected) << input;
    }
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(to_ascii_lower("GeMiNi \u00c9"), "gemini \u00c9");
    EXPECT_TRUE(equals_ignore_ascii_case("TRUE", "true"));
    EXPECT_FALSE(equals_ignore_ascii_case("\u00c9", "\u00e9"));
    EXPECT_FALSE(equals_ignore_ascii_case("true", "tru"));
}

TEST(Utf8, RejectsMalformedSequences) {
    EXPECT_TRUE(is_valid_utf8("plain \u00e9 \u20ac \U0001f600"));
    for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
}

}  // namespace
}  // namespace velmora
