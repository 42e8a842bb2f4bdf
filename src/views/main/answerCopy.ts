/**
 * Copying a selection that reaches into the answer. The engine serialises a copy from the
 * selection as laid out, and a selection that ends inside or after blocks of a long answer that
 * were never laid out (`content-visibility: auto`) lost those blocks: the end of the answer went
 * missing. A selection inside the answer is copied from the answer's own text, cut at the
 * selection's ends. One that reaches beyond the answer (Control+A over the page) is copied as the
 * selection's own text, which the engine takes from the page's nodes, laid out or not.
 */
import { useEffect, type RefObject } from "react";

/** The number of UTF-16 code units of `root`'s text before the point (`node`, `offset`). */
function offsetIn(root: Node, node: Node, offset: number): number {
  const before = document.createRange();
  before.setStart(root, 0);
  before.setEnd(node, offset);
  return before.toString().length;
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
  if (startsBefore || endsAfter) return selection.toString();
  return text.slice(
    offsetIn(answer, range.startContainer, range.startOffset),
    offsetIn(answer, range.endContainer, range.endOffset),
  );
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
