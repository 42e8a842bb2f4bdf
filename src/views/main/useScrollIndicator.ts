/**
 * Keeps one pane's scroll indicator measured: when the given values change, when the pane
 * changes size, when the window is resized and on the pane's own scroll events.
 */
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";
import {
  hiddenScrollIndicator,
  measureScrollIndicator,
  sameScrollIndicator,
  type ScrollIndicatorState,
} from "../../components/ScrollIndicator";

export interface ScrollIndicatorControl {
  indicator: ScrollIndicatorState;
  /** Hides the indicator at once (it is measured again with the next change). */
  hide(): void;
}

export function useScrollIndicator(pane: RefObject<HTMLElement | null>, remeasureOn: readonly unknown[]): ScrollIndicatorControl {
  const [indicator, setIndicator] = useState<ScrollIndicatorState>(hiddenScrollIndicator);

  const update = useCallback((next: ScrollIndicatorState) => {
    setIndicator((current) => (sameScrollIndicator(current, next) ? current : next));
  }, []);

  const measure = useCallback(() => {
    const element = pane.current;
    update(element ? measureScrollIndicator(element) : hiddenScrollIndicator);
  }, [pane, update]);

  // After each change of what the panes show, before the frame is painted.
  useLayoutEffect(measure, [measure, ...remeasureOn]);

  useEffect(() => {
    const element = pane.current;
    if (!element) return;
    element.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    const resizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : undefined;
    resizeObserver?.observe(element);
    return () => {
      element.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      resizeObserver?.disconnect();
    };
  }, [pane, measure]);

  const hide = useCallback(() => update(hiddenScrollIndicator), [update]);
  return { indicator, hide };
}
