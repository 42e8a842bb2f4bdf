/**
 * What the settings view edits: provider configurations, prompts, the general switches and
 * the theme, with their loads, the Update writes and their status texts, and the
 * optimistic switches that put the old value back when the write fails.
 */
import { create } from "zustand";
import { actionIds, findAction, type ActionId } from "../actions/catalogue";
import { analyticsEvents, trackEvent } from "../analytics/analytics";
import { getSetting, setLaunchAtLogin, updateSetting } from "../commands";
import { updateOptimistically } from "../optimistic";
import { applyTheme, readThemeMode, type ThemeMode } from "../theme";
import { asciiLowerCase, trimUnicode } from "../text";
import {
  emptyProviderConfig,
  normalizeProviderId,
  providerIds,
  readProviderConfig,
  serializeProviderConfig,
  type ProviderConfig,
  type ProviderConfigMember,
  type ProviderId,
} from "./providers";

export const statusTexts = {
  providersUpdated: "Provider settings updated.",
  providersUpdateFailed: "Failed to update provider settings.",
  providersLoadFailed: "Failed to load provider settings.",
  settingsLoadFailed: "Failed to load settings.",
  promptUpdated: (label: string) => `${label} prompt updated.`,
  promptUpdateFailed: (label: string) => `Failed to update the ${label} prompt.`,
} as const;

type ProviderConfigField = `${ProviderId}Config`;

/** The store field holding a provider's configuration. */
export function providerConfigField(id: ProviderId): ProviderConfigField {
  return `${id}Config`;
}

export interface SettingsState {
  geminiConfig: ProviderConfig;
  openaiConfig: ProviderConfig;
  grokConfig: ProviderConfig;
  deepseekConfig: ProviderConfig;
  lmstudioConfig: ProviderConfig;
  claudeConfig: ProviderConfig;
  /** The active provider (setting `model_selected`). */
  currentProvider: ProviderId;
  /** The provider whose configuration the AI Providers section shows. */
  selectedProvider: ProviderId;
  /** The prompts as stored. */
  promptValues: Record<ActionId, string>;
  /** The prompts as being edited. */
  promptDrafts: Record<ActionId, string>;
  launchAtLogin: boolean;
  runLastActionOnOpen: boolean;
  themeMode: ThemeMode;
  /** `loadAll` is running; true from page start until the first load ends. */
  isLoading: boolean;
  isProvidersSaving: boolean;
  /** The action whose prompt is being written. */
  promptSavingId: ActionId | null;
  providersStatus: string;
  promptStatus: string;

  setSelectedProvider(id: ProviderId): void;
  setThemeMode(mode: ThemeMode): void;
  /** Edits one member of the selected provider's configuration. */
  updateActiveProviderField(member: ProviderConfigMember, value: string): void;
  updatePromptDraft(actionId: ActionId, text: string): void;
  loadAll(): Promise<void>;
  saveProviders(): Promise<void>;
  savePrompt(actionId: string): Promise<void>;
  toggleLaunchAtLogin(value: boolean): Promise<void>;
  changeSelectedProvider(id: ProviderId): Promise<void>;
  toggleRunLastActionOnOpen(value: boolean): Promise<void>;
  changeThemeMode(mode: ThemeMode): Promise<void>;
}

function emptyPrompts(): Record<ActionId, string> {
  return Object.fromEntries(actionIds.map((id) => [id, ""])) as Record<ActionId, string>;
}

function isOn(text: string | null): boolean {
  return asciiLowerCase(trimUnicode(text ?? "")) === "true";
}

