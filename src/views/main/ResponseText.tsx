/**
 * The answer in the response pane: line breaks and runs of white space kept, long lines
 * wrapped. A long answer is laid out in blocks of whole lines that the engine skips while they
 * are out of view (`content-visibility: auto`): WebKit lays out all of a text before the frame
 * that shows it, which takes seconds per megabyte, while the pane shows a screenful. A skipped
 * block keeps its text in the page, where selection and search find it, and stands in with a
 * height guessed from its lines until it has been shown once. The engine's own copy leaves out
 * blocks it has never laid out, so a copy takes the answer's part of the selection from the
 * text itself (`useExactAnswerCopy`).
 *
 * The answer takes its direction from its text (`dir="auto"`, the first strong character of the
 * whole answer), and each of its lines lays out by its own first strong character
 * (`unicode-bidi: plaintext`), as the input pane's text area does: Arabic or Hebrew reads right
 * to left, English left to right, and an answer moved into the input reads the same there. The
 * blocks are cut after line breaks, so each block holds whole lines and the lines read the same
 * wherever the cuts fall; a block never takes a direction of its own.
 */
import { memo, useMemo, useRef } from "react";
import { useExactAnswerCopy } from "./answerCopy";

/** About this many UTF-16 code units make a block; a block ends after a line break. */
export const RESPONSE_BLOCK_LENGTH = 16_384;

/**
 * The text cut after line breaks into blocks of at least `length` code units (the last may be
 * shorter). A block always ends after a line break, so the blocks show the same lines as the
 * whole text; a text without line breaks past the length stays one block.
 */
export function responseBlocks(text: string, length = RESPONSE_BLOCK_LENGTH): string[] {
  const blocks: string[] = [];
  let start = 0;
  while (text.length - start > length) {
    const lineBreak = text.indexOf("\n", start + length - 1);
    if (lineBreak < 0 || lineBreak === text.length - 1) break;
    blocks.push(text.slice(start, lineBreak + 1));
    start = lineBreak + 1;
  }
  blocks.push(text.slice(start));
  return blocks;
}

function lineCount(block: string): number {
  let lines = 1;
  for (let at = block.indexOf("\n"); at >= 0 && at < block.length - 1; at = block.indexOf("\n", at + 1)) lines++;
  return lines;
}

const Block = memo(function Block({ text }: { text: string }) {
  // 1.5em is the page's line height; wrapped lines make the guess short, which only the scroll
  // bar notices before the block is shown.
  const height = `${lineCount(text) * 1.5}em`;
  return (
    <span
      className="block"
      style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${height}`, unicodeBidi: "plaintext" }}
    >
      {text}
    </span>
  );
});

export function ResponseText({ text }: { text: string }) {
  // Cut once per answer: the pane renders again with every keystroke in the input.
  const blocks = useMemo(() => responseBlocks(text), [text]);
  const answer = useRef<HTMLParagraphElement>(null);
  useExactAnswerCopy(answer, text);
  return (
    <p
      ref={answer}
      dir="auto"
      className="text-[13px] break-words whitespace-pre-wrap text-slate-800"
      style={{ unicodeBidi: "plaintext" }}
    >
      {blocks.length === 1 ? text : blocks.map((block, index) => <Block key={index} text={block} />)}
    </p>
  );
}
