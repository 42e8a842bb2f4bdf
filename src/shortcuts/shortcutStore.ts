/**
 * The five bindings in use, their load at start and the two saves. The action bindings are
 * written by the page as the whole `shortcuts` document; the show-app binding goes to the
 * native side, which registers it and stores it itself. `isExecutionSuspended` is set by
 * the Shortcuts view while it records or holds an unsaved edit, and silences the keyboard
 * controller and the native events meanwhile.
 */
import { create } from "zustand";
import type { ActionId } from "../actions/catalogue";
import { getSetting, updateSetting, updateShowAppShortcut } from "../commands";
import {
  actionSlot,
  bindingsEqual,
  createDefaultShortcutsConfig,
  findConflictForSlot,
  isValidShowAppBinding,
  normalizeModifiers,
  parseShortcutsConfig,
  serializeShortcutsConfig,
  type ShortcutBinding,
  type ShortcutSaveResult,
  type ShortcutsConfig,
} from "./model";

export const SHORTCUTS_SETTING = "shortcuts";

export const shortcutErrors = {
  saveFailed: "Failed to save shortcut.",
  showAppNeedsModifier: "Show app shortcut must include at least one modifier key.",
} as const;

export interface ShortcutState {
  config: ShortcutsConfig;
  isLoading: boolean;
  isSaving: boolean;
  isExecutionSuspended: boolean;
  /** Reads the setting once; a failed read gives the defaults. Nothing is written back. */
  loadShortcuts(): Promise<void>;
  /** Replaces the configuration without writing it. */
  setConfig(config: ShortcutsConfig): void;
  setExecutionSuspended(value: boolean): void;
  saveActionShortcut(actionId: ActionId, binding: ShortcutBinding): Promise<ShortcutSaveResult>;
  saveShowAppShortcut(binding: ShortcutBinding): Promise<ShortcutSaveResult>;
}

function canonical(binding: ShortcutBinding): ShortcutBinding {
  return { modifiers: normalizeModifiers(binding.modifiers), code: binding.code };
}

export const useShortcutStore = create<ShortcutState>()((set, get) => ({
  config: createDefaultShortcutsConfig(),
  isLoading: true,
  isSaving: false,
  isExecutionSuspended: false,

  async loadShortcuts() {
    set({ isLoading: true });
    try {
      set({ config: parseShortcutsConfig(await getSetting(SHORTCUTS_SETTING)) });
    } catch {
      set({ config: createDefaultShortcutsConfig() });
    } finally {
      set({ isLoading: false });
    }
  },

  setConfig: (config) => set({ config }),
  setExecutionSuspended: (value) => set({ isExecutionSuspended: value }),

  async saveActionShortcut(actionId, binding) {
    const previous = get().config;
    if (bindingsEqual(binding, previous.actions[actionId])) return { ok: true };
    const next: ShortcutsConfig = { ...previous, actions: { ...previous.actions, [actionId]: canonical(binding) } };
    const conflict = findConflictForSlot(next, actionSlot(actionId));
    if (conflict) return { ok: false, conflict };

    set({ config: next, isSaving: true });
    try {
      await updateSetting(SHORTCUTS_SETTING, serializeShortcutsConfig(next));
      return { ok: true };
    } catch (rejection) {
      set({ config: previous });
      // Native rejections are plain texts, so they always give the fixed text.
      return { ok: false, error: rejection instanceof Error ? rejection.message : shortcutErrors.saveFailed };
    } finally {
      set({ isSaving: false });
    }
  },

  async saveShowAppShortcut(binding) {
    const previous = get().config;
    if (bindingsEqual(binding, previous.showApp)) return { ok: true };
    if (!isValidShowAppBinding(binding)) return { ok: false, error: shortcutErrors.showAppNeedsModifier };
    const showApp = canonical(binding);
    const next: ShortcutsConfig = { ...previous, showApp };
    const conflict = findConflictForSlot(next, "showApp");
    if (conflict) return { ok: false, conflict };

    set({ config: next, isSaving: true });
    try {
      // The native side registers the shortcut and stores it as `showApp` itself.
      await updateShowAppShortcut({ modifiers: showApp.modifiers, code: showApp.code });
      return { ok: true };
    } catch (rejection) {
      set({ config: previous });
      return { ok: false, error: rejection instanceof Error ? rejection.message : String(rejection) };
    } finally {
      set({ isSaving: false });
    }
  },
}));
