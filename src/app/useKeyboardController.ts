/**
 * The window-wide key handling: Escape, Enter, the action key bindings, Command+N,
 * Command+Enter and Tab, plus the tab focus that goes with them. It listens in the capture
 * phase, so it sees every key before the focused element does; for each key the first rule
 * that applies decides.
 */
import { useEffect, type RefObject } from "react";
import type { ActionId } from "../actions/catalogue";
import { insertResponse } from "../actions/responseActions";
import { runAction } from "../actions/runAction";
import { cancelCurrentRequest, hideWindow } from "../commands";
import { visibleActionIds } from "../stores/actionPreferences";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { useUiStore } from "../stores/uiStore";
import { eventMatchesBinding } from "../shortcuts/model";
import { useShortcutStore } from "../shortcuts/shortcutStore";

export const FAILED_TO_CANCEL = "Failed to cancel the current request.";

/** The tab buttons of the tab bar, in order. */
export function tabButtons(tabBar: HTMLElement | null): HTMLButtonElement[] {
  return tabBar ? Array.from(tabBar.querySelectorAll<HTMLButtonElement>("button[data-tab]")) : [];
}

function currentVisibleIds(): ActionId[] {
  return visibleActionIds(useActionPreferencesStore.getState().preferences);
}

/** The action Enter runs: the focused tab's, else the active one when visible, else the first. */
export function chosenActionIndex(visibleIds: readonly ActionId[], focusedTabIndex: number, activeTab: ActionId): number {
  if (visibleIds.length === 0) return -1;
  if (focusedTabIndex >= 0 && focusedTabIndex < visibleIds.length) return focusedTabIndex;
  const activeIndex = visibleIds.indexOf(activeTab);
  return activeIndex >= 0 ? activeIndex : 0;
}

function stop(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopPropagation();
}

function hasCommandControlOptionOrShift(event: KeyboardEvent): boolean {
  return event.metaKey || event.ctrlKey || event.altKey || event.shiftKey;
}

/** Elements that handle Enter themselves: buttons, links, role "button", and anything inside one. */
function handlesEnterItself(target: Element): boolean {
  return target.closest('button, a[href], [role="button"]') !== null;
}

/** Where Enter means a new line or a choice: text fields, lists and editable content. */
function isTextEntry(target: Element): boolean {
  if (target.closest("textarea, input, select")) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

function matchingAction(event: KeyboardEvent): ActionId | undefined {
  const { actions } = useShortcutStore.getState().config;
  for (const [actionId, binding] of Object.entries(actions) as [ActionId, (typeof actions)[ActionId]][]) {
    if (eventMatchesBinding(event, binding)) return actionId;
  }
  return undefined;
}

function runAtIndex(visibleIds: readonly ActionId[], index: number): void {
  useUiStore.getState().setFocusedTabIndex(index);
  void runAction(visibleIds[index]);
}

async function cancelOrHide(): Promise<void> {
  if (useSessionStore.getState().isLoading) {
    try {
      await cancelCurrentRequest();
    } catch {
      const session = useSessionStore.getState();
      session.setError(FAILED_TO_CANCEL);
      session.setIsLoading(false);
    }
    return;
  }
  await hideWindow().catch(() => {});
}

export function useKeyboardController(tabBarRef: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const focusTab = (index: number) => tabButtons(tabBarRef.current)[index]?.focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (useShortcutStore.getState().isExecutionSuspended) return;
      const ui = useUiStore.getState();
      const target = event.target instanceof Element ? event.target : document.body;

      if (event.key === "Escape") {
        if (ui.showSettings) {
          ui.setShowSettings(false);
          return;
        }
        if (useSessionStore.getState().isLoading) event.preventDefault();
        void cancelOrHide();
        return;
      }
      if (ui.showSettings) return;

      if (event.key === "Enter" && !hasCommandControlOptionOrShift(event)) {
        if (handlesEnterItself(target) || isTextEntry(target)) return;
        stop(event);
        const visibleIds = currentVisibleIds();
        const index = chosenActionIndex(visibleIds, ui.focusedTabIndex, useSessionStore.getState().activeTab);
        if (index >= 0) runAtIndex(visibleIds, index);
        return;
      }

      const boundAction = matchingAction(event);
      if (boundAction) {
        const visibleIds = currentVisibleIds();
        const index = visibleIds.indexOf(boundAction);
        if (index < 0) return; // a disabled action's key goes on to the focused element
        stop(event);
        runAtIndex(visibleIds, index);
        return;
      }

      if (event.metaKey && !event.shiftKey && !event.ctrlKey && !event.altKey) {
        if (event.key === "n" || event.key === "N") {
          stop(event);
          void insertResponse();
          return;
        }
        if (event.key === "Enter") {
          event.preventDefault();
          return;
        }
      }

      if (event.key === "Tab" && !event.shiftKey && !event.metaKey && !event.ctrlKey) {
        event.preventDefault();
        const visibleIds = currentVisibleIds();
        if (visibleIds.length === 0) {
          ui.setFocusedTabIndex(-1);
          return;
        }
        const tabBar = tabBarRef.current;
        const focusInTabBar = tabBar !== null && tabBar.contains(document.activeElement);
        const current =
          ui.focusedTabIndex >= 0 && focusInTabBar
            ? ui.focusedTabIndex
            : visibleIds.indexOf(useSessionStore.getState().activeTab);
        const next = current < 0 ? 0 : (current + 1) % visibleIds.length;
        ui.setFocusedTabIndex(next);
        // Also when the index did not change: the focus may have left the tab meanwhile.
        focusTab(next);
      }
    };

    const onMouseDown = (event: MouseEvent) => {
      const tabBar = tabBarRef.current;
      if (!tabBar) return;
      if (event.target instanceof Node && tabBar.contains(event.target)) return;
      useUiStore.getState().setFocusedTabIndex(-1);
    };

    const keepTabsInStepWithPreferences = () => {
      const visibleIds = currentVisibleIds();
      const ui = useUiStore.getState();
      if (visibleIds.length === 0) {
        ui.setFocusedTabIndex(-1);
        return;
      }
      if (ui.focusedTabIndex > visibleIds.length - 1) ui.setFocusedTabIndex(visibleIds.length - 1);
      const session = useSessionStore.getState();
      if (!visibleIds.includes(session.activeTab)) session.setActiveTab(visibleIds[0]);
    };

    keepTabsInStepWithPreferences();
    const endPreferencesWatch = useActionPreferencesStore.subscribe((state, previous) => {
      if (state.preferences !== previous.preferences) keepTabsInStepWithPreferences();
    });
    const endFocusWatch = useUiStore.subscribe((state, previous) => {
      if (state.focusedTabIndex !== previous.focusedTabIndex && state.focusedTabIndex >= 0) {
        focusTab(state.focusedTabIndex);
      }
    });

    window.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("mousedown", onMouseDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("mousedown", onMouseDown, true);
      endPreferencesWatch();
      endFocusWatch();
    };
  }, [tabBarRef]);
}
