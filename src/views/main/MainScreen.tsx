/**
 * The window's working view: where the text came from, the input and response panes, the
 * status line and the action tab bar, plus the one-time translate notice. It renders the
 * stores and acts through the action runner and the command wrappers.
 */
import { useEffect, useRef, type RefObject } from "react";
import { useShallow } from "zustand/react/shallow";
import { MessageModal } from "../../components/MessageModal";
import { formatBinding, useShortcutStore } from "../../shortcuts";
import { useSessionStore } from "../../stores/sessionStore";
import { useUiStore } from "../../stores/uiStore";
import { ActionTabBar } from "./ActionTabBar";
import { focusWithCaret } from "./focusWithCaret";
import { canActOnResponse, elapsedTimeLabel, hasSelectedText, isModelMissing } from "./mainScreenModel";
import { SourceAppHeader } from "./SourceAppHeader";
import { StatusBar } from "./StatusBar";
import { TextPanes } from "./TextPanes";
import { translateNoticeTexts } from "./translateNotice";
import { useMainScreenController } from "./useMainScreenController";

export interface MainScreenProps {
  /** The element of the action tab bar, read by the keyboard controller. */
  tabBarRef: RefObject<HTMLDivElement | null>;
}

/** Focuses the input one frame after the screen shows and after each focus request. */
function useMainInputFocus(inputRef: RefObject<HTMLTextAreaElement | null>): void {
  const requestKey = useUiStore((state) => state.mainInputFocusRequestKey);
  const caretMode = useUiStore((state) => state.mainInputCaretMode);
  useEffect(() => {
    const frame = requestAnimationFrame(() => focusWithCaret(inputRef.current, caretMode));
    return () => cancelAnimationFrame(frame);
  }, [inputRef, requestKey, caretMode]);
}

export function MainScreen({ tabBarRef }: MainScreenProps) {
  const controller = useMainScreenController();
  const inputRef = useRef<HTMLTextAreaElement>(null);
  useMainInputFocus(inputRef);

  const session = useSessionStore(
    useShallow((state) => ({
      activeTab: state.activeTab,
      selectedText: state.selectedText,
      sourceApp: state.sourceApp,
      sourceAppIcon: state.sourceAppIcon,
      aiResponse: state.aiResponse,
      isLoading: state.isLoading,
      error: state.error,
      totalTokens: state.totalTokens,
      elapsedTime: state.elapsedTime,
      aiProviderId: state.aiProviderId,
      aiProvider: state.aiProvider,
      aiModel: state.aiModel,
      noCorrections: state.noCorrections,
      requestCancelled: state.requestCancelled,
      setSelectedText: state.setSelectedText,
      setAiResponse: state.setAiResponse,
      clearSourceAppIcon: state.clearSourceAppIcon,
    })),
  );
  const config = useShortcutStore((state) => state.config);
  const showAppShortcutLabel = formatBinding(config.showApp);
  const usable = canActOnResponse(session.aiResponse, session.noCorrections);

  return (
    <div className="flex h-full min-h-0 flex-col bg-white">
      <SourceAppHeader
        sourceApp={session.sourceApp}
        sourceAppIcon={session.sourceAppIcon}
        hasSelectedText={hasSelectedText(session.selectedText)}
        showAppShortcutLabel={showAppShortcutLabel}
        onSourceAppIconError={session.clearSourceAppIcon}
      />
      <TextPanes
        selectedText={session.selectedText}
        aiResponse={session.aiResponse}
        isLoading={session.isLoading}
        error={session.error}
        noCorrections={session.noCorrections}
        requestCancelled={session.requestCancelled}
        canMoveResponseUp={usable}
        showAppShortcutLabel={showAppShortcutLabel}
        inputRef={inputRef}
        onSelectedTextChange={session.setSelectedText}
        onAiResponseChange={session.setAiResponse}
        onMoveUp={controller.handleMoveUp}
      />
      <StatusBar
        selectedTextLength={session.selectedText.length}
        aiResponseLength={session.aiResponse.length}
        totalTokens={session.totalTokens}
        elapsedTimeLabel={elapsedTimeLabel(session.elapsedTime, session.isLoading, session.totalTokens)}
        aiProviderId={session.aiProviderId}
        aiProvider={session.aiProvider}
        aiModel={session.aiModel}
        aiModelMissing={isModelMissing(session.aiModel)}
      />
      <ActionTabBar
        activeTab={session.activeTab}
        focusedTabIndex={controller.focusedTabIndex}
        visibleActions={controller.visibleActions}
        actionBindings={config.actions}
        isLoading={session.isLoading}
        canActOnResponse={usable}
        tabBarRef={tabBarRef}
        onTabClick={controller.handleTabClick}
        onTabKeyDown={controller.handleTabKeyDown}
        onCopy={controller.handleCopy}
        onInsert={controller.handleInsert}
        onOpenSettings={controller.openSettings}
      />
      <MessageModal
        open={controller.showTranslateNoticeModal}
        title={translateNoticeTexts.title}
        message={
          <>
            {translateNoticeTexts.messageBefore}
            <strong className="font-semibold">{translateNoticeTexts.messageAction}</strong>
            {translateNoticeTexts.messageAfter}
          </>
        }
        actionLabel={translateNoticeTexts.actionLabel}
        onAction={controller.openPromptSettingsFromTranslateNotice}
        onClose={controller.closeTranslateNoticeModal}
      />
    </div>
  );
}
