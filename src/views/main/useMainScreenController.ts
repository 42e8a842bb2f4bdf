/**
 * What the main screen does: which tabs show, tab clicks and tab keys, Copy, Insert,
 * moving the answer into the input, opening the settings, and the translate notice with its
 * once-per-showing rule. Its state lives as long as one showing of the main screen.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { ActionDefinition, ActionId } from "../../actions/catalogue";
import { copyResponse, insertResponse } from "../../actions/responseActions";
import { useRunAction } from "../../actions/runAction";
import { visibleActions as visibleActionsOf } from "../../stores/actionPreferences";
import { useActionPreferencesStore } from "../../stores/actionPreferencesStore";
import { useSessionStore } from "../../stores/sessionStore";
import { useUiStore } from "../../stores/uiStore";
import { hasNonBlank } from "../../text";
import { isTranslateNoticePending, markTranslateNoticeShown } from "./translateNotice";

export interface MainScreenController {
  focusedTabIndex: number;
  visibleActions: ActionDefinition[];
  handleCopy(): void;
  handleInsert(): void;
  handleMoveUp(): void;
  handleTabClick(actionId: ActionId): void;
  handleTabKeyDown(event: KeyboardEvent<HTMLElement>, index: number): void;
  openSettings(): void;
  showTranslateNoticeModal: boolean;
  closeTranslateNoticeModal(): void;
  openPromptSettingsFromTranslateNotice(): void;
}

export function useMainScreenController(): MainScreenController {
  const runAction = useRunAction();
  const preferences = useActionPreferencesStore((state) => state.preferences);
  const visibleActions = useMemo(() => visibleActionsOf(preferences), [preferences]);
  const focusedTabIndex = useUiStore((state) => state.focusedTabIndex);
  const [showTranslateNoticeModal, setShowTranslateNoticeModal] = useState(false);
  const noticeHandled = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /**
   * What a Translate press leads to: the notice opens ("notice"), the action runs ("run"), or
   * nothing, when the main screen went away during the read ("gone").
   */
  const translateNoticeStep = useCallback(async (): Promise<"notice" | "run" | "gone"> => {
    if (noticeHandled.current) return "run";
    const due = await isTranslateNoticePending();
    if (!mounted.current) return "gone";
    if (!due) return "run";
    // A second press during the same read finds the notice already open.
    if (noticeHandled.current) return "notice";
    noticeHandled.current = true;
    markTranslateNoticeShown();
    setShowTranslateNoticeModal(true);
    return "notice";
  }, []);

  const runTab = useCallback(
    async (actionId: ActionId) => {
      if (actionId === "translate" && (await translateNoticeStep()) !== "run") return;
      await runAction(actionId);
    },
    [translateNoticeStep, runAction],
  );

  const handleTabClick = useCallback(
    (actionId: ActionId) => {
      const index = visibleActions.findIndex((action) => action.id === actionId);
      if (index >= 0) useUiStore.getState().setFocusedTabIndex(index);
      void runTab(actionId);
    },
    [runTab, visibleActions],
  );

  const handleTabKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>, index: number) => {
      const count = visibleActions.length;
      if (count === 0) return;
      const ui = useUiStore.getState();
      switch (event.key) {
        case "ArrowRight":
          event.preventDefault();
          ui.setFocusedTabIndex((index + 1) % count);
          break;
        case "ArrowLeft":
          event.preventDefault();
          ui.setFocusedTabIndex((index - 1 + count) % count);
          break;
        case "Enter":
        case " ": {
          event.preventDefault();
          const action = visibleActions[index];
          if (action) void runTab(action.id);
          break;
        }
      }
    },
    [runTab, visibleActions],
  );

  const handleMoveUp = useCallback(() => {
    const session = useSessionStore.getState();
    const { aiResponse } = session;
    if (!hasNonBlank(aiResponse)) return;
    session.setSelectedText(aiResponse);
    session.setAiResponse("");
    session.setError("");
    session.setTotalTokens(0);
    session.setElapsedTime(0);
    session.setNoCorrections(false);
    session.setRequestCancelled(false);
  }, []);

  const openSettings = useCallback(() => useUiStore.getState().setShowSettings(true), []);

  const closeTranslateNoticeModal = useCallback(() => setShowTranslateNoticeModal(false), []);

  const openPromptSettingsFromTranslateNotice = useCallback(() => {
    setShowTranslateNoticeModal(false);
    const ui = useUiStore.getState();
    ui.setActiveSettingsSection("actions");
    ui.setActiveSettingsActionId("translate");
    ui.setShowSettings(true);
  }, []);

  return {
    focusedTabIndex,
    visibleActions,
    handleCopy: () => void copyResponse(),
    handleInsert: () => void insertResponse(),
    handleMoveUp,
    handleTabClick,
    handleTabKeyDown,
    openSettings,
    showTranslateNoticeModal,
    closeTranslateNoticeModal,
    openPromptSettingsFromTranslateNotice,
  };
}
