import type { en } from "./tables/en";

export type LanguageCode = "en" | "es" | "pt" | "fr" | "de" | "hi" | "it";

export type TranslationKey = keyof typeof en;

/** One flat table per language from a translation key to its plain text. */
export type TranslationTable = Readonly<Record<TranslationKey, string>>;
