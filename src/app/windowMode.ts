/** The window size the page asks for: the main mode, or the settings mode at the section's height. */
import type { WindowMode } from "../commands";
import type { SettingsSection } from "../stores/uiStore";

export const mainWindowHeight = 500;

export const settingsSectionHeights: Readonly<Record<SettingsSection, number>> = {
  general: 650,
  providers: 590,
  actions: 710,
  history: 710,
  shortcuts: 710,
  about: 570,
};

export interface WindowModeRequest {
  mode: WindowMode;
  settingsHeight?: number;
  mainHeight?: number;
}

/** The mode follows `showSettings` alone, also while a welcome or notice screen covers the settings. */
export function windowModeFor(showSettings: boolean, section: SettingsSection): WindowModeRequest {
  return showSettings
    ? { mode: "settings", settingsHeight: settingsSectionHeights[section] }
    : { mode: "main", mainHeight: mainWindowHeight };
}
