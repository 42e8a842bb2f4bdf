/**
 * Sends `app_opened` once per page load and, while mounted, reports every button click and
 * checkbox change on the document (capture phase, so nothing on the page can hide them).
 */
import { useEffect } from "react";
import { analyticsEvents, analyticsLabelOf, cleanAnalyticsText, trackEvent } from "./analytics";
import { trimUnicode } from "../text";

// Page-wide: a remount (or React's double mount in development) must not send it again.
let appOpenedSent = false;

function isTrackingDisabled(element: Element): boolean {
  return element.getAttribute("data-analytics-disabled") === "true";
}

function onClick(event: Event): void {
  if (!(event.target instanceof Element)) return;
  const button = event.target.closest("button");
  if (!button || isTrackingDisabled(button)) return;
  const customName = trimUnicode(button.getAttribute("data-analytics-event") ?? "");
  void trackEvent(customName !== "" ? customName : analyticsEvents.buttonClicked, {
    button_label: analyticsLabelOf(button),
    button_id: cleanAnalyticsText(button.id),
  });
}

function onChange(event: Event): void {
  const input = event.target;
  if (!(input instanceof HTMLInputElement) || input.type !== "checkbox" || isTrackingDisabled(input)) return;
  void trackEvent(analyticsEvents.buttonClicked, {
    button_label: cleanAnalyticsText(input.getAttribute("data-analytics-label")) ?? cleanAnalyticsText(input.id),
    button_id: cleanAnalyticsText(input.id),
    checked: input.checked,
  });
}

export function useAnalyticsTracking(): void {
  useEffect(() => {
    if (!appOpenedSent) {
      appOpenedSent = true;
      void trackEvent(analyticsEvents.appOpened);
    }
    document.addEventListener("click", onClick, true);
    document.addEventListener("change", onChange, true);
    return () => {
      document.removeEventListener("click", onClick, true);
      document.removeEventListener("change", onChange, true);
    };
  }, []);
}
