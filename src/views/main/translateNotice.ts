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

/**
 * Whether the notice is still pending; when it is, marks it shown in the settings (a failed
 * write is ignored, so it shows again the next time). A failed read counts as not pending.
 */
export async function claimTranslateNotice(): Promise<boolean> {
  let stored: string | null;
  try {
    stored = await getSetting(TRANSLATE_NOTICE_SETTING);
  } catch {
    return false;
  }
  if (stored === null || asciiLowerCase(trimUnicode(stored)) !== "true") return false;
  // Not waited for: the notice opens at once.
  updateSetting(TRANSLATE_NOTICE_SETTING, "false").catch(() => {});
  return true;
}
