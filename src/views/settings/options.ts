/** The choices the General and AI Providers sections offer. */
import type { LanguageCode, TranslationKey } from "../../i18n";
import { normalizeProviderId, providerDisplayNames, providerIds, type ProviderId } from "../../stores";
import type { ThemeMode } from "../../theme";

export interface LanguageOption {
  id: LanguageCode;
  /** Shown in its own language, in every interface language. */
  label: string;
  countryCode: string;
  analyticsLabel: string;
}

export const languageOptions: readonly LanguageOption[] = [
  { id: "en", label: "English", countryCode: "US", analyticsLabel: "Select Language English" },
  { id: "es", label: "Español", countryCode: "ES", analyticsLabel: "Select Language Spanish" },
  { id: "pt", label: "Português", countryCode: "BR", analyticsLabel: "Select Language Portuguese" },
  { id: "fr", label: "Français", countryCode: "FR", analyticsLabel: "Select Language French" },
  { id: "de", label: "Deutsch", countryCode: "DE", analyticsLabel: "Select Language German" },
  { id: "hi", label: "हिन्दी", countryCode: "IN", analyticsLabel: "Select Language Hindi" },
  { id: "it", label: "Italiano", countryCode: "IT", analyticsLabel: "Select Language Italian" },
];

export interface ThemeOption {
  id: ThemeMode;
  textKey: TranslationKey;
}

export const themeOptions: readonly ThemeOption[] = [
  { id: "light", textKey: "themeLight" },
  { id: "dark", textKey: "themeDark" },
  { id: "auto", textKey: "themeAuto" },
];

/** "Select Theme " and the id with its first letter in upper case. */
export function themeAnalyticsLabel(mode: ThemeMode): string {
  return `Select Theme ${mode.charAt(0).toUpperCase()}${mode.slice(1)}`;
}

/** The order of the provider tabs and of the provider menu. */
export const providerOrder: readonly ProviderId[] = providerIds;

/** The display name of a provider id; any unknown value is Gemini. */
export function providerDisplayName(id: string): string {
  return providerDisplayNames[normalizeProviderId(id)];
}
