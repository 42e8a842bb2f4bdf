/**
 * Presents the provider-setup notice once, the first time the main screen is the view while
 * the notice is still due and no cloud provider has an API key.
 */
import { useEffect } from "react";
import { getSetting, updateSetting } from "../../commands";
import { readProviderConfig, useUiStore, type ProviderId } from "../../stores";
import { asciiLowerCase, trimUnicode } from "../../text";

export const NOTICE_PENDING_SETTING = "ai_provider_setup_notice_pending";

/** The providers that need a key; LM Studio runs locally without one. */
export const cloudProviderIds: readonly ProviderId[] = ["gemini", "openai", "grok", "deepseek", "claude"];

/** A failed read counts as no value. */
function readOrNothing(key: string): Promise<string | null> {
  return getSetting(key).catch(() => null);
}

function hasApiKey(storedConfig: string | null): boolean {
  return trimUnicode(readProviderConfig(storedConfig).api_key) !== "";
}

/** Whether the notice is due now; writes "false" first when it is, so it shows only once. */
async function claimProviderSetupNotice(): Promise<boolean> {
  const pending = await readOrNothing(NOTICE_PENDING_SETTING);
  if (asciiLowerCase(trimUnicode(pending ?? "")) !== "true") return false;
  const configs = await Promise.all(cloudProviderIds.map(readOrNothing));
  if (configs.some(hasApiKey)) return false;
  await updateSetting(NOTICE_PENDING_SETTING, "false").catch(() => {
    // Presented all the same; the setting still says "true", so it may come again later.
  });
  return true;
}

/** `enabled`: whether a check may run now (neither the welcome screen nor the settings shown). */
export function useProviderSetupNoticeCheck(enabled: boolean): void {
  const noticeShown = useUiStore((s) => s.showAiProviderSetupScreen);

  useEffect(() => {
    if (!enabled || noticeShown) return;
    // Leaving the main screen, or another way to the notice, abandons the check: it still
    // finishes its reads and its write but presents nothing.
    let abandoned = false;
    void claimProviderSetupNotice().then((due) => {
      if (due && !abandoned) useUiStore.getState().presentAiProviderSetupScreen();
    });
    return () => {
      abandoned = true;
    };
  }, [enabled, noticeShown]);
}
