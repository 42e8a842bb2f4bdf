/**
 * What the user can do with an answer: copy it (then hide the window) or insert it into
 * the application the text came from. Both read the session at the moment they act and do
 * nothing for a blank answer or one that only says no corrections were needed.
 */
import { hideWindow, pasteToApp } from "../commands";
import { useSessionStore } from "../stores/sessionStore";
import { hasNonBlank } from "../text";

export const FAILED_TO_COPY = "Failed to copy to clipboard.";
export const FAILED_TO_INSERT = "Failed to insert text.";

/** The answer to act on, or none. */
function usableResponse(): string | undefined {
  const { aiResponse, noCorrections } = useSessionStore.getState();
  return hasNonBlank(aiResponse) && !noCorrections ? aiResponse : undefined;
}

/** Writes plain text through the webview's clipboard; the copy command is the fallback where the async API is missing. */
export async function writeClipboardText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const scratch = document.createElement("textarea");
  scratch.value = text;
  scratch.setAttribute("readonly", "");
  scratch.style.position = "fixed";
  scratch.style.opacity = "0";
  const previousFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  document.body.appendChild(scratch);
  scratch.select();
  try {
    if (!document.execCommand("copy")) throw new Error("The clipboard refused the text.");
  } finally {
    scratch.remove();
    previousFocus?.focus();
  }
}

export async function copyResponse(): Promise<void> {
  const text = usableResponse();
  if (text === undefined) return;
  try {
    await writeClipboardText(text);
    await hideWindow();
  } catch {
    useSessionStore.getState().setError(FAILED_TO_COPY);
  }
}

export async function insertResponse(): Promise<void> {
  const text = usableResponse();
  if (text === undefined) return;
  try {
    await pasteToApp(text, useSessionStore.getState().sourceApp);
  } catch {
    useSessionStore.getState().setError(FAILED_TO_INSERT);
  }
}
