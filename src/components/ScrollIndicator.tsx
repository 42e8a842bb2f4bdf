/**
 * A thin scroll position strip laid over a pane's right edge. It ignores the pointer, so
 * clicks and scrolling reach the pane beneath. `measureScrollIndicator` computes it from the
 * pane's geometry.
 */

export interface ScrollIndicatorState {
  visible: boolean;
  /** Pixels, fractional. */
  thumbHeight: number;
  /** Pixels from the top of the track, fractional. */
  thumbTop: number;
}

export const hiddenScrollIndicator: ScrollIndicatorState = { visible: false, thumbHeight: 0, thumbTop: 0 };

const MIN_THUMB_HEIGHT = 28;

export interface ScrollGeometry {
  clientHeight: number;
  scrollHeight: number;
  scrollTop: number;
}

/** Hidden while the content fits (a one-pixel excess counts as fitting); else the thumb's size and place. */
export function measureScrollIndicator({ clientHeight: h, scrollHeight: H, scrollTop: t }: ScrollGeometry): ScrollIndicatorState {
  if (H <= h + 1 || h <= 0) return hiddenScrollIndicator;
  const thumbHeight = Math.max(MIN_THUMB_HEIGHT, (h * h) / H);
  const travel = h - thumbHeight;
  const maxScrollTop = Math.max(1, H - h);
  return { visible: true, thumbHeight, thumbTop: (t / maxScrollTop) * travel };
}

/** True when two states would draw the same; spares a re-render on every scroll measure. */
export function sameScrollIndicator(a: ScrollIndicatorState, b: ScrollIndicatorState): boolean {
  return a.visible === b.visible && a.thumbHeight === b.thumbHeight && a.thumbTop === b.thumbTop;
}

export function ScrollIndicator({ indicator }: { indicator: ScrollIndicatorState }) {
  if (!indicator.visible) return null;
  return (
    <div
      className="pointer-events-none absolute inset-y-0 right-0 w-[10px] pr-[2px]"
      aria-hidden="true"
      data-testid="scroll-indicator"
    >
      <div className="relative mx-auto my-1 h-[calc(100%-8px)] w-[6px] rounded-full bg-slate-200/90">
        <div
          className="absolute inset-x-0 top-0 rounded-full bg-slate-400/90"
          style={{ height: `${indicator.thumbHeight}px`, transform: `translateY(${indicator.thumbTop}px)` }}
          data-testid="scroll-indicator-thumb"
        />
      </div>
    </div>
  );
}
