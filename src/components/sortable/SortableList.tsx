/**
 * A vertical list whose rows the user reorders by dragging a row's handle, with the pointer
 * (primary button, once it has moved past a threshold) or the keyboard (Space or Enter picks
 * the row up, the arrow keys move it, Space, Enter or Tab drops it, Escape cancels). While a
 * drag runs the other rows shift to open the gap, a lifted copy follows the pointer, and a
 * live region tells screen readers what happens. The order itself belongs to the caller,
 * which hears of a drop through `onDrop`.
 *
 * `SortableList` holds the drag; each row calls `useSortableRow` for its ref, style and the
 * props of its handle.
 */
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { centreOf, closestCentreIndex, rowOffsets, type Box, type Point } from "./layout";

export interface SortableListProps {
  /** The rows' ids in display order; the children render the rows in this order. */
  ids: readonly string[];
  /** The name of a row in what screen readers are told. */
  labelOf(id: string): string;
  /** The pointer must move more than this many pixels from where it was pressed to start a drag. */
  activationDistance: number;
  /** A drag ended over `targetId`, the row whose centre is nearest (possibly the dragged row). */
  onDrop(draggedId: string, targetId: string): void;
  /** The lifted copy of the dragged row. */
  renderOverlay(id: string): ReactNode;
  children: ReactNode;
}

export interface SortableRow {
  isDragging: boolean;
  rowRef(node: HTMLElement | null): void;
  rowStyle: CSSProperties | undefined;
  handleProps: {
    onPointerDown(event: ReactPointerEvent<HTMLElement>): void;
    onKeyDown(event: ReactKeyboardEvent<HTMLElement>): void;
    "aria-roledescription": string;
    "aria-describedby": string;
    "aria-pressed": boolean | undefined;
  };
}

interface Drag {
  /** The ids as they stood when the drag started. */
  ids: readonly string[];
  from: number;
  over: number;
  /** The rows' boxes when the drag started. */
  boxes: Box[];
  /** How far the lifted copy has moved from the dragged row's box. */
  delta: Point;
}

interface ListState {
  drag: Drag | null;
  offsets: number[];
  instructionsId: string;
  setNode(id: string, node: HTMLElement | null): void;
  onHandlePointerDown(id: string, event: ReactPointerEvent<HTMLElement>): void;
  onHandleKeyDown(id: string, event: ReactKeyboardEvent<HTMLElement>): void;
}

const ListContext = createContext<ListState | null>(null);

const INSTRUCTIONS =
  "To pick up an item, press Space or Enter. While dragging, use the up and down arrow keys to move it. " +
  "Press Space or Enter again to drop it in its new place, or press Escape to cancel.";
const SHIFT_TRANSITION = "transform 200ms ease";

type Listeners = { [K in keyof DocumentEventMap]?: (event: DocumentEventMap[K]) => void };

/**
 * Adds the listeners to the document; returns their removal. A resize of the window does not
 * end a drag: the page resizes its own window when sections change, and the list keeps its
 * place in the column meanwhile.
 */
function listen(listeners: Listeners): () => void {
  const entries = Object.entries(listeners) as [string, EventListener][];
  for (const [name, listener] of entries) document.addEventListener(name, listener);
  return () => {
    for (const [name, listener] of entries) document.removeEventListener(name, listener);
  };
}

const preventDefault = (event: Event) => event.preventDefault();

