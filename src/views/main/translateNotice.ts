/**
 * The one-time notice before the first Translate: it points to the prompt, whose source
 * language the user should set. Its texts are English in every interface language.
 */
import { getSetting, updateSetting } from "../../commands";
import { asciiLowerCase, trimUnicode } from "../../text";

export const TRANSLATE_NOTICE_SETTING = "translate_first_click_notice_pending";

export const translateNoticeTexts = {
  title: "Translate Prompt Setup",
  messageBefore: "Before using ",
  messageAction: "Translate",
  messageAfter: ", configure the language to translate from in this action's prompt under Settings > Actions.",
  actionLabel: "Open Prompt Settings",
} as const;

/** Whether the notice is still pending. A failed read counts as not pending. */
export async function isTranslateNoticePending(): Promise<boolean> {
  try {
    const stored = await getSetting(TRANSLATE_NOTICE_SETTING);
    return stored !== null && asciiLowerCase(trimUnicode(stored)) === "true";
  } catch {
    return false;
  }
}

/**
 * Marks the notice shown, once it has actually opened. Not waited for; a failed write is
 * ignored, so the notice shows again the next time.
 */
export function markTranslateNoticeShown(): void {
  updateSetting(TRANSLATE_NOTICE_SETTING, "false").catch(() => {});
}
