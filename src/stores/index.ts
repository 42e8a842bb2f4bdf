/**
 * The page-wide stores. Components subscribe to single fields
 * (`useSessionStore((s) => s.aiResponse)`); code acting on events reads the current values
 * with `useXStore.getState()` at the moment it acts.
 */
export { useUiStore, settingsSections, type SettingsSection, type MainInputCaretMode, type UiState } from "./uiStore";
export { useSessionStore, type SessionState } from "./sessionStore";
export { useActionPreferencesStore, type ActionPreferencesState } from "./actionPreferencesStore";
export {
  createDefaultActionPreferences,
  normalizeActionPreferences,
  serializeActionPreferences,
  orderedActions,
  visibleActions,
  visibleActionIds,
  type ActionPreferences,
} from "./actionPreferences";
export { useSettingsStore, providerConfigField, statusTexts, type SettingsState } from "./settingsStore";
export {
  providerIds,
  providerDisplayNames,
  normalizeProviderId,
  readProviderConfig,
  serializeProviderConfig,
  emptyProviderConfig,
  type ProviderId,
  type ProviderConfig,
  type ProviderConfigMember,
} from "./providers";