export function SortableList({ ids, labelOf, activationDistance, onDrop, renderOverlay, children }: SortableListProps) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const instructionsId = useId();
  const dragRef = useRef<Drag | null>(null);
  const nodes = useRef(new Map<string, HTMLElement>());
  const detachRef = useRef<(() => void) | null>(null);
  // The listeners outlive the render that attached them; they read the newest props here.
  const latest = useRef({ ids, labelOf, activationDistance, onDrop });
  latest.current = { ids, labelOf, activationDistance, onDrop };

  const show = (next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  };

  const place = (current: Drag, index: number) =>
    `${latest.current.labelOf(current.ids[current.from]!)} is at position ${index + 1} of ${current.ids.length}.`;

  const begin = (id: string): boolean => {
    const order = [...latest.current.ids];
    const from = order.indexOf(id);
    if (from < 0) return false;
    const boxes = order.map((rowId) => {
      const rect = nodes.current.get(rowId)?.getBoundingClientRect();
      return rect ? { top: rect.top, left: rect.left, width: rect.width, height: rect.height } : { top: 0, left: 0, width: 0, height: 0 };
    });
    document.getSelection()?.removeAllRanges();
    show({ ids: order, from, over: from, boxes, delta: { x: 0, y: 0 } });
    setAnnouncement(`Picked up ${latest.current.labelOf(id)}.`);
    return true;
  };

  const moveOver = (over: number, delta: Point) => {
    const current = dragRef.current;
    if (!current) return;
    if (over !== current.over) setAnnouncement(place(current, over));
    show({ ...current, over, delta });
  };

  const finish = (dropped: boolean) => {
    detachRef.current?.();
    detachRef.current = null;
    const current = dragRef.current;
    if (!current) return;
    show(null);
    const label = latest.current.labelOf(current.ids[current.from]!);
    if (!dropped) {
      setAnnouncement(`Dragging cancelled. ${label} stays at position ${current.from + 1} of ${current.ids.length}.`);
      return;
    }
    setAnnouncement(`Dropped ${label}. ${place(current, current.over)}`);
    latest.current.onDrop(current.ids[current.from]!, current.ids[current.over]!);
  };

  const onHandlePointerDown = (id: string, event: ReactPointerEvent<HTMLElement>) => {
    if (dragRef.current || !event.isPrimary || event.button !== 0) return;
    const start = { x: event.clientX, y: event.clientY };
    detachRef.current?.();
    detachRef.current = listen({
      pointermove: (move) => {
        const delta = { x: move.clientX - start.x, y: move.clientY - start.y };
        if (!dragRef.current && (Math.hypot(delta.x, delta.y) <= latest.current.activationDistance || !begin(id))) return;
        move.preventDefault();
        const current = dragRef.current!;
        const centre = centreOf(current.boxes[current.from]!);
        moveOver(closestCentreIndex(current.boxes, { x: centre.x + delta.x, y: centre.y + delta.y }), delta);
      },
      pointerup: () => finish(true),
      pointercancel: () => finish(false),
      keydown: (key) => {
        if (key.code === "Escape") finish(false);
      },
      selectstart: preventDefault,
      dragstart: preventDefault,
    });
  };

  const onHandleKeyDown = (id: string, event: ReactKeyboardEvent<HTMLElement>) => {
    if (dragRef.current || (event.code !== "Space" && event.code !== "Enter")) return;
    event.preventDefault();
    if (!begin(id)) return;
    const pickUp = event.nativeEvent;
    detachRef.current = listen({
      keydown: (key) => {
        // The key that picked the row up bubbles on to the document after this handler.
        if (key === pickUp) return;
        const current = dragRef.current;
        if (!current) return;
        switch (key.code) {
          case "ArrowUp":
          case "ArrowDown": {
            key.preventDefault();
            const step = key.code === "ArrowUp" ? -1 : 1;
            const over = Math.min(current.ids.length - 1, Math.max(0, current.over + step));
            moveOver(over, { x: 0, y: rowOffsets(current.boxes, current.from, over)[current.from]! });
            return;
          }
          case "Space":
          case "Enter":
          case "Tab":
            key.preventDefault();
            finish(true);
            return;
          case "Escape":
            finish(false);
        }
      },
    });
  };

  useEffect(
    () => () => {
      detachRef.current?.();
    },
    [],
  );

  const setNode = useCallback((id: string, node: HTMLElement | null) => {
    if (node) nodes.current.set(id, node);
    else nodes.current.delete(id);
  }, []);

  const offsets = useMemo(() => (drag ? rowOffsets(drag.boxes, drag.from, drag.over) : []), [drag]);
  const state: ListState = { drag, offsets, instructionsId, setNode, onHandlePointerDown, onHandleKeyDown };
  const draggedBox = drag?.boxes[drag.from];

  return (
    <ListContext.Provider value={state}>
      {children}
      {drag && draggedBox ? (
        <div
          style={{
            position: "fixed",
            top: draggedBox.top,
            left: draggedBox.left,
            zIndex: 999,
            pointerEvents: "none",
            transform: `translate3d(${drag.delta.x}px, ${drag.delta.y}px, 0)`,
          }}
        >
          {renderOverlay(drag.ids[drag.from]!)}
        </div>
      ) : null}
      <div id={instructionsId} hidden>
        {INSTRUCTIONS}
      </div>
      <div role="status" aria-live="polite" aria-atomic="true" className="sr-only">
        {announcement}
      </div>
    </ListContext.Provider>
  );
}

export function useSortableRow(id: string): SortableRow {
  const list = useContext(ListContext);
  if (!list) throw new Error("useSortableRow is used outside a SortableList");
  const { drag, offsets, setNode } = list;
  const index = drag ? drag.ids.indexOf(id) : -1;
  const rowRef = useCallback((node: HTMLElement | null) => setNode(id, node), [setNode, id]);
  const isDragging = drag !== null && index === drag.from;
  return {
    isDragging,
    rowRef,
    rowStyle:
      drag && index >= 0 ? { transform: `translate3d(0, ${offsets[index]}px, 0)`, transition: SHIFT_TRANSITION } : undefined,
    handleProps: {
      onPointerDown: (event) => list.onHandlePointerDown(id, event),
      onKeyDown: (event) => list.onHandleKeyDown(id, event),
      "aria-roledescription": "sortable",
      "aria-describedby": list.instructionsId,
      "aria-pressed": isDragging || undefined,
    },
  };
}
