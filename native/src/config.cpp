#include "config.h"

#include <algorithm>
#include <array>

#include "support/json_record.h"
#include "support/text.h"

namespace velmora {
namespace {

constexpr std::string_view kImprovePrompt =
    "You are a professional writing assistant. Analyze the following text and improve it.\n"
    "- Fix any grammar, spelling, and punctuation errors.\n"
    "- Improve clarity, readability, and flow while preserving the original meaning and tone.\n"
    "- Keep the same language as the original text (if it's in Spanish, improve it in Spanish; "
    "if in English, improve it in English).\n"
    "- Do NOT change the intent or add new information.\n"
    "\n"
    "Return ONLY the improved text, without any explanation, notes, or additional commentary.\n"
    "- Do NOT add a period at the end if the original text does not have one.";

constexpr std::string_view kRephrasePrompt =
    "You are a professional writing assistant. Rephrase the following text.\n"
    "- Rewrite the text using different words and sentence structures while preserving the "
    "exact same meaning.\n"
    "- Keep the same language as the original text (if it's in Spanish, rephrase it in Spanish; "
    "if in English, rephrase it in English).\n"
    "- Maintain the same tone and level of formality.\n"
    "- Do NOT add new information or change the intent.\n"
    "\n"
    "Return ONLY the rephrased text, without any explanation, notes, or additional commentary.\n"
    "- Do NOT add a period at the end if the original text does not have one.";

constexpr std::string_view kTranslatePrompt =
    "You are a professional translator. Analyze the following text and determine its language.\n"
    "- If the text is in English, translate it to Spanish.\n"
    "- If the text is in Spanish, translate it to English.\n"
    "- If the text is in any other language, translate it to English.\n"
    "\n"
    "Return ONLY the translated text, without any explanation, notes, or additional commentary.\n"
    "- Do NOT add a period at the end if the original text does not have one.";

constexpr std::string_view kFixSpellingPrompt =
    "You are a professional spelling and writing checker. Analyze the following text for "
    "spelling, grammar, and punctuation errors.\n"
    "- Keep the same language as the original text (if it's in Spanish, fix it in Spanish; if in "
    "English, fix it in English).\n"
    "- If there are errors, fix them and return ONLY the corrected text.\n"
    "- If there are NO errors and the text is already correct, return EXACTLY the text "
    "\"[[NO_CORRECTIONS_NEEDED]]\" followed by a newline and then the original text unchanged.\n"
    "- Do NOT consider it an error if the text starts with a lowercase letter. Preserve the "
    "original capitalization at the beginning.\n"
    "- Do NOT consider it an error if the text does not end with a period. Do NOT add a period at "
    "the end if the original text does not have one.\n"
    "- Do NOT add any explanation, notes, or additional commentary.";

constexpr std::string_view kActionPreferences =
    R"({"orderedActionIds":["improve","translate","rephrase","fix_spelling"],)"
    R"("enabledActions":{"improve":true,"translate":true,"rephrase":true,"fix_spelling":true}})";

constexpr std::string_view kShortcuts =
    R"({"showApp":{"modifiers":["Meta"],"code":"KeyK"},"actions":{)"
    R"("improve":{"modifiers":["Meta"],"code":"KeyI"},)"
    R"("translate":{"modifiers":["Meta"],"code":"KeyT"},)"
    R"("rephrase":{"modifiers":["Meta"],"code":"KeyR"},)"
    R"("fix_spelling":{"modifiers":["Meta"],"code":"KeyF"}}})";

constexpr std::string_view kGeminiSeed =
    R"({"api_url":"https://generativelanguage.googleapis.com/v1beta","api_key":"",)"
    R"("model":"gemini-3.1-flash-lite-preview"})";
constexpr std::string_view kGeminiFallback =
    R"({"api_url":"https://generativelanguage.googleapis.com/v1beta","api_key":"",)"
    R"("model":"gemini-2.5-flash"})";
constexpr std::string_view kOpenAiSeed =
    R"({"api_url":"https://api.openai.com/v1/chat/completions","api_key":"","model":"gpt-4.1-mini"})";
constexpr std::string_view kGrokSeed =
    R"({"api_url":"https://api.x.ai/v1/chat/completions","api_key":"","model":"grok-4"})";
constexpr std::string_view kDeepSeekSeed =
    R"({"api_url":"https://api.deepseek.com/chat/completions","api_key":"","model":"deepseek-chat"})";
constexpr std::string_view kLmStudioSeed =
    R"({"api_url":"http://127.0.0.1:1234/v1/chat/completions","api_key":"","model":""})";
constexpr std::string_view kClaudeSeed =
    R"({"api_url":"https://api.anthropic.com/v1/messages","api_key":"",)"
    R"("model":"claude-sonnet-4-20250514"})";

constexpr std::array kProviders{
    ProviderInfo{"gemini", "Gemini", kGeminiSeed, kGeminiFallback},
    ProviderInfo{"openai", "OpenAI", kOpenAiSeed, kOpenAiSeed},
    ProviderInfo{"grok", "Grok", kGrokSeed, kGrokSeed},
    ProviderInfo{"deepseek", "DeepSeek", kDeepSeekSeed, kDeepSeekSeed},
    ProviderInfo{"lmstudio", "LM Studio", kLmStudioSeed, kLmStudioSeed},
    ProviderInfo{"claude", "Claude", kClaudeSeed, kClaudeSeed},
};

constexpr std::array kDefaultSettings{
    SettingSeed{"gemini", kGeminiSeed},
    SettingSeed{"openai", kOpenAiSeed},
    SettingSeed{"grok", kGrokSeed},
    SettingSeed{"deepseek", kDeepSeekSeed},
    SettingSeed{"lmstudio", kLmStudioSeed},
    SettingSeed{"claude", kClaudeSeed},
    SettingSeed{"model_selected", "gemini"},
    SettingSeed{"startup_at_login", "false"},
    SettingSeed{"run_last_action_when_windows_opens", "false"},
    SettingSeed{"theme", "auto"},
    SettingSeed{"action_preferences", kActionPreferences},
    SettingSeed{"language", "en"},
    SettingSeed{"history_enabled", "true"},
    SettingSeed{"history_limit", "10"},
    SettingSeed{"auto_check_updates", "true"},
    SettingSeed{"translate_first_click_notice_pending", "true"},
    SettingSeed{"ai_provider_setup_notice_pending", "true"},
    SettingSeed{"share_usage_statistics", "true"},
    SettingSeed{"analytic_key", "9e0b4d5a3c7e1f6b8d2a0c4e6f1b3d5a"},
    SettingSeed{"analytic_url", "https://api.mixpanel.com/track"},
    SettingSeed{"prompt_translate", kTranslatePrompt},
    SettingSeed{"prompt_improve", kImprovePrompt},
    SettingSeed{"prompt_rephrase", kRephrasePrompt},
    SettingSeed{"prompt_fix_spelling", kFixSpellingPrompt},
    SettingSeed{"shortcuts", kShortcuts},
};

}  // namespace

std::span<const SettingSeed> default_settings() { return kDefaultSettings; }

std::optional<std::string_view> default_prompt(std::string_view action_id) {
    if (action_id == "improve") return kImprovePrompt;
    if (action_id == "translate") return kTranslatePrompt;
    if (action_id == "rephrase") return kRephrasePrompt;
    if (action_id == "fix_spelling") return kFixSpellingPrompt;
    return std::nullopt;
}

std::span<const ProviderInfo> providers() { return kProviders; }

const ProviderInfo& provider_for_selection(std::string_view model_selected) {
    const auto id = to_ascii_lower(trim_white_space(model_selected));
    const auto found = std::ranges::find(kProviders, id, &ProviderInfo::id);
    return found == kProviders.end() ? kProviders.front() : *found;
}

std::expected<StoredProviderConfig, std::string> parse_stored_provider_config(
    std::string_view json) {
    const auto document = parse_json_document(json);
    if (!document) return std::unexpected(document.error());
    const auto record = JsonRecordReader::open(*document, "StoredProviderConfig");
    if (!record) return std::unexpected(record.error());
    auto api_url = record->required_string("api_url");
    if (!api_url) return std::unexpected(api_url.error());
    auto api_key = record->required_string("api_key");
    if (!api_key) return std::unexpected(api_key.error());
    auto model = record->required_string("model");
    if (!model) return std::unexpected(model.error());
    return StoredProviderConfig{std::move(*api_url), std::move(*api_key), std::move(*model)};
}

bool setting_is_true(const std::optional<std::string>& value, bool missing_means) {
    if (!value) return missing_means;
    return equals_ignore_ascii_case(trim_white_space(*value), "true");
}

}  // namespace velmora
