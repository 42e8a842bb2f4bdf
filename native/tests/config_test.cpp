// Settings: the seeded defaults, get/update, and the active-provider lookup.
#include "config.h"

#include <gtest/gtest.h>

#include "db.h"
#include "store_test_env.h"

namespace velmora {
namespace {

using SettingsTest = testing::OpenStoreTest;

TEST_F(SettingsTest, FreshDatabaseHoldsExactlyTheSeedsInOrder) {
    const auto keys = query_raw("SELECT key FROM settings ORDER BY rowid");
    const std::vector<std::string> expected{"gemini",
                                            "openai",
                                            "grok",
                                            "deepseek",
                                            "lmstudio",
                                            "claude",
                                            "model_selected",
                                            "startup_at_login",
                                            "run_last_action_when_windows_opens",
                                            "theme",
                                            "action_preferences",
                                            "language",
                                            "history_enabled",
                                            "history_limit",
                                            "auto_check_updates",
                                            "translate_first_click_notice_pending",
                                            "ai_provider_setup_notice_pending",
                                            "share_usage_statistics",
                                            "analytic_key",
                                            "analytic_url",
                                            "prompt_translate",
                                            "prompt_improve",
                                            "prompt_rephrase",
                                            "prompt_fix_spelling",
                                            "shortcuts"};
    EXPECT_EQ(keys, expected);
    for (const auto& seed : default_settings()) {
        EXPECT_EQ(db_->get_setting(seed.key).value(), std::string(seed.value)) << seed.key;
    }
}

TEST_F(SettingsTest, SeededValues) {
    const std::pair<std::string_view, std::string_view> simple[] = {
        {"model_selected", "gemini"},
        {"startup_at_login", "false"},
        {"run_last_action_when_windows_opens", "false"},
        {"theme", "auto"},
        {"language", "en"},
        {"history_enabled", "true"},
        {"history_limit", "10"},
        {"auto_check_updates", "true"},
        {"translate_first_click_notice_pending", "true"},
        {"ai_provider_setup_notice_pending", "true"},
        {"share_usage_statistics", "true"},
        {"analytic_key", "9e0b4d5a3c7e1f6b8d2a0c4e6f1b3d5a"},
        {"analytic_url", "https://api.mixpanel.com/track"},
        {"action_preferences",
         R"({"orderedActionIds":["improve","translate","rephrase","fix_spelling"],"enabledActions":{"improve":true,"translate":true,"rephrase":true,"fix_spelling":true}})"},
        {"shortcuts",
         R"({"showApp":{"modifiers":["Meta"],"code":"KeyK"},"actions":{"improve":{"modifiers":["Meta"],"code":"KeyI"},"translate":{"modifiers":["Meta"],"code":"KeyT"},"rephrase":{"modifiers":["Meta"],"code":"KeyR"},"fix_spelling":{"modifiers":["Meta"],"code":"KeyF"}}})"},
        {"lmstudio",
         R"({"api_url":"http://127.0.0.1:1234/v1/chat/completions","api_key":"","model":""})"},
    };
    for (const auto& [key, value] : simple) {
        EXPECT_EQ(db_->get_setting(key).value(), std::string(value)) << key;
    }
    EXPECT_EQ(db_->get_setting("action_preferences").value()->size(), 157u);
    EXPECT_EQ(db_->get_setting("shortcuts").value()->size(), 256u);
}

TEST_F(SettingsTest, ProviderSeedsHoldTheirUrlAndModelWithAnEmptyKey) {
    const std::tuple<std::string_view, std::string_view, std::string_view> expected[] = {
        {"gemini", "https://generativelanguage.googleapis.com/v1beta",
         "gemini-3.1-flash-lite-preview"},
        {"openai", "https://api.openai.com/v1/chat/completions", "gpt-4.1-mini"},
        {"grok", "https://api.x.ai/v1/chat/completions", "grok-4"},
        {"deepseek", "https://api.deepseek.com/chat/completions", "deepseek-chat"},
        {"lmstudio", "http://127.0.0.1:1234/v1/chat/completions", ""},
        {"claude", "https://api.anthropic.com/v1/messages", "claude-sonnet-4-20250514"},
    };
    for (const auto& [id, url, model] : expected) {
        const auto json = db_->get_setting(id).value().value();
        EXPECT_TRUE(json.starts_with(R"({"api_url":)")) << "members in order: " << json;
        const auto config = parse_stored_provider_config(json).value();
        EXPECT_EQ(config.api_url, url);
        EXPECT_EQ(config.api_key, "");
        EXPECT_EQ(config.model, model);
    }
}

TEST(BuiltInPrompts, HaveTheirExactLengthsAndShape) {
    const std::pair<std::string_view, std::size_t> sizes[] = {
        {"improve", 569}, {"rephrase", 571}, {"translate", 427}, {"fix_spelling", 818}};
    for (const auto& [action, size] : sizes) {
        const auto prompt = default_prompt(action).value();
        EXPECT_EQ(prompt.size(), size) << action;
        EXPECT_FALSE(prompt.ends_with('\n')) << action;
        EXPECT_EQ(prompt.find("{{text}}"), std::string_view::npos) << action;
        EXPECT_EQ(prompt.find('\r'), std::string_view::npos) << action;
    }
    EXPECT_FALSE(default_prompt("summarize"));
    EXPECT_TRUE(
        default_prompt("fix_spelling")
            ->contains(
                "return EXACTLY the text \"[[NO_CORRECTIONS_NEEDED]]\" followed by a newline"));
    EXPECT_EQ(default_prompt("translate").value(),
              "You are a professional translator. Analyze the following text and determine its "
              "language.\n"
              "- If the text is in English, translate it to Spanish.\n"
              "- If the text is in Spanish, translate it to English.\n"
              "- If the text is in any other language, translate it to English.\n"
              "\n"
              "Return ONLY the translated text, without any explanation, notes, or additional "
              "commentary.\n"
              "- Do NOT add a period at the end if the original text does not have one.");
}

TEST_F(SettingsTest, ChangedValueSurvivesARestartAndADeletedKeyIsReseeded) {
    ASSERT_TRUE(db_->update_setting("theme", "dark"));
    exec_raw("DELETE FROM settings WHERE key = 'prompt_improve';");
    reopen();
    EXPECT_EQ(db_->get_setting("theme").value(), "dark");
    EXPECT_EQ(db_->get_setting("prompt_improve").value(), std::string(*default_prompt("improve")));
}

TEST_F(SettingsTest, GetAndUpdate) {
    EXPECT_EQ(db_->get_setting("no_such_key").value(), std::nullopt);

    ASSERT_TRUE(db_->update_setting("brand_new", " padded "));
    EXPECT_EQ(db_->get_setting("brand_new").value(), " padded ") << "stored and read unchanged";

    exec_raw("INSERT INTO settings VALUES ('twice', 'a'), ('twice', 'b');");
    ASSERT_TRUE(db_->update_setting("twice", "c"));
    EXPECT_EQ(query_raw("SELECT value FROM settings WHERE key = 'twice'"),
              (std::vector<std::string>{"c", "c"}));
}

TEST_F(SettingsTest, NullValueIsAParseError) {
    exec_raw("UPDATE settings SET value = NULL WHERE key = 'theme';");
    EXPECT_EQ(db_->get_setting("theme").error(),
              "Failed to parse settings value: Invalid column type Null at index: 0, name: value");
}

TEST_F(SettingsTest, SelectionIsNormalisedToOneOfTheSixProviders) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {" OpenAI ", "openai", "OpenAI"},
        {"claude", "claude", "Claude"},
        {"GROK", "grok", "Grok"},
        {"DeepSeek\n", "deepseek", "DeepSeek"},
        {"lmstudio", "lmstudio", "LM Studio"},
        {"open ai", "gemini", "Gemini"},
        {"GEMINI", "gemini", "Gemini"},
        {"mistral", "gemini", "Gemini"},
        {"", "gemini", "Gemini"},
    };
    for (const auto& [selected, id, name] : cases) {
        ASSERT_TRUE(db_->update_setting("model_selected", selected));
        const auto config = db_->get_selected_provider_config();
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->provider_id, id) << selected;
        EXPECT_EQ(config->provider, name) << selected;
    }
}

