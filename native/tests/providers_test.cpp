#include <gtest/gtest.h>

#include "ai.h"
#include "providers/claude.h"
#include "providers/gemini.h"
#include "providers/openai.h"

namespace velmora {
namespace {

using nlohmann::json;

SelectedProviderConfig config(std::string id, std::string url, std::string key, std::string model) {
    return {id, "Name", std::move(url), std::move(key), std::move(model)};
}

TEST(OpenAiProvider, BuildsTheChatCompletionsRequest) {
    const OpenAiProvider provider;
    const auto c = config("openai", "https://h/v1/chat/completions", "sk", "gpt");
    EXPECT_EQ(provider.build_url(c), "https://h/v1/chat/completions");
    EXPECT_EQ(provider.build_body("Hi \"you\"", c).dump(),
              R"({"messages":[{"content":"Hi \"you\"","role":"user"}],"model":"gpt"})");
    EXPECT_EQ(provider.auth_header(c), "sk");
    EXPECT_TRUE(provider.extra_headers(c).empty());
    // LM Studio without a key still authenticates, with an empty token.
    EXPECT_EQ(provider.auth_header(config("lmstudio", "u", "", "m")), "");
}

TEST(OpenAiProvider, ReadsTheAnswerText) {
    const OpenAiProvider provider;
    const auto with_content = [](json content) {
        return json{{"choices", json::array({{{"message", {{"content", content}}}}})}};
    };
    struct Case {
        const char* what;
        json response;
        std::string text;
    };
    const Case cases[] = {
        {"string trimmed", with_content(" word \n"), "word"},
        {"only blanks", with_content("   "), ""},
        {"unicode blanks",
         with_content("\xC2\xA0"
                      "x\xE3\x80\x80"),
         "x"},
        {"text parts",
         with_content(json::array({{{"text", "a"}}, {{"type", "t"}}, {{"text", " b "}}})), "a\n b"},
        {"parts without text", with_content(json::array({{{"type", "t"}}, "s", 5})),
         "No response from AI"},
        {"empty parts", with_content(json::array()), "No response from AI"},
        {"content a number", with_content(5), "No response from AI"},
        {"choices empty", json{{"choices", json::array()}}, "No response from AI"},
        {"choices missing", json::object(), "No response from AI"},
        {"choices not an array", json{{"choices", {{"message", 1}}}}, "No response from AI"},
        {"not an object", json::array(), "No response from AI"},
    };
    for (const auto& c : cases) EXPECT_EQ(provider.parse_text(c.response), c.text) << c.what;
}

TEST(ProviderTokens, CountOnlyNonNegativeIntegersModulo32Bits) {
    const OpenAiProvider provider;
    struct Case {
        const char* usage;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"12", 12},        {"12.0", 0}, {"-5", 0},
        {"\"12\"", 0},     {"1e2", 0},  {"4294967296", 0},
        {"4294967297", 1}, {"null", 0}, {"18446744073709551616", 0},
    };
    for (const auto& c : cases) {
        const auto response = json::parse(std::string(R"({"usage":{"prompt_tokens":)") + c.usage +
                                          R"(,"completion_tokens":2,"total_tokens":3}})");
        const auto tokens = provider.parse_tokens(response);
        EXPECT_EQ(tokens.prompt_tokens, c.count) << c.usage;
        EXPECT_EQ(tokens.response_tokens, 2u);
        EXPECT_EQ(tokens.total_tokens, 3u) << "the total is taken as sent";
    }
    const auto none = provider.parse_tokens(json{{"usage", "x"}});
    EXPECT_EQ(none.prompt_tokens + none.response_tokens + none.total_tokens, 0u);
}

TEST(ClaudeProvider, BuildsTheMessagesRequest) {
    const ClaudeProvider provider;
    const auto c = config("claude", "https://h/v1/messages", "ck", "claude-x");
    EXPECT_EQ(provider.build_url(c), "https://h/v1/messages");
    EXPECT_EQ(
        provider.build_body("p", c).dump(),
        R"({"max_tokens":1024,"messages":[{"content":"p","role":"user"}],"model":"claude-x"})");
    EXPECT_EQ(provider.auth_header(c), std::nullopt);
    const auto headers = provider.extra_headers(c);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].name, "x-api-key");
    EXPECT_EQ(headers[0].value, "ck");
    EXPECT_EQ(headers[1].name, "anthropic-version");
    EXPECT_EQ(headers[1].value, "2023-06-01");
}

TEST(ClaudeProvider, ReadsTextPartsAndAddsTheTokens) {
    const ClaudeProvider provider;
    EXPECT_EQ(provider.parse_text(json::parse(R"({"content":[{"type":"text","text":" hi "}]})")),
              "hi");
    EXPECT_EQ(provider.parse_text(json::parse(R"({"content":"hi"})")), "No response from AI");
    const auto tokens = provider.parse_tokens(
        json::parse(R"({"usage":{"input_tokens":4294967295,"output_tokens":2}})"));
    EXPECT_EQ(tokens.prompt_tokens, 4294967295u);
    EXPECT_EQ(tokens.response_tokens, 2u);
    EXPECT_EQ(tokens.total_tokens, 1u);
}

TEST(GeminiProvider, PutsModelAndKeyIntoTheUrl) {
    const GeminiProvider provider;
    EXPECT_EQ(provider.build_url(config("gemini", "https://h/v1beta//", "K", "g-1")),
              "https://h/v1beta/models/g-1:generateContent?key=K");
    EXPECT_EQ(provider.build_url(config("gemini", "https://h/v1beta", "K", "g-1")),
              "https://h/v1beta/models/g-1:generateContent?key=K");
    const auto c = config("gemini", "u", "K", "g-1");
    EXPECT_EQ(provider.build_body("p", c).dump(), R"({"contents":[{"parts":[{"text":"p"}]}]})");
    EXPECT_EQ(provider.auth_header(c), std::nullopt);
    EXPECT_TRUE(provider.extra_headers(c).empty());
}

TEST(GeminiProvider, ReadsOnlyTheFirstPart) {
    const GeminiProvider provider;
    EXPECT_EQ(provider.parse_text(
                  json::parse(R"({"candidates":[{"content":{"parts":[{"text":" ok\n"}]}}]})")),
              "ok");
    EXPECT_EQ(provider.parse_text(json::parse(
                  R"({"candidates":[{"content":{"parts":[{"x":1},{"text":"later"}]}}]})")),
              "No response from AI");
    const auto tokens = provider.parse_tokens(json::parse(
        R"({"usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":2,"totalTokenCount":4}})"));
    EXPECT_EQ(tokens.prompt_tokens, 1u);
    EXPECT_EQ(tokens.response_tokens, 2u);
    EXPECT_EQ(tokens.total_tokens, 4u);
}

TEST(GetProvider, ChoosesTheAdapterByExactId) {
    for (const char* id : {"openai", "grok", "deepseek", "lmstudio"}) {
        EXPECT_NE(dynamic_cast<OpenAiProvider*>(get_provider(id).get()), nullptr) << id;
    }
    EXPECT_NE(dynamic_cast<ClaudeProvider*>(get_provider("claude").get()), nullptr);
    for (const char* id : {"gemini", "OpenAI", "", "mistral"}) {
        EXPECT_NE(dynamic_cast<GeminiProvider*>(get_provider(id).get()), nullptr) << id;
    }
}

}  // namespace
}  // namespace velmora
