/**
 * The window-wide key handling: Escape, Enter, the action key bindings, Command+N,
 * Command+Enter and Tab, plus the tab focus that goes with them. It listens in the capture
 * phase, so it sees every key before the focused element does; for each key the first rule
 * of `keyRules` that applies decides, and a key no rule takes goes on to the focused element.
 * While the Shortcuts section records or holds an unsaved edit, no rule applies.
 */
import { useEffect, type RefObject } from "react";
import type { ActionId } from "../actions/catalogue";
import { insertResponse } from "../actions/responseActions";
import { runAction } from "../actions/runAction";
import { cancelCurrentRequest, hideWindow } from "../commands";
import { visibleActionIds } from "../stores/actionPreferences";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { useUiStore, type UiState } from "../stores/uiStore";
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
      useSessionStore.getState().finishRequest({ error: FAILED_TO_CANCEL });
    }
    return;
  }
  await hideWindow().catch(() => {});
}

function isCommandAlone(event: KeyboardEvent): boolean {
  return event.metaKey && !event.shiftKey && !event.ctrlKey && !event.altKey;
}

/** What a rule sees of one key press: the key, where it went, the window's state and tab bar. */
interface KeyPress {
  event: KeyboardEvent;
  target: Element;
  ui: UiState;
  tabBar: HTMLElement | null;
  focusTab(index: number): void;
}

interface KeyRule {
  name: string;
  applies(press: KeyPress): boolean;
  /** Runs for a key this rule is the first to apply to; no later rule sees the key. */
  handle(press: KeyPress): void;
}

/** The controller's rules, in the order they are tried. */
export const keyRules = [
  {
    // Closes the settings, else cancels the running request, else hides the window.
    name: "escape",
    applies: ({ event }) => event.key === "Escape",
    handle: ({ event, ui }) => {
      if (ui.showSettings) {
        ui.setShowSettings(false);
        return;
      }
      if (useSessionStore.getState().isLoading) event.preventDefault();
      void cancelOrHide();
    },
  },
  {
    // Every other key goes on to the settings while they are shown.
    name: "settingsShown",
    applies: ({ ui }) => ui.showSettings,
    handle: () => {},
  },
  {
    // Runs the chosen action, unless the target takes Enter itself (a button, a text field).
    name: "enter",
    applies: ({ event }) => event.key === "Enter" && !hasCommandControlOptionOrShift(event),
    handle: ({ event, target, ui }) => {
      if (handlesEnterItself(target) || isTextEntry(target)) return;
      stop(event);
      const visibleIds = currentVisibleIds();
      const index = chosenActionIndex(visibleIds, ui.focusedTabIndex, useSessionStore.getState().activeTab);
      if (index >= 0) runAtIndex(visibleIds, index);
    },
  },
  {
    // Runs the bound action; a disabled action's key goes on to the focused element.
    name: "actionBinding",
    applies: ({ event }) => matchingAction(event) !== undefined,
    handle: ({ event }) => {
      const action = matchingAction(event);
      const visibleIds = currentVisibleIds();
      const index = action ? visibleIds.indexOf(action) : -1;
      if (index < 0) return;
      stop(event);
      runAtIndex(visibleIds, index);
    },
  },
  {
    // Inserts the answer into the source application.
    name: "commandN",
    applies: ({ event }) => isCommandAlone(event) && (event.key === "n" || event.key === "N"),
    handle: ({ event }) => {
      stop(event);
      void insertResponse();
    },
  },
  {
    // Kept from the focused element (no new line in a text field), and does nothing else.
    name: "commandEnter",
    applies: ({ event }) => isCommandAlone(event) && event.key === "Enter",
    handle: ({ event }) => event.preventDefault(),
  },
  {
    // Moves the focus to the next visible action's tab, wrapping at the end.
    name: "tab",
    applies: ({ event }) => event.key === "Tab" && !event.shiftKey && !event.metaKey && !event.ctrlKey,
    handle: ({ event, ui, tabBar, focusTab }) => {
      event.preventDefault();
      const visibleIds = currentVisibleIds();
      if (visibleIds.length === 0) {
        ui.setFocusedTabIndex(-1);
        return;
      }
      const focusInTabBar = tabBar !== null && tabBar.contains(document.activeElement);
      const current =
        ui.focusedTabIndex >= 0 && focusInTabBar ? ui.focusedTabIndex : visibleIds.indexOf(useSessionStore.getState().activeTab);
      const next = current < 0 ? 0 : (current + 1) % visibleIds.length;
      ui.setFocusedTabIndex(next);
      // Also when the index did not change: the focus may have left the tab meanwhile.
      focusTab(next);
    },
  },
] as const satisfies readonly KeyRule[];

export type KeyRuleName = (typeof keyRules)[number]["name"];

export function useKeyboardController(tabBarRef: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const focusTab = (index: number) => tabButtons(tabBarRef.current)[index]?.focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (useShortcutStore.getState().isExecutionSuspended) return;
      const press: KeyPress = {
        event,
        target: event.target instanceof Element ? event.target : document.body,
        ui: useUiStore.getState(),
        tabBar: tabBarRef.current,
        focusTab,
      };
      keyRules.find((rule) => rule.applies(press))?.handle(press);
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
