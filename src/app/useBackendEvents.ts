/**
 * Follows the three native events: "selected-text" (a capture by the show-app shortcut),
 * "app-shown" (the tray's show item) and "show-settings" (the tray's settings item). All
 * three are dropped while the Shortcuts view suspends execution.
 */
import { useEffect } from "react";
import { listen, type UnlistenFn } from "../bridge";
import { runAction } from "../actions/runAction";
import { useSessionStore } from "../stores/sessionStore";
import { useUiStore } from "../stores/uiStore";
import { useShortcutStore } from "../shortcuts/shortcutStore";
import { hasNonBlank } from "../text";

export const SELECTED_TEXT_EVENT = "selected-text";
export const APP_SHOWN_EVENT = "app-shown";
export const SHOW_SETTINGS_EVENT = "show-settings";

/** `SelectedTextPayload`. */
export interface SelectedTextPayload {
  text: string;
  app_name: string;
  app_icon: string | null;
  auto_run_last_action: boolean;
}

/** `AppShownPayload`. */
export interface AppShownPayload {
  auto_run_last_action: boolean;
}

// The native side shows and focuses the window (and focuses it again after 80 ms); asking
// from the page too, a little later, wins against a desktop that hands the focus back late.
const FOCUS_RETRY_DELAYS_MS = [60, 180];

function isSuspended(): boolean {
  return useShortcutStore.getState().isExecutionSuspended;
}

export function useBackendEvents(): void {
  useEffect(() => {
    const focusTimers = new Set<ReturnType<typeof setTimeout>>();

    const focusPage = () => {
      window.focus();
      for (const delay of FOCUS_RETRY_DELAYS_MS) {
        const timer = setTimeout(() => {
          focusTimers.delete(timer);
          window.focus();
        }, delay);
        focusTimers.add(timer);
      }
    };

    const bringUpMainScreen = () => {
      const ui = useUiStore.getState();
      ui.setShowSettings(false);
      ui.setFocusedTabIndex(-1);
      focusPage();
    };

    const onSelectedText = (payload: SelectedTextPayload) => {
      if (isSuspended()) return;
      const activeTab = useSessionStore.getState().activeTab;
      bringUpMainScreen();
      const text = typeof payload?.text === "string" ? payload.text : "";
      const session = useSessionStore.getState();
      session.setSelectedText(text);
      session.setSourceApp(typeof payload?.app_name === "string" ? payload.app_name : "", payload?.app_icon ?? null);
      session.resetResponseState();
      if (payload?.auto_run_last_action === true && hasNonBlank(text)) void runAction(activeTab, text);
    };

    const onAppShown = (payload: AppShownPayload) => {
      if (isSuspended()) return;
      bringUpMainScreen();
      const { activeTab, selectedText } = useSessionStore.getState();
      if (payload?.auto_run_last_action === true && hasNonBlank(selectedText)) void runAction(activeTab, selectedText);
    };

    const onShowSettings = () => {
      if (isSuspended()) return;
      useUiStore.getState().setShowSettings(true);
    };

    let mounted = true;
    const unlisteners: UnlistenFn[] = [];
    const subscribe = <T>(name: string, handler: (payload: T) => void) => {
      void listen<T>(name, (event) => handler(event.payload)).then((unlisten) => {
        // Unmounted before the subscription was confirmed: end it at once.
        if (mounted) unlisteners.push(unlisten);
        else unlisten();
      });
    };
    subscribe<SelectedTextPayload>(SELECTED_TEXT_EVENT, onSelectedText);
    subscribe<AppShownPayload>(APP_SHOWN_EVENT, onAppShown);
    subscribe<null>(SHOW_SETTINGS_EVENT, onShowSettings);

    return () => {
      mounted = false;
      for (const timer of focusTimers) clearTimeout(timer);
      focusTimers.clear();
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, []);
}
