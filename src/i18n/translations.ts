/** The seven built-in tables and the lookups over them. */
import { de } from "./tables/de";
import { en } from "./tables/en";
import { es } from "./tables/es";
import { fr } from "./tables/fr";
import { hi } from "./tables/hi";
import { it } from "./tables/it";
import { pt } from "./tables/pt";
import type { LanguageCode, TranslationTable } from "./types";

export const supportedLanguages: readonly LanguageCode[] = ["en", "es", "pt", "fr", "de", "hi", "it"];

export const translations: Readonly<Record<LanguageCode, TranslationTable>> = { en, es, pt, fr, de, hi, it };

/** Exactly one of the seven codes: case-sensitive, no trimming, no region part. */
export function isSupportedLanguage(value: unknown): value is LanguageCode {
  return typeof value === "string" && (supportedLanguages as readonly string[]).includes(value);
}

/** The table of a code; any other value gives English. */
export function getTranslations(code: unknown): TranslationTable {
  return isSupportedLanguage(code) ? translations[code] : translations.en;
}

export type Placeholder = "shortcut" | "name";

/** Replaces the first `{placeholder}` by `value`, as plain text (no `$` patterns, nothing escaped). */
export function fillPlaceholder(text: string, placeholder: Placeholder, value: string): string {
  return text.replace(`{${placeholder}}`, () => value);
}
