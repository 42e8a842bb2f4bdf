/**
 * The interface language: starts in English for the first paint, then takes the stored
 * `language` once; `setLanguage` switches at once and puts the previous language back when
 * the write fails.
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { getSetting, updateSetting } from "../commands";
import { getTranslations, isSupportedLanguage } from "./translations";
import type { LanguageCode, TranslationTable } from "./types";

export const LANGUAGE_SETTING = "language";
export const LANGUAGE_UPDATE_FAILED = "Failed to update language setting.";

export interface I18nContextValue {
  language: LanguageCode;
  /** The current table; a view reads a text as its member (`t.historyEmpty`). */
  t: TranslationTable;
  /** Resolves when the setting was written; rejects with "Failed to update language setting.". */
  setLanguage(code: LanguageCode): Promise<void>;
}

const I18nContext = createContext<I18nContextValue | null>(null);

export function I18nProvider({ children }: { children: ReactNode }) {
  const [language, setLanguageState] = useState<LanguageCode>("en");
  const currentLanguage = useRef<LanguageCode>("en");
  // Once the user picked a language, a late answer of the start read must not override it.
  const chosenByUser = useRef(false);

  const switchTo = useCallback((code: LanguageCode) => {
    currentLanguage.current = code;
    setLanguageState(code);
  }, []);

  useEffect(() => {
    let mounted = true;
    getSetting(LANGUAGE_SETTING).then(
      (stored) => {
        if (mounted && !chosenByUser.current && stored && isSupportedLanguage(stored)) switchTo(stored);
      },
      () => {
        // Unreadable: the page stays in English.
      },
    );
    return () => {
      mounted = false;
    };
  }, [switchTo]);

  const setLanguage = useCallback(
    async (code: LanguageCode) => {
      const previous = currentLanguage.current;
      chosenByUser.current = true;
      switchTo(code);
      try {
        await updateSetting(LANGUAGE_SETTING, code);
      } catch {
        switchTo(previous);
        throw new Error(LANGUAGE_UPDATE_FAILED);
      }
    },
    [switchTo],
  );

  const value = useMemo<I18nContextValue>(
    () => ({ language, t: getTranslations(language), setLanguage }),
    [language, setLanguage],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nContextValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used within an I18nProvider");
  return value;
}
