import { readJsonObject, type JsonObject } from "../json";

/** The six providers and the stored provider configuration as the page reads it. */

export type ProviderId = "gemini" | "openai" | "grok" | "deepseek" | "lmstudio" | "claude";

/** The settings keys of the provider configurations, in the order the settings are read. */
export const providerIds: readonly ProviderId[] = ["gemini", "openai", "grok", "deepseek", "lmstudio", "claude"];

export const providerDisplayNames: Readonly<Record<ProviderId, string>> = {
  openai: "OpenAI",
  claude: "Claude",
  gemini: "Gemini",
  grok: "Grok",
  deepseek: "DeepSeek",
  lmstudio: "LM Studio",
};

/** A provider's connection details (`StoredProviderConfig`). */
export interface ProviderConfig {
  api_url: string;
  api_key: string;
  model: string;
}

export type ProviderConfigMember = keyof ProviderConfig;

export function emptyProviderConfig(): ProviderConfig {
  return { api_url: "", api_key: "", model: "" };
}

/**
 * Exactly "openai", "grok", "deepseek", "lmstudio" or "claude" give themselves; anything
 * else gives "gemini". No trimming and no case folding: the settings view shows Gemini for
 * a stored " OpenAI", even though the native side, which trims and folds, uses OpenAI.
 */
export function normalizeProviderId(text: string | null | undefined): ProviderId {
  return text === "openai" || text === "grok" || text === "deepseek" || text === "lmstudio" || text === "claude"
    ? text
    : "gemini";
}

function textMember(document: JsonObject, member: ProviderConfigMember): string {
  const value = document[member];
  return typeof value === "string" ? value : "";
}

/** Reads a stored configuration; anything missing, null or unreadable becomes an empty text. */
export function readProviderConfig(text: string | null | undefined): ProviderConfig {
  const document = readJsonObject(text);
  if (!document) return emptyProviderConfig();
  return {
    api_url: textMember(document, "api_url"),
    api_key: textMember(document, "api_key"),
    model: textMember(document, "model"),
  };
}

/** Compact JSON with `api_url`, `api_key`, `model` in that order. */
export function serializeProviderConfig(config: ProviderConfig): string {
  return JSON.stringify({ api_url: config.api_url, api_key: config.api_key, model: config.model });
}
