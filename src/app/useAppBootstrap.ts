/**
 * The page's start and what follows it while mounted: the action-preference, shortcut,
 * provider-metadata and theme loads; the theme marks (re-applied on system changes while
 * the mode is "auto"); a metadata refresh each time the settings close; and the window mode
 * for the view shown.
 */
import { useEffect } from "react";
import { getAiMetadata, getSetting, setWindowMode } from "../commands";
import { useShortcutStore } from "../shortcuts/shortcutStore";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useUiStore } from "../stores/uiStore";
import { applyTheme, readThemeMode, watchColorScheme } from "../theme";
import { windowModeFor } from "./windowMode";

/** Fetches the active provider for the main screen; on failure shows Gemini without a model. */
export async function refreshAiMetadata(): Promise<void> {
  const { setAiMetadata } = useSessionStore.getState();
  try {
    const metadata = await getAiMetadata();
    setAiMetadata(metadata.provider_id, metadata.provider, metadata.model);
  } catch {
    setAiMetadata("gemini", "Gemini", "");
  }
}

export function useAppBootstrap(): void {
  const themeMode = useSettingsStore((state) => state.themeMode);
  const showSettings = useUiStore((state) => state.showSettings);
  const activeSettingsSection = useUiStore((state) => state.activeSettingsSection);

  useEffect(() => {
    let mounted = true;
    void useActionPreferencesStore.getState().loadPreferences();
    void useShortcutStore.getState().loadShortcuts();
    void refreshAiMetadata();
    getSetting("theme").then(
      (stored) => {
        if (!mounted) return;
        const mode = readThemeMode(stored);
        useSettingsStore.getState().setThemeMode(mode);
        applyTheme(mode);
      },
      () => {
        if (mounted) applyTheme("light");
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    applyTheme(themeMode);
    if (themeMode !== "auto") return undefined;
    return watchColorScheme(() => applyTheme("auto"));
  }, [themeMode]);

  useEffect(() => {
    if (!showSettings) void refreshAiMetadata();
  }, [showSettings]);

  useEffect(() => {
    const { mode, settingsHeight, mainHeight } = windowModeFor(showSettings, activeSettingsSection);
    setWindowMode(mode, settingsHeight, mainHeight).catch(() => {
      // The window keeps its size.
    });
  }, [showSettings, activeSettingsSection]);
}
