/**
 * The geometry of a vertical sortable list while one row is dragged: which row the dragged
 * one is over, and how far every row moves to open the gap. Works on the rows' boxes as
 * measured when the drag started, so the rows' own movement never feeds back into it.
 */

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export function centreOf(box: Box): Point {
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

/** The index of the box whose centre is nearest to `point` (the first of equals); -1 for none. */
export function closestCentreIndex(boxes: readonly Box[], point: Point): number {
  let best = -1;
  let bestDistance = Infinity;
  boxes.forEach((box, index) => {
    const centre = centreOf(box);
    const distance = Math.hypot(centre.x - point.x, centre.y - point.y);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

/** `items` with the one at `from` taken out and put back at `to`. */
export function moveItem<T>(items: readonly T[], from: number, to: number): T[] {
  const next = [...items];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

/**
 * The vertical offset of each row when the row at `from` takes the place `to`: the rows are
 * stacked again in their new order, keeping the gaps of the original layout between places.
 */
export function rowOffsets(boxes: readonly Box[], from: number, to: number): number[] {
  const order = moveItem(
    boxes.map((_, index) => index),
    from,
    to,
  );
  const offsets = boxes.map(() => 0);
  let top = boxes[0]?.top ?? 0;
  order.forEach((index, place) => {
    offsets[index] = top - boxes[index]!.top;
    const next = boxes[place + 1];
    const gapAfterPlace = next ? next.top - (boxes[place]!.top + boxes[place]!.height) : 0;
    top += boxes[index]!.height + gapAfterPlace;
  });
  return offsets;
}