TEST_F(SettingsTest, SelectedProviderCopiesItsStoredMembersUnchanged) {
    ASSERT_TRUE(db_->update_setting("model_selected", "openai"));
    ASSERT_TRUE(db_->update_setting(
        "openai", R"(  {"model":" gpt-x ","api_key":"sk-1","api_url":"http://h/v1","note":1}  )"));
    const auto config = db_->get_selected_provider_config().value();
    EXPECT_EQ(config.api_url, "http://h/v1");
    EXPECT_EQ(config.api_key, "sk-1");
    EXPECT_EQ(config.model, " gpt-x ");
}

TEST_F(SettingsTest, MissingRowsTakeTheBuiltInFallbacks) {
    exec_raw("DELETE FROM settings WHERE key IN ('model_selected', 'gemini', 'claude');");
    auto config = db_->get_selected_provider_config().value();
    EXPECT_EQ(config.provider_id, "gemini");
    EXPECT_EQ(config.model, "gemini-2.5-flash");
    EXPECT_EQ(config.api_url, "https://generativelanguage.googleapis.com/v1beta");

    ASSERT_TRUE(db_->update_setting("model_selected", "claude"));
    config = db_->get_selected_provider_config().value();
    EXPECT_EQ(config.model, "claude-sonnet-4-20250514");
    EXPECT_EQ(config.api_url, "https://api.anthropic.com/v1/messages");
}

TEST_F(SettingsTest, InvalidStoredConfigurationsNameTheProviderAndTheProblem) {
    ASSERT_TRUE(db_->update_setting("model_selected", "claude"));
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {R"({"api_url":"u","api_key":"k"})", "missing field `model`"},
        {R"({"api_url":"u","api_key":5,"model":"m"})",
         "invalid type: integer `5`, expected a string"},
        {R"("just text")",
         "invalid type: string \"just text\", expected struct StoredProviderConfig"},
        {"[]", "invalid type: sequence, expected struct StoredProviderConfig"},
        {R"({"api_url":"u","api_key":"k","model":"m"} x)",
         "trailing characters at line 1 column 43"},
    };
    for (const auto& [json, error] : cases) {
        ASSERT_TRUE(db_->update_setting("claude", json));
        const auto config = db_->get_selected_provider_config();
        ASSERT_FALSE(config) << json;
        EXPECT_EQ(config.error(), "Failed to parse claude provider config: " + error) << json;
    }
}

TEST(SettingIsTrue, TrimsAndIgnoresAsciiCase) {
    EXPECT_TRUE(setting_is_true(std::string(" TRUE\n")));
    EXPECT_TRUE(setting_is_true(std::string("True")));
    for (const char* off : {"false", "", "1", "yes", "on", "truee"}) {
        EXPECT_FALSE(setting_is_true(std::string(off))) << off;
    }
    EXPECT_FALSE(setting_is_true(std::nullopt));
    EXPECT_TRUE(setting_is_true(std::nullopt, /*missing_means=*/true));
}

}  // namespace
}  // namespace velmora
