/**
 * Copying a selection that reaches into the answer. The engine serialises a copy from its layout
 * and leaves out blocks of a long answer that it has skipped (`content-visibility: auto`), so
 * the end of a long answer went missing from a copy. The answer's part of the selection is taken
 * from the answer's own text instead, cut at the selection's ends; whatever else of the page the
 * selection holds is the engine's text of it, as a copy of it alone would give.
 */
import { useEffect, type RefObject } from "react";

/** The number of UTF-16 code units of `root`'s text before the point (`node`, `offset`). */
function offsetIn(root: Node, node: Node, offset: number): number {
  const before = document.createRange();
  before.setStart(root, 0);
  before.setEnd(node, offset);
  return before.toString().length;
}

/** The engine's plain text of a range: the selection's own serialisation, the selection put back after. */
function engineText(selection: Selection, start: [Node, number], end: [Node, number]): string {
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  selection.setBaseAndExtent(...start, ...end);
  const text = selection.toString();
  if (anchorNode && focusNode) selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
  return text;
}

/**
 * The text a copy of the selection puts on the clipboard when it reaches into `answer`, whose
 * text content is `text`; null when the selection holds nothing of the answer.
 */
export function copiedText(selection: Selection, answer: Element, text: string): string | null {
  if (selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  const whole = document.createRange();
  whole.selectNodeContents(answer);
  // A range that ends where the answer starts, or starts where it ends, holds nothing of it.
  if (
    range.compareBoundaryPoints(Range.END_TO_START, whole) >= 0 ||
    range.compareBoundaryPoints(Range.START_TO_END, whole) <= 0
  ) {
    return null;
  }
  const startsBefore = range.compareBoundaryPoints(Range.START_TO_START, whole) < 0;
  const endsAfter = range.compareBoundaryPoints(Range.END_TO_END, whole) > 0;
  const start = startsBefore ? 0 : offsetIn(answer, range.startContainer, range.startOffset);
  const end = endsAfter ? text.length : offsetIn(answer, range.endContainer, range.endOffset);
  const [startPoint, endPoint]: [Node, number][] = [
    [range.startContainer, range.startOffset],
    [range.endContainer, range.endOffset],
  ];
  const before = startsBefore ? engineText(selection, startPoint, [answer, 0]) : "";
  const after = endsAfter ? engineText(selection, [answer, answer.childNodes.length], endPoint) : "";
  return before + text.slice(start, end) + after;
}

const isTextField = (target: EventTarget | null) => target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement;

/** While mounted, a copy of a selection reaching into `answer` puts `text`'s part of it on the clipboard. */
export function useExactAnswerCopy(answer: RefObject<HTMLElement | null>, text: string): void {
  useEffect(() => {
    const onCopy = (event: ClipboardEvent) => {
      const selection = document.getSelection();
      if (!answer.current || !selection || !event.clipboardData || isTextField(event.target)) return;
      const copied = copiedText(selection, answer.current, text);
      if (copied === null) return;
      event.clipboardData.setData("text/plain", copied);
      event.preventDefault();
    };
    document.addEventListener("copy", onCopy);
    return () => document.removeEventListener("copy", onCopy);
  }, [answer, text]);
}
