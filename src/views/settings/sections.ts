/** The six sections of the settings screen, in display order. */
import { BadgeInfo, Bot, History, Keyboard, Settings, WandSparkles, type LucideIcon } from "lucide-react";
import type { TranslationKey } from "../../i18n";
import type { SettingsSection } from "../../stores";

export interface SettingsSectionEntry {
  id: SettingsSection;
  labelKey: TranslationKey;
  analyticsLabel: string;
  Icon: LucideIcon;
}

export const settingsSectionList: readonly SettingsSectionEntry[] = [
  { id: "general", labelKey: "general", analyticsLabel: "General", Icon: Settings },
  { id: "providers", labelKey: "aiProviders", analyticsLabel: "AI Providers", Icon: Bot },
  { id: "actions", labelKey: "actions", analyticsLabel: "Actions", Icon: WandSparkles },
  { id: "history", labelKey: "history", analyticsLabel: "History", Icon: History },
  { id: "shortcuts", labelKey: "shortcuts", analyticsLabel: "Shortcuts", Icon: Keyboard },
  { id: "about", labelKey: "about", analyticsLabel: "About", Icon: BadgeInfo },
];
