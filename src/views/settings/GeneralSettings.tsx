/**
 * The General section: active provider, language, theme, launch at login and running the
 * last action when the window opens. Every control writes the moment it changes.
 */
import { useMemo } from "react";
import { DropdownMenu, type DropdownEntry } from "../../components/DropdownMenu";
import { FlagImage } from "../../components/FlagImage";
import { ProviderLogo } from "../../components/ProviderLogo";
import { useI18n, type LanguageCode } from "../../i18n";
import type { ProviderId } from "../../stores";
import type { ThemeMode } from "../../theme";
import { languageOptions, providerDisplayName, providerOrder, themeAnalyticsLabel, themeOptions } from "./options";
import { SettingsCheckboxRow, SettingsRow } from "./SettingsCheckboxRow";

export interface GeneralSettingsProps {
  launchAtLogin: boolean;
  selectedProvider: ProviderId;
  selectedLanguage: LanguageCode;
  selectedTheme: ThemeMode;
  runLastActionOnOpen: boolean;
  onLaunchAtLoginChange(enabled: boolean): void;
  onSelectedProviderChange(id: ProviderId): void;
  onLanguageChange(code: LanguageCode): void;
  onThemeChange(mode: ThemeMode): void;
  onRunLastActionOnOpenChange(enabled: boolean): void;
}

const providerEntries: DropdownEntry<ProviderId>[] = providerOrder.map((id) => ({
  value: id,
  analyticsLabel: `Select Provider ${providerDisplayName(id)}`,
  content: (
    <>
      <ProviderLogo providerId={id} width={16} height={16} className="h-4 w-4 shrink-0" />
      <span className="truncate">{providerDisplayName(id)}</span>
    </>
  ),
}));

const languageEntries: DropdownEntry<LanguageCode>[] = languageOptions.map((option) => ({
  value: option.id,
  analyticsLabel: option.analyticsLabel,
  content: (
    <>
      <FlagImage countryCode={option.countryCode} />
      <span className="truncate">{option.label}</span>
    </>
  ),
}));

export function GeneralSettings(props: GeneralSettingsProps) {
  const { t } = useI18n();
  const themeEntries = useMemo<DropdownEntry<ThemeMode>[]>(
    () =>
      themeOptions.map((option) => ({
        value: option.id,
        analyticsLabel: themeAnalyticsLabel(option.id),
        content: <span>{t[option.textKey]}</span>,
      })),
    [t],
  );

  return (
    <div className="always-scrollbar h-full overflow-y-auto px-6 py-6">
      <div className="mx-auto max-w-[896px] rounded-xl border border-slate-200 bg-white px-6 py-3 shadow-sm">
        <SettingsRow label={t.aiModel}>
          <DropdownMenu
            entries={providerEntries}
            value={props.selectedProvider}
            onChange={props.onSelectedProviderChange}
            analyticsLabel="Open Provider Dropdown"
            ariaLabel={t.aiModel}
          />
        </SettingsRow>
        <SettingsRow label={t.language}>
          <DropdownMenu
            entries={languageEntries}
            value={props.selectedLanguage}
            onChange={props.onLanguageChange}
            analyticsLabel="Open Language Dropdown"
            ariaLabel={t.language}
          />
        </SettingsRow>
        <SettingsRow label={t.theme}>
          <DropdownMenu
            entries={themeEntries}
            value={props.selectedTheme}
            onChange={props.onThemeChange}
            analyticsLabel="Open Theme Dropdown"
            ariaLabel={t.theme}
          />
        </SettingsRow>
        <SettingsCheckboxRow
          label={t.startup}
          analyticsLabel="Start At Login"
          value={props.launchAtLogin}
          description={t.startAtLogin}
          onChange={props.onLaunchAtLoginChange}
        />
        <SettingsCheckboxRow
          label={t.behavior}
          analyticsLabel="Run Last Action When Window Opens"
          value={props.runLastActionOnOpen}
          description={t.runLastActionOnOpen}
          onChange={props.onRunLastActionOnOpenChange}
        />
      </div>
    </div>
  );
}
