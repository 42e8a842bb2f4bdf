/**
 * The action runner: sends a text through an action's command, shows the answer or the
 * error, reports the request to analytics and records it in the history.
 *
 * One counter serves the whole page, so whichever entry point starts a request (a tab, a
 * key binding, Enter, an automatic run), only the newest request's reply reaches the
 * screen, its analytics and its history row.
 */
import { isActionId, type ActionId } from "./catalogue";
import { formatActionError } from "./formatActionError";
import { analyticsEvents, trackEvent } from "../analytics/analytics";
import { insertLog, runActionCommand } from "../commands";
import { useActionPreferencesStore } from "../stores/actionPreferencesStore";
import { useSessionStore } from "../stores/sessionStore";
import { cutCodeUnits, hasNonBlank, trimUnicode } from "../text";

export const REQUEST_CANCELLED = "REQUEST_CANCELLED";
export const NO_CORRECTIONS_MARKER = "[[NO_CORRECTIONS_NEEDED]]";

const MAX_FAILURE_REASON_LENGTH = 140;

/** Page-wide runner state; the counter grows for the life of the page and is never reset. */
const runner = { requestCounter: 0, startedAt: 0 };

/** When the newest request started (0 before the first), in milliseconds. */
export function newestRequestStartedAt(): number {
  return runner.startedAt;
}

function elapsedSecondsSince(startedAt: number): number {
  return Math.max(0, Math.floor((Date.now() - startedAt) / 1000));
}

/** A fix-spelling answer that opens with the marker says nothing needed correcting. */
export function readAnswer(actionId: ActionId, text: string): { answer: string; noCorrections: boolean } {
  if (actionId === "fix_spelling" && text.startsWith(NO_CORRECTIONS_MARKER)) {
    return { answer: trimUnicode(text.replace(NO_CORRECTIONS_MARKER, "")), noCorrections: true };
  }
  return { answer: text, noCorrections: false };
}

/**
 * Runs one action over `text`, or over the session's text at the moment of the call.
 * Settles once the request has been handled; never rejects.
 */
export async function runAction(actionId: ActionId, text?: string): Promise<void> {
  if (useActionPreferencesStore.getState().preferences.enabledActions[actionId] !== true) return;
  const requestText = text ?? useSessionStore.getState().selectedText;
  // An id without a command (a value from outside the catalogue) runs nothing.
  if (!hasNonBlank(requestText) || !isActionId(actionId)) return;

  void trackEvent(analyticsEvents.aiActionRequested, { action_id: actionId });
  const requestNumber = ++runner.requestCounter;
  const isNewest = () => runner.requestCounter === requestNumber;
  const session = useSessionStore.getState();
  session.prepareForRequest(actionId);
  const startedAt = Date.now();
  runner.startedAt = startedAt;

  try {
    const result = await runActionCommand(actionId, requestText);
    if (!isNewest()) return;
    const { answer, noCorrections } = readAnswer(actionId, result.text);
    const seconds = elapsedSecondsSince(runner.startedAt);
    const time = `${seconds}s`;
    session.finishRequest({ noCorrections, aiResponse: answer, totalTokens: result.total_tokens, elapsedTime: seconds });
    void trackEvent(analyticsEvents.aiActionSucceeded, {
      action_id: actionId,
      total_tokens: result.total_tokens,
      time,
      elapsed_seconds: seconds,
      no_corrections: noCorrections,
    });
    // Whether the row is written is the native side's decision; a failure stays invisible.
    insertLog({ request: requestText, response: answer, tokens: result.total_tokens, time, accion: actionId }).catch(() => {});
  } catch (rejection) {
    if (!isNewest()) return;
    if (rejection === REQUEST_CANCELLED) {
      session.finishRequest({ requestCancelled: true, error: "", totalTokens: 0, elapsedTime: 0 });
      void trackEvent(analyticsEvents.aiActionCancelled, { action_id: actionId });
    } else {
      const error = formatActionError(rejection);
      session.finishRequest({ error, elapsedTime: elapsedSecondsSince(runner.startedAt) });
      void trackEvent(analyticsEvents.aiActionFailed, {
        action_id: actionId,
        reason: cutCodeUnits(error, MAX_FAILURE_REASON_LENGTH),
      });
    }
  }
}

/** The runner for components and hooks; every caller shares the page-wide counter. */
export function useRunAction(): typeof runAction {
  return runAction;
}
