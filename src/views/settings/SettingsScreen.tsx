/**
 * The settings screen: its six sections and the way back to the main screen. Each section's
 * content follows in its own view.
 */
import { ArrowLeft } from "lucide-react";
import { useI18n, type TranslationKey } from "../../i18n";
import { settingsSections, useUiStore, type SettingsSection } from "../../stores";

const sectionTitleKeys: Readonly<Record<SettingsSection, TranslationKey>> = {
  general: "general",
  providers: "aiProviders",
  actions: "actions",
  history: "history",
  shortcuts: "shortcuts",
  about: "about",
};

export function SettingsScreen() {
  const { t } = useI18n();
  const activeSection = useUiStore((state) => state.activeSettingsSection);
  const setActiveSection = useUiStore((state) => state.setActiveSettingsSection);
  const setShowSettings = useUiStore((state) => state.setShowSettings);

  return (
    <div className="flex h-full">
      <nav className="flex w-48 flex-col gap-1 border-r border-slate-200 bg-slate-50 p-3" aria-label={t.settings}>
        <button
          type="button"
          className="mb-2 flex items-center gap-2 rounded-md px-2 py-1.5 text-sm text-slate-600 hover:bg-slate-100"
          data-analytics-label="Back To Main Screen"
          onClick={() => setShowSettings(false)}
        >
          <ArrowLeft className="h-4 w-4" />
          {t.backToMainScreen}
        </button>
        {settingsSections.map((section) => (
          <button
            key={section}
            type="button"
            aria-current={section === activeSection ? "page" : undefined}
            className={
              section === activeSection
                ? "rounded-md bg-white px-2 py-1.5 text-left text-sm font-medium text-slate-900 shadow-sm"
                : "rounded-md px-2 py-1.5 text-left text-sm text-slate-600 hover:bg-slate-100"
            }
            onClick={() => setActiveSection(section)}
          >
            {t[sectionTitleKeys[section]]}
          </button>
        ))}
      </nav>
      <section className="flex-1 p-6">
        <h1 className="text-lg font-semibold text-slate-900">{t[sectionTitleKeys[activeSection]]}</h1>
      </section>
    </div>
  );
}
