/** Localisation: seven built-in tables, the provider that holds the language, and `useI18n`. */
export { I18nProvider, useI18n, LANGUAGE_UPDATE_FAILED, type I18nContextValue } from "./I18nProvider";
export {
  supportedLanguages,
  translations,
  isSupportedLanguage,
  getTranslations,
  fillPlaceholder,
  type Placeholder,
} from "./translations";
export type { LanguageCode, TranslationKey, TranslationTable } from "./types";
