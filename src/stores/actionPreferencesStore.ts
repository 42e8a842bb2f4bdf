/** Action order and enabled flags, loaded once at start and written on every change. */
import { create } from "zustand";
import { getSetting, updateSetting } from "../commands";
import {
  createDefaultActionPreferences,
  normalizeActionPreferences,
  serializeActionPreferences,
  type ActionPreferences,
} from "./actionPreferences";

export const ACTION_PREFERENCES_SETTING = "action_preferences";

export interface ActionPreferencesState {
  preferences: ActionPreferences;
  /** Reads the setting; a failed read gives the defaults. */
  loadPreferences(): Promise<void>;
  /** Takes the new value at once, then writes it; a failed write is ignored and the value stays. */
  setPreferences(preferences: ActionPreferences): Promise<void>;
}

export const useActionPreferencesStore = create<ActionPreferencesState>()((set) => ({
  preferences: createDefaultActionPreferences(),

  async loadPreferences() {
    let preferences: ActionPreferences;
    try {
      preferences = normalizeActionPreferences(await getSetting(ACTION_PREFERENCES_SETTING));
    } catch {
      preferences = createDefaultActionPreferences();
    }
    set({ preferences });
  },

  async setPreferences(preferences) {
    set({ preferences });
    try {
      await updateSetting(ACTION_PREFERENCES_SETTING, serializeActionPreferences(preferences));
    } catch {
      // The new order stays on screen; it is written again with the next change.
    }
  },
}));
