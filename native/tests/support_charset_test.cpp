#include <gtest/gtest.h>

#include "support/base64.h"
#include "support/charset.h"

namespace velmora {
namespace {

TEST(CharsetParameter, ReadsTheParameterOfAValidMediaType) {
    struct Case {
        std::string_view content_type;
        std::optional<std::string> charset;
    };
    const Case cases[] = {
        {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html;charset=\"utf-16\"", "utf-16"},
        {"application/json; format=x; CHARSET=latin1", "latin1"},
        {"application/json", std::nullopt},
        {"", std::nullopt},
        {"text/plain; charset", std::nullopt},           // not a media type
        {"text; charset=latin1", std::nullopt},          // no subtype
        {"text/plain; charset=\xC3\xA9", std::nullopt},  // not printable ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(charset_parameter(c.content_type), c.charset) << c.content_type;
    }
}

TEST(EncodingForLabel, FollowsTheEncodingStandardLabels) {
    EXPECT_EQ(encoding_for_label("latin1"), "windows-1252");
    EXPECT_EQ(encoding_for_label(" ISO-8859-1 "), "windows-1252");
    EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
    EXPECT_EQ(encoding_for_label("Shift_JIS"), "Shift_JIS");
    EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
    EXPECT_EQ(encoding_for_label("klingon"), std::nullopt);
}

TEST(DecodeBodyText, UsesTheDeclaredCharsetAndTheByteOrderMark) {
    struct Case {
        const char* what;
        std::string body;
        std::string_view content_type;
        std::string text;
    };
    const Case cases[] = {
        {"latin-1 charset", "caf\xE9 \x80", "text/plain; charset=ISO-8859-1",
         "caf\xC3\xA9 \xE2\x82\xAC"},
        {"no charset is UTF-8", "caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
        {"unknown charset is UTF-8", "caf\xC3\xA9", "text/plain; charset=klingon", "caf\xC3\xA9"},
        {"UTF-16LE with BOM overrides the charset",
         std::string("\xFF\xFE{\0\"\0m\0\"\0:\0\"\0\xE9\0\"\0}\0", 20),
         "application/json; charset=latin1", "{\"m\":\"\xC3\xA9\"}"},
        {"UTF-16BE with BOM", std::string("\xFE\xFF\0h\0i", 6), "", "hi"},
        {"UTF-8 BOM dropped", "\xEF\xBB\xBFok", "text/plain; charset=latin1", "ok"},
        {"bad UTF-8 bytes",
         "a\xFF"
         "b\xE2\x82",
         "",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"lone surrogate and odd byte",
         std::string("\x00\xD8"
                     "a\0"
                     "b",
                     5),
         "text/plain; charset=utf-16le",
         "\xEF\xBF\xBD"
         "a\xEF\xBF\xBD"},
        {"koi8-r through the C library", "\xF0\xD2\xC9", "text/plain; charset=koi8-r",
         "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"replacement encoding", "anything", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.what;
    }
}

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xFB\xFF\xBF"), "+/+/");
}

}  // namespace
}  // namespace velmora
