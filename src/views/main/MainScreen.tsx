/**
 * The main screen. For now it shows the capture hint, the actions in their order with their
 * keys, and the active provider; the text input, the action tabs and the answer pane follow.
 */
import type { RefObject } from "react";
import { Settings } from "lucide-react";
import { appLogo } from "../../assets";
import { ProviderLogo } from "../../components/ProviderLogo";
import { fillPlaceholder, useI18n } from "../../i18n";
import { formatBinding, useShortcutStore } from "../../shortcuts";
import { useActionPreferencesStore, useSessionStore, useUiStore, visibleActions } from "../../stores";

export interface MainScreenProps {
  /** The element of the action tab bar, read by the keyboard controller. */
  tabBarRef: RefObject<HTMLDivElement | null>;
}

export function MainScreen({ tabBarRef }: MainScreenProps) {
  const { t } = useI18n();
  const shortcuts = useShortcutStore((state) => state.config);
  const preferences = useActionPreferencesStore((state) => state.preferences);
  const aiProviderId = useSessionStore((state) => state.aiProviderId);
  const aiProvider = useSessionStore((state) => state.aiProvider);
  const aiModel = useSessionStore((state) => state.aiModel);
  const setShowSettings = useUiStore((state) => state.setShowSettings);

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center gap-3 border-b border-slate-200 px-4 py-3">
        <img src={appLogo} alt="Velmora" className="h-8 w-8 rounded-lg" draggable={false} />
        <p className="flex-1 text-sm text-slate-600">
          {fillPlaceholder(t.selectTextHint, "shortcut", formatBinding(shortcuts.showApp))}
        </p>
        <button
          type="button"
          className="rounded-md p-2 text-slate-500 hover:bg-slate-100 hover:text-slate-700"
          aria-label={t.settings}
          title={t.settings}
          data-analytics-label="Open Settings"
          onClick={() => setShowSettings(true)}
        >
          <Settings className="h-4 w-4" />
        </button>
      </header>
      <div ref={tabBarRef} className="flex gap-2 px-4 py-3">
        {visibleActions(preferences).map(({ id, label, Icon }) => (
          <span key={id} className="flex items-center gap-2 rounded-md bg-slate-100 px-3 py-1.5 text-sm text-slate-700">
            <Icon className="h-4 w-4" />
            {label}
            <kbd className="text-xs text-slate-500">{formatBinding(shortcuts.actions[id])}</kbd>
          </span>
        ))}
      </div>
      <p className="flex-1 px-4 text-sm text-slate-400">
        {fillPlaceholder(t.textareaPlaceholder, "shortcut", formatBinding(shortcuts.showApp))}
      </p>
      <footer className="flex items-center gap-2 border-t border-slate-200 px-4 py-2 text-xs text-slate-500">
        {t.aiProviderLabel}: <ProviderLogo providerId={aiProviderId} className="h-3 w-3" /> {aiProvider}
        <span className="text-slate-400">·</span>
        {t.modelLabel}: {aiModel === "" ? t.noModelSelected : aiModel}
      </footer>
    </div>
  );
}
