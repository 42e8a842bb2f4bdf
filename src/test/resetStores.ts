/** Puts every page store back to the values it had when the page started. */
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useUiStore } from "../stores/uiStore";
import { useShortcutStore } from "../shortcuts/shortcutStore";

interface ResettableStore {
  getInitialState(): object;
  setState(state: object, replace: true): void;
}

const stores: ResettableStore[] = [useUiStore, useSessionStore, useActionPreferencesStore, useSettingsStore, useShortcutStore];

export function resetStores(): void {
  for (const store of stores) store.setState(store.getInitialState(), true);
}
