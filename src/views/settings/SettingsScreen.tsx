/**
 * The settings screen: the top bar with the back button and the six section tabs, and the
 * chosen section below it. Every showing starts with a fresh load of the stored settings,
 * so edits left unsaved at the last closing are gone.
 */
import { useEffect } from "react";
import { ArrowLeft } from "lucide-react";
import { useI18n } from "../../i18n";
import { findAction } from "../../actions/catalogue";
import { normalizeProviderId, providerConfigField, useActionPreferencesStore, useSettingsStore, useUiStore } from "../../stores";
import { GeneralSettings } from "./GeneralSettings";
import { ProviderSettings } from "./ProviderSettings";
import { AboutSettings } from "./AboutSettings";
import { ActionSettings } from "./ActionSettings";
import { HistorySettings } from "./HistorySettings";
import { ShortcutSettings } from "./ShortcutSettings";
import { settingsSectionList } from "./sections";
import { SettingsSectionTab } from "./SettingsSectionTab";

export function SettingsScreen() {
  const { t } = useI18n();
  const activeSection = useUiStore((s) => s.activeSettingsSection);
  const setActiveSection = useUiStore((s) => s.setActiveSettingsSection);
  const setShowSettings = useUiStore((s) => s.setShowSettings);

  useEffect(() => {
    void useSettingsStore.getState().loadAll();
  }, []);

  return (
    <div className="flex h-full w-full flex-col">
      <div className="shrink-0 border-b border-slate-200 bg-white">
        <div className="mx-auto flex max-w-[896px] items-center gap-3 px-4 py-2">
          <button
            type="button"
            title={t.backToMainScreen}
            aria-label={t.backToMainScreen}
            data-analytics-label="Back To Main Screen"
            onClick={() => setShowSettings(false)}
            className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg text-slate-600 hover:bg-slate-100 hover:text-slate-700"
          >
            <ArrowLeft aria-hidden="true" className="h-5 w-5" />
          </button>
          <nav className="flex flex-1 justify-center gap-1">
            {settingsSectionList.map((section) => (
              <SettingsSectionTab
                key={section.id}
                label={t[section.labelKey]}
                analyticsLabel={section.analyticsLabel}
                Icon={section.Icon}
                isActive={section.id === activeSection}
                onClick={() => setActiveSection(section.id)}
              />
            ))}
          </nav>
        </div>
      </div>
      <div className="min-h-0 flex-1 bg-[#f5f6fb]">
        <SettingsSectionView />
      </div>
    </div>
  );
}

function SettingsSectionView() {
  const section = useUiStore((s) => s.activeSettingsSection);
  switch (section) {
    case "general":
      return <GeneralSection />;
    case "providers":
      return <ProvidersSection />;
    case "actions":
      return <ActionsSection />;
    case "history":
      return <HistorySettings />;
    case "shortcuts":
      return <ShortcutSettings />;
    default:
      return <AboutSettings />;
  }
}

function GeneralSection() {
  const { language, setLanguage } = useI18n();
  const settings = useSettingsStore();
  return (
    <GeneralSettings
      launchAtLogin={settings.launchAtLogin}
      selectedProvider={settings.currentProvider}
      selectedLanguage={language}
      selectedTheme={settings.themeMode}
      runLastActionOnOpen={settings.runLastActionOnOpen}
      onLaunchAtLoginChange={(enabled) => void settings.toggleLaunchAtLogin(enabled)}
      onSelectedProviderChange={(id) => void settings.changeSelectedProvider(id)}
      // The language provider already put the previous language back; nothing more is shown.
      onLanguageChange={(code) => void setLanguage(code).catch(() => {})}
      onThemeChange={(mode) => void settings.changeThemeMode(mode)}
      onRunLastActionOnOpenChange={(enabled) => void settings.toggleRunLastActionOnOpen(enabled)}
    />
  );
}

function ProvidersSection() {
  const settings = useSettingsStore();
  return (
    <ProviderSettings
      activeConfig={settings[providerConfigField(normalizeProviderId(settings.selectedProvider))]}
      currentProvider={settings.currentProvider}
      providersLoading={settings.isLoading}
      providersSaving={settings.isProvidersSaving}
      providersStatus={settings.providersStatus}
      selectedProvider={settings.selectedProvider}
      onProviderChange={settings.setSelectedProvider}
      onSelectCurrentProvider={(id) => void settings.changeSelectedProvider(id)}
      onConfigFieldChange={settings.updateActiveProviderField}
      onUpdate={() => void settings.saveProviders()}
    />
  );
}

function ActionsSection() {
  const storedActionId = useUiStore((s) => s.activeSettingsActionId);
  const setActiveActionId = useUiStore((s) => s.setActiveSettingsActionId);
  const preferences = useActionPreferencesStore((s) => s.preferences);
  const setPreferences = useActionPreferencesStore((s) => s.setPreferences);
  const settings = useSettingsStore();
  const actionId = findAction(storedActionId)?.id ?? "improve";
  return (
    <ActionSettings
      activeActionId={actionId}
      activePromptDraft={settings.promptDrafts[actionId]}
      activePromptValue={settings.promptValues[actionId]}
      actionPreferences={preferences}
      promptSavingId={settings.promptSavingId}
      promptStatus={settings.promptStatus}
      promptsLoading={settings.isLoading}
      onActiveActionChange={setActiveActionId}
      onActionPreferencesChange={(next) => void setPreferences(next)}
      onPromptDraftChange={(text) => settings.updatePromptDraft(actionId, text)}
      onPromptUpdate={() => void settings.savePrompt(actionId)}
    />
  );
}
