/**
 * The page's usage analytics: the event sender and the rules that turn a button into its
 * analytics label. Every event is sent whatever `share_usage_statistics` says; the native
 * side decides whether it goes on.
 */
import { findAction } from "../actions/catalogue";
import { trackAnalyticsEvent } from "../commands";
import { collapseWhiteSpace, cutCodeUnits, trimUnicode } from "../text";

/** The event names the page sends. */
export const analyticsEvents = {
  appOpened: "app_opened",
  buttonClicked: "button_clicked",
  promptUpdateRequested: "prompt_update_requested",
  aiActionRequested: "ai_action_requested",
  aiActionSucceeded: "ai_action_succeeded",
  aiActionCancelled: "ai_action_cancelled",
  aiActionFailed: "ai_action_failed",
} as const;

export type AnalyticsProperties = Record<string, unknown>;

const MAX_ANALYTICS_TEXT_LENGTH = 120;

/**
 * Sends one event. Properties whose value is absent are dropped (null stays); with none
 * left no properties are sent. Never rejects, so callers need not wait for it.
 */
export async function trackEvent(name: string, properties?: AnalyticsProperties): Promise<void> {
  const eventName = trimUnicode(name);
  if (eventName === "") return;
  const present = Object.entries(properties ?? {}).filter(([, value]) => value !== undefined);
  try {
    await trackAnalyticsEvent(eventName, present.length > 0 ? Object.fromEntries(present) : undefined);
  } catch {
    // Analytics failures stay invisible.
  }
}

/** White-space runs collapsed to one blank, trimmed, cut to 120 UTF-16 code units (never inside a surrogate pair); empty gives none. */
export function cleanAnalyticsText(text: string | null | undefined): string | undefined {
  if (text == null) return undefined;
  const cleaned = collapseWhiteSpace(text);
  return cleaned === "" ? undefined : cutCodeUnits(cleaned, MAX_ANALYTICS_TEXT_LENGTH);
}

/** The label of a button: its `data-analytics-label`, else its action tab's label, else its id. */
export function analyticsLabelOf(button: Element): string | undefined {
  const label = cleanAnalyticsText(button.getAttribute("data-analytics-label"));
  if (label !== undefined) return label;
  if (button.hasAttribute("data-tab")) {
    const action = findAction(button.getAttribute("data-tab"));
    if (action) return action.label;
  }
  return cleanAnalyticsText(button.id);
}
