#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "support/json_record.h"

namespace velmora {
namespace {

TEST(ParseJsonDocument, AllowsSurroundingBlanksOnly) {
    EXPECT_TRUE(parse_json_document(" \n{\"a\":1}\t "));
    const std::pair<std::string_view, std::string_view> errors[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"a\":\n", "EOF while parsing a value at line 2 column 0"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1,]", "unexpected ']'; expected '[', '{', or a literal at line 1 column 4"},
        {"\xEF\xBB\xBF{\"a\":1}", "expected value at line 1 column 1"},
        {"[1e999]", "number out of range"},
    };
    for (const auto& [text, error] : errors) {
        const auto parsed = parse_json_document(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), error) << text;
    }
}

TEST(ParseJsonDocument, WideIntegersCanKeepTheirLow64Bits) {
    const auto wrapped = parse_json_document_wrapping_wide_integers(
        R"([18446744073709551617,12,1.5,-18446744073709551617])");
    ASSERT_TRUE(wrapped) << wrapped.error();
    EXPECT_EQ(wrapped->dump(), "[1,12,1.5,-1.8446744073709552e+19]");
    EXPECT_EQ(parse_json_document("[18446744073709551617]")->at(0).is_number_float(), true)
        << "the plain reader keeps the number's value";
    EXPECT_FALSE(
        parse_json_document_wrapping_wide_integers("\xEF\xBB\xBF"
                                                   "1"));
    EXPECT_FALSE(parse_json_document_wrapping_wide_integers("[1] 2"));
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const auto too_deep = parse_json_document_wrapping_wide_integers(deep);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), parse_json_document(deep).error()) << "the same nesting limit";
}

TEST(ParseJsonDocument, RefusesNestingBeyondTheLimitWhileReading) {
    const auto nested = [](int depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(parse_json_document(nested(max_json_depth, '[', ']')));
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {nested(max_json_depth + 1, '[', ']'), "recursion limit exceeded at line 1 column 513"},
        {nested(100'000, '[', ']'), "recursion limit exceeded at line 1 column 513"},
        {std::string(100'000, '['), "recursion limit exceeded at line 1 column 513"},
        {"{\"a\":\n[\"[{\"," + std::string(600, '['),
         "recursion limit exceeded at line 2 column 517"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_json_document(c.text);
        ASSERT_FALSE(parsed) << c.text.substr(0, 40);
        EXPECT_EQ(parsed.error(), c.error);
    }
    std::string objects;
    for (int i = 0; i < 100'000; ++i) objects += R"({"showApp":)";
    EXPECT_EQ(parse_json_document(objects).error(), "recursion limit exceeded at line 1 column " +
                                                        std::to_string(max_json_depth * 11 + 1));
}

// A long reading asked to stop ends early; the same text read to its end is one value, and so
// is a stop that is never asked for, errors and all.
TEST(ParseJsonDocument, ALongReadingEndsOnceAskedToStop) {
    const std::string text = R"({"text":")" + std::string(1 << 20, 'a') + R"("})";
    std::stop_source source;
    const auto read = parse_json_document_wrapping_wide_integers(text, source.get_token());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->at("text").get_ref<const std::string&>().size(), std::size_t{1} << 20);
    EXPECT_EQ(parse_json_document_wrapping_wide_integers("[1,", source.get_token()).error(),
              parse_json_document_wrapping_wide_integers("[1,").error());

    source.request_stop();
    const auto stopped = parse_json_document_wrapping_wide_integers(text, source.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kJsonReadingAbandoned);
}

TEST(ParseJsonDocument, SyntaxErrorsDoNotEchoTheInput) {
    const auto parsed = parse_json_document(R"({"api_key":"sk-secret" "x"})");
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.error().contains("sk-secret")) << parsed.error();
}

TEST(JsonRecordReader, ReadsDeclaredMembersWithSerdeStyleErrors) {
    const auto value = nlohmann::json::parse(
        R"({"modifiers":["Meta","Shift"],"code":"KeyK","doubleTap":true,"extra":null})");
    const auto record = JsonRecordReader::open(value, "ShortcutBindingInput").value();
    EXPECT_EQ(record.required_string("code").value(), "KeyK");
    EXPECT_EQ(record.required_string_list("modifiers").value(),
              (std::vector<std::string>{"Meta", "Shift"}));
    EXPECT_EQ(record.optional_bool("double_tap", "doubleTap").value(), true);
    EXPECT_EQ(record.optional_bool("extra").value(), std::nullopt);
    EXPECT_EQ(record.optional_bool("absent").value(), std::nullopt);
    EXPECT_EQ(record.required_string("absent").error(), "missing field `absent`");
    EXPECT_EQ(record.required_string("modifiers").error(),
              "invalid type: sequence, expected a string");
    EXPECT_EQ(record.required_string_list("code").error(),
              "invalid type: string \"KeyK\", expected a sequence");
    EXPECT_EQ(record.optional_bool("code").error(),
              "invalid type: string \"KeyK\", expected a boolean");
}

TEST(JsonRecordReader, NamesTheRecordWhenTheValueIsNotAnObject) {
    const std::pair<nlohmann::json, std::string_view> cases[] = {
        {nlohmann::json(nullptr), "invalid type: null, expected struct R"},
        {nlohmann::json(true), "invalid type: boolean `true`, expected struct R"},
        {nlohmann::json(-3), "invalid type: integer `-3`, expected struct R"},
        {nlohmann::json(1.5), "invalid type: floating point `1.5`, expected struct R"},
        {nlohmann::json("x\"y"), "invalid type: string \"x\\\"y\", expected struct R"},
        {nlohmann::json::array(), "invalid type: sequence, expected struct R"},
    };
    for (const auto& [value, error] : cases) {
        EXPECT_EQ(JsonRecordReader::open(value, "R").error(), error);
    }
}

TEST(JsonRecordReader, RejectsBothNameAndAlias) {
    const auto value = nlohmann::json::parse(R"({"double_tap":true,"doubleTap":false})");
    EXPECT_EQ(JsonRecordReader::open(value, "B")->optional_bool("double_tap", "doubleTap").error(),
              "duplicate field `double_tap`");
}

TEST(JsonRecordReader, ListItemOfTheWrongTypeIsNamed) {
    const auto value = nlohmann::json::parse(R"({"modifiers":["Meta",1]})");
    EXPECT_EQ(JsonRecordReader::open(value, "B")->required_string_list("modifiers").error(),
              "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace velmora