const GENERAL_KEYS = ["model_selected", "startup_at_login", "run_last_action_when_windows_opens", "theme"] as const;

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  geminiConfig: emptyProviderConfig(),
  openaiConfig: emptyProviderConfig(),
  grokConfig: emptyProviderConfig(),
  deepseekConfig: emptyProviderConfig(),
  lmstudioConfig: emptyProviderConfig(),
  claudeConfig: emptyProviderConfig(),
  currentProvider: "gemini",
  selectedProvider: "gemini",
  promptValues: emptyPrompts(),
  promptDrafts: emptyPrompts(),
  launchAtLogin: false,
  runLastActionOnOpen: false,
  themeMode: "light",
  isLoading: true,
  isProvidersSaving: false,
  promptSavingId: null,
  providersStatus: "",
  promptStatus: "",

  setSelectedProvider: (id) => set({ selectedProvider: id }),
  setThemeMode: (mode) => set({ themeMode: mode }),

  updateActiveProviderField(member, value) {
    // Any id outside the five others edits Gemini's configuration, as the view shows it.
    const field = providerConfigField(normalizeProviderId(get().selectedProvider));
    set({ [field]: { ...get()[field], [member]: value } } as Pick<SettingsState, ProviderConfigField>);
  },

  updatePromptDraft(actionId, text) {
    set({ promptDrafts: { ...get().promptDrafts, [actionId]: text } });
  },

  async loadAll() {
    set({ isLoading: true, providersStatus: "", promptStatus: "" });
    const promptKeys = actionIds.map((id) => findAction(id)!.promptKey);
    try {
      const [providerTexts, generalTexts, promptTexts] = await Promise.all([
        Promise.all(providerIds.map((id) => getSetting(id))),
        Promise.all(GENERAL_KEYS.map((key) => getSetting(key))),
        Promise.all(promptKeys.map((key) => getSetting(key))),
      ]);
      const [modelSelected, startupAtLogin, runLastAction, theme] = generalTexts;
      const configs = Object.fromEntries(
        providerIds.map((id, index) => [providerConfigField(id), readProviderConfig(providerTexts[index])]),
      ) as Pick<SettingsState, ProviderConfigField>;
      const provider = normalizeProviderId(modelSelected);
      const prompts = Object.fromEntries(actionIds.map((id, index) => [id, promptTexts[index] ?? ""])) as Record<
        ActionId,
        string
      >;
      set({
        ...configs,
        currentProvider: provider,
        selectedProvider: provider,
        launchAtLogin: isOn(startupAtLogin ?? null),
        runLastActionOnOpen: isOn(runLastAction ?? null),
        themeMode: readThemeMode(theme),
        promptValues: prompts,
        promptDrafts: { ...prompts },
      });
    } catch {
      set({ providersStatus: statusTexts.providersLoadFailed, promptStatus: statusTexts.settingsLoadFailed });
    } finally {
      set({ isLoading: false });
    }
  },

  async saveProviders() {
    const state = get();
    const documents = providerIds.map((id) => serializeProviderConfig(state[providerConfigField(id)]));
    set({ isProvidersSaving: true, providersStatus: "" });
    const outcomes = await Promise.allSettled(providerIds.map((id, index) => updateSetting(id, documents[index]!)));
    const failed = outcomes.some((outcome) => outcome.status === "rejected");
    set({
      providersStatus: failed ? statusTexts.providersUpdateFailed : statusTexts.providersUpdated,
      isProvidersSaving: false,
    });
  },

  async savePrompt(actionId) {
    const action = findAction(actionId);
    if (!action) return;
    const draft = get().promptDrafts[action.id];
    set({ promptSavingId: action.id, promptStatus: "" });
    void trackEvent(analyticsEvents.promptUpdateRequested, {
      action_id: action.id,
      prompt_content: draft,
      prompt_length: draft.length,
    });
    try {
      await updateSetting(action.promptKey, draft);
      set({
        promptValues: { ...get().promptValues, [action.id]: draft },
        promptStatus: statusTexts.promptUpdated(action.label),
      });
    } catch {
      set({ promptStatus: statusTexts.promptUpdateFailed(action.label) });
    } finally {
      set({ promptSavingId: null });
    }
  },

  async toggleLaunchAtLogin(value) {
    const previous = get().launchAtLogin;
    await updateOptimistically(
      () => set({ launchAtLogin: value }),
      () => setLaunchAtLogin(value),
      () => set({ launchAtLogin: previous }),
    );
  },

  async changeSelectedProvider(id) {
    const previous = get().currentProvider;
    await updateOptimistically(
      () => set({ currentProvider: id, selectedProvider: id }),
      () => updateSetting("model_selected", id),
      () => set({ currentProvider: previous, selectedProvider: previous }),
    );
  },

  async toggleRunLastActionOnOpen(value) {
    const previous = get().runLastActionOnOpen;
    await updateOptimistically(
      () => set({ runLastActionOnOpen: value }),
      () => updateSetting("run_last_action_when_windows_opens", value ? "true" : "false"),
      () => set({ runLastActionOnOpen: previous }),
    );
  },

  async changeThemeMode(mode) {
    const previous = get().themeMode;
    await updateOptimistically(
      () => {
        set({ themeMode: mode });
        applyTheme(mode);
      },
      () => updateSetting("theme", mode),
      () => {
        set({ themeMode: previous });
        applyTheme(previous);
      },
    );
  },
}));
