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
/** The track's margin above and below, inside the strip that spans the pane. */
const TRACK_MARGIN = 4;

export interface ScrollGeometry {
  clientHeight: number;
  scrollHeight: number;
  scrollTop: number;
}

/**
 * Hidden while the content fits (a one-pixel excess counts as fitting); else the thumb's size
 * and place. The thumb moves along the drawn track, which is shorter than the pane by its
 * margins, so that at the last scroll position it ends where the track ends.
 */
export function measureScrollIndicator({ clientHeight: h, scrollHeight: H, scrollTop: t }: ScrollGeometry): ScrollIndicatorState {
  const track = h - 2 * TRACK_MARGIN;
  if (H <= h + 1 || track <= 0) return hiddenScrollIndicator;
  const thumbHeight = Math.min(track, Math.max(MIN_THUMB_HEIGHT, (track * h) / H));
  const travel = track - thumbHeight;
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
      <div
        className="relative mx-auto w-[6px] rounded-full bg-slate-200/90"
        style={{ marginBlock: `${TRACK_MARGIN}px`, height: `calc(100% - ${2 * TRACK_MARGIN}px)` }}
      >
        <div
          className="absolute inset-x-0 top-0 rounded-full bg-slate-400/90"
          style={{ height: `${indicator.thumbHeight}px`, transform: `translateY(${indicator.thumbTop}px)` }}
          data-testid="scroll-indicator-thumb"
        />
      </div>
    </div>
  );
}
