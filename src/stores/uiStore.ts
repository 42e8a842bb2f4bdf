/**
 * Which view is shown, which action tab holds the keyboard focus, the settings section,
 * and the main input's focus requests.
 */
import { create } from "zustand";
import type { ActionId } from "../actions/catalogue";

export type SettingsSection = "general" | "providers" | "actions" | "history" | "shortcuts" | "about";

export const settingsSections: readonly SettingsSection[] = ["general", "providers", "actions", "history", "shortcuts", "about"];

/** Where the caret goes when the main input takes the focus. */
export type MainInputCaretMode = "start" | "end";

export interface UiState {
  /** The settings view replaces the main screen. */
  showSettings: boolean;
  showWelcomeScreen: boolean;
  showAiProviderSetupScreen: boolean;
  /** The Shortcuts section is to pulse the show-app field. */
  shouldHighlightShowAppShortcut: boolean;
  /** Index among the visible actions of the tab holding the keyboard focus; −1 for none. */
  focusedTabIndex: number;
  activeSettingsSection: SettingsSection;
  /** The action selected in the Actions section. */
  activeSettingsActionId: ActionId;
  /** Changes with every `requestMainInputFocus`; the main screen focuses its input on each change. */
  mainInputFocusRequestKey: number;
  mainInputCaretMode: MainInputCaretMode;

  setShowSettings(value: boolean): void;
  /** Shows the welcome screen and closes the settings. */
  presentWelcomeScreen(): void;
  dismissWelcomeScreen(): void;
  /** Shows the provider-setup notice and closes the settings. */
  presentAiProviderSetupScreen(): void;
  dismissAiProviderSetupScreen(): void;
  triggerShowAppShortcutHighlight(): void;
  consumeShowAppShortcutHighlight(): void;
  setFocusedTabIndex(index: number): void;
  setActiveSettingsSection(section: SettingsSection): void;
  setActiveSettingsActionId(id: ActionId): void;
  /** Asks the main screen to focus its input, with the caret at the start (default) or end. */
  requestMainInputFocus(caretMode?: MainInputCaretMode): void;
}

export const useUiStore = create<UiState>()((set) => ({
  showSettings: false,
  showWelcomeScreen: false,
  showAiProviderSetupScreen: false,
  shouldHighlightShowAppShortcut: false,
  focusedTabIndex: -1,
  activeSettingsSection: "general",
  activeSettingsActionId: "improve",
  mainInputFocusRequestKey: 0,
  mainInputCaretMode: "start",

  setShowSettings: (value) => set({ showSettings: value }),
  presentWelcomeScreen: () => set({ showWelcomeScreen: true, showSettings: false }),
  dismissWelcomeScreen: () => set({ showWelcomeScreen: false }),
  presentAiProviderSetupScreen: () => set({ showAiProviderSetupScreen: true, showSettings: false }),
  dismissAiProviderSetupScreen: () => set({ showAiProviderSetupScreen: false }),
  triggerShowAppShortcutHighlight: () => set({ shouldHighlightShowAppShortcut: true }),
  consumeShowAppShortcutHighlight: () => set({ shouldHighlightShowAppShortcut: false }),
  setFocusedTabIndex: (index) => set({ focusedTabIndex: index }),
  setActiveSettingsSection: (section) => set({ activeSettingsSection: section }),
  setActiveSettingsActionId: (id) => set({ activeSettingsActionId: id }),
  requestMainInputFocus: (caretMode = "start") =>
    set((state) => ({
      mainInputFocusRequestKey: state.mainInputFocusRequestKey + 1,
      mainInputCaretMode: caretMode,
    })),
}));
